// The look shared by the windows: the window font and the pictures on buttons.
#pragma once

#include <QFont>
#include <QIcon>
#include <QStyle>

class QAbstractButton;

namespace ui {

/// The desktop's sans-serif family at 11 pixels: the face the window layouts are made for.
QFont WindowFont();

/// The icon theme's picture `themeName`, else the style's standard picture `fallback`.
/// Qt derives the disabled look from it.
QIcon ButtonIcon(const char* themeName, QStyle::StandardPixmap fallback);

/// Puts that picture on a button, beside its caption.
void SetButtonIcon(QAbstractButton* button, const char* themeName, QStyle::StandardPixmap fallback);

}  // namespace ui
