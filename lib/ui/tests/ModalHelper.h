// Test helper: acts on the next modal dialog once it is shown, from inside its event loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace uitest {

/// Polls until a modal window is shown, then calls `act` with it once. `act` is to close it;
/// when it does not (a failed assertion returned early), the dialog is rejected so that the
/// test ends instead of hanging.
inline void OnNextModal(std::function<void(QWidget*)> act) {
  auto timer = std::make_shared<QTimer>();
  timer->setInterval(10);
  QObject::connect(timer.get(), &QTimer::timeout, [timer, act]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    QPointer<QWidget> guard(modal);
    act(modal);
    if (guard && guard->isVisible())
      if (auto* dialog = qobject_cast<QDialog*>(guard.data())) dialog->reject();
    timer.reset();
  });
  timer->start();
}

}  // namespace uitest
