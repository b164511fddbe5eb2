// The one guard every event handler runs through: an error escaping a handler never crosses
// a Qt frame. It ends the handler and is shown in the standard error box; the window stays
// open and whatever the handler changed before the error stays changed.
#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>

class QWidget;

namespace ui {

/// The error box's text: the message with a full stop appended when its last character's
/// code is above that of the full stop.
QString ErrorBoxText(const QString& message);

/// Shows the standard error box (error icon, OK, the application title) over `owner`.
void ShowErrorBox(QWidget* owner, const QString& message);

/// Shows the error box for the exception being handled; call only inside a catch block.
void ShowCurrentException(QWidget* owner) noexcept;

/// Runs `handler`; an exception escaping it is shown in the error box over `owner`.
/// Returns true when the handler finished without an error.
template <typename Handler>
bool RunGuarded(QWidget* owner, Handler&& handler) noexcept {
  try {
    std::invoke(std::forward<Handler>(handler));
    return true;
  } catch (...) {
    ShowCurrentException(owner);
    return false;
  }
}

/// Connects `signal` to a handler run through RunGuarded. The handler is a member function
/// of `owner` or a callable; it takes no arguments (it reads what it needs from the controls).
template <typename Sender, typename Signal, typename Owner, typename Handler>
QMetaObject::Connection ConnectGuarded(Sender* sender, Signal signal, Owner* owner, Handler handler) {
  return QObject::connect(sender, signal, owner, [owner, handler]() {
    RunGuarded(owner, [&] {
      if constexpr (std::is_member_function_pointer_v<Handler>)
        std::invoke(handler, owner);
      else
        std::invoke(handler);
    });
  });
}

}  // namespace ui
