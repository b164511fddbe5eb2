// Test helper: acts on the next modal dialog once it is shown, from inside its event loop.
#pragma once

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace uitest {

/// Polls until a modal window is shown (and active), then calls `act` with it once. `act` is to close it;
/// when it does not (a failed assertion returned early), the dialog is rejected so that the
/// test ends instead of hanging.
inline void OnNextModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(QApplication::instance());
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    // Handlers that run only for the active window need the activation to have arrived.
    if (!QTest::qWaitForWindowActive(modal, 2000)) qWarning("modal dialog never became active");
    QPointer<QWidget> guard(modal);
    act(modal);
    if (guard && guard->isVisible())
      if (auto* dialog = qobject_cast<QDialog*>(guard.data())) dialog->reject();
    timer->deleteLater();
  });
  timer->start();
}

}  // namespace uitest
