// Positioned message dialogs (confirmation, information, error) and the helpers that keep
// windows inside a monitor's work area.
#pragma once

#include "ui/TryFormat.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

class QScreen;
class QWidget;

namespace ui {

/// Dialog types; the value selects the icon.
enum TMsgDlgType : std::uint8_t { mtWarning = 0, mtError, mtInformation, mtConfirmation, mtCustom };

/// Which monitor a dialog appears on.
enum TDefaultMonitor : std::uint8_t { dmDesktop = 0, dmPrimary, dmMainForm, dmActiveForm };

/// Button kinds, combined as a set.
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYes = 1u << 0;
inline constexpr TMsgDlgButtons mbNo = 1u << 1;
inline constexpr TMsgDlgButtons mbOK = 1u << 2;

/// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

/// "No position given": the dialog is centred on the screen.
inline constexpr QPoint NoPosition{-1, -1};

/// Shows a standard message box for Msg with the type's icon and one button per kind
/// (default OK when the set holds OK, else Yes), placed at Pos (centred for NoPosition),
/// widened so that Title fits, on top of other windows, with no minimise or maximise button;
/// returns the modal result. An empty Title shows the application's title (ApplicationTitle).
int RunMessageDialog(const QString& title, const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, QPoint pos,
                     TDefaultMonitor monitor);

bool AskYesNoAt(QPoint pos, const QString& title, const QString& msg, TDefaultMonitor monitor);
bool AskYesNo(const QString& title, const QString& msg, TDefaultMonitor monitor);
int ShowInfoAt(QPoint pos, const QString& title, const QString& msg, TDefaultMonitor monitor);
int ShowInfoAt(QPoint pos, const QString& msg, TDefaultMonitor monitor);
int ShowInfo(const QString& msg, TDefaultMonitor monitor);
int ShowErrorAt(QPoint pos, const QString& title, const QString& msg, TDefaultMonitor monitor);
int ShowError(const QString& title, const QString& msg, TDefaultMonitor monitor);
int ShowError(const QString& msg, TDefaultMonitor monitor);

/// Moves the top-left point (x, y) of a window of the given size into the work area of the
/// monitor nearest to (x, y): 20 pixels inside the left, top and right edges, 30 inside the
/// bottom edge, when the window would reach past them.
void FitToWorkArea(int& x, int& y, int width, int height);
/// The same rule for a given work area.
void FitToWorkArea(int& x, int& y, int width, int height, const QRect& workArea);
/// FitToWorkArea applied to the window's own frame position and size.
void KeepInWorkArea(QWidget* form);
/// The screen point of the button's bottom-right corner, plus offset.
QPoint ButtonCornerPoint(const QWidget* button, QPoint offset = QPoint(0, 0));
/// The work area (available geometry) of the screen nearest to the point.
QRect WorkAreaAt(QPoint point);
/// The screen that the monitor setting names, for centring.
QScreen* MonitorScreen(TDefaultMonitor monitor);

/// What a message dialog was asked to show; handed to the test hook.
struct MessageDialogRequest {
  QString title;
  QString message;
  TMsgDlgType type;
  TMsgDlgButtons buttons;
  QPoint pos;
  TDefaultMonitor monitor;
};
/// While set, RunMessageDialog hands each request to the hook and returns its answer
/// instead of showing a window (for tests of the windows that ask).
using MessageDialogHook = std::function<int(const MessageDialogRequest&)>;
void SetMessageDialogHook(MessageDialogHook hook);

/// Installs a hook for one scope and removes it afterwards.
class ScopedMessageDialogHook {
 public:
  explicit ScopedMessageDialogHook(MessageDialogHook hook) { SetMessageDialogHook(std::move(hook)); }
  ~ScopedMessageDialogHook() { SetMessageDialogHook({}); }
  ScopedMessageDialogHook(const ScopedMessageDialogHook&) = delete;
  ScopedMessageDialogHook& operator=(const ScopedMessageDialogHook&) = delete;
};

}  // namespace ui
