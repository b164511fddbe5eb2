// Start-up settings shared by the programs' main() functions.
#include "ui/AppIdentity.h"

#include "ui/SvgIcon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace ui {
namespace {

// Enter on a focused push button clicks it. Qt does so only for "auto default" buttons in
// dialogs; in the main windows only Space worked.
class EnterPressesButtons : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

}  // namespace

void PrepareDisplay() {
  // At a fractional factor (150 %: 1.5) Qt 6.4's widgets lose the right and bottom lines of
  // frames and scroll bars, where child widgets' rounded device rectangles cover them. A
  // factor taken from the screen is therefore rounded to a whole one, as Qt 5 did (1.5
  // gives 2); QT_SCALE_FACTOR_ROUNDING_POLICY still overrides this, and a factor set with
  // QT_SCALE_FACTOR is never rounded.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
}

QIcon ApplicationIcon(const QString& desktopId) {
  if (QIcon::hasThemeIcon(desktopId)) {
    const QIcon icon = QIcon::fromTheme(desktopId);
    if (!icon.isNull()) return icon;
  }
  return SvgIcon(QStringLiteral(":/ui/apps/") + desktopId + QStringLiteral(".svg"));
}

void ApplyApplicationIdentity(QApplication& app, const QString& desktopId) {
  QGuiApplication::setDesktopFileName(desktopId);
  // Once the event loop runs, after the first window is shown: the theme lookup and drawing
  // the icon at each size the window system takes held back the first window's showing.
  // Windows already shown take the icon then.
  QMetaObject::invokeMethod(
      &app, [desktopId] { QApplication::setWindowIcon(ApplicationIcon(desktopId)); }, Qt::QueuedConnection);
  InstallEnterPressesButtons(&app);
}

void InstallEnterPressesButtons(QObject* application) {
  const QString name = QStringLiteral("EnterPressesButtons");
  if (application->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* filter = new EnterPressesButtons(application);
  filter->setObjectName(name);
  application->installEventFilter(filter);
}

}  // namespace ui
