// What every program of the project does at start-up to look and behave like desktop
// software: its desktop id and icon, sharp fractional scaling, and Enter on buttons.
#pragma once

#include <QIcon>
#include <QString>

class QApplication;
class QObject;

namespace ui {

/// Call before the QApplication is made: the scale factor rounding that keeps frames and
/// scroll bars whole at fractional scales.
void PrepareDisplay();

/// The application icon for a desktop id (e.g. "org.codeshift.Base64"): the icon theme's,
/// else the one built into the program.
QIcon ApplicationIcon(const QString& desktopId);

/// Sets the desktop file name (task bars match the window to its menu entry) and makes Enter
/// press the focused push button in every window; the window icon follows once the event
/// loop runs.
void ApplyApplicationIdentity(QApplication& app, const QString& desktopId);

/// Makes Enter and the keypad's Enter press the focused push button, as Space does, in
/// every window of the application (installed by ApplyApplicationIdentity; tests call it).
void InstallEnterPressesButtons(QObject* application);

}  // namespace ui
