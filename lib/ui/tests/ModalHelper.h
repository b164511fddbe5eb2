// Test helper: acts on the next modal dialog once it is shown, from inside its event loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace uitest {

/// Polls until a modal window is shown, then calls `act` with it once. `act` must close it.
inline void OnNextModal(std::function<void(QWidget*)> act) {
  auto timer = std::make_shared<QTimer>();
  timer->setInterval(10);
  QObject::connect(timer.get(), &QTimer::timeout, [timer, act]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    act(modal);
    timer.reset();
  });
  timer->start();
}

}  // namespace uitest
