// The look shared by the windows: the window font and the pictures on buttons.
#pragma once

#include <QFont>
#include <QIcon>
#include <QStyle>

class QAbstractButton;

namespace ui {

/// The desktop's sans-serif family at 11 pixels: the face the window layouts are made for.
QFont WindowFont();

/// A fixed-pitch face at the window font's size, for text laid out in columns.
QFont FixedPitchFont();

/// Our own picture for the freedesktop icon name, drawn for these programs; null when we
/// ship none of that name.
QIcon OwnIcon(const QString& themeName);

/// The icon theme's picture `themeName`; else our own picture of that name; else the
/// style's standard picture `fallback`. Qt derives the disabled look from it. The choice is
/// made when the icon is first drawn (or asked for a pixmap), not when it is made.
QIcon ButtonIcon(const char* themeName, QStyle::StandardPixmap fallback);

/// Puts that picture on a button, beside its caption, and notes the name in the button's
/// "iconName" property.
void SetButtonIcon(QAbstractButton* button, const char* themeName, QStyle::StandardPixmap fallback);

}  // namespace ui
