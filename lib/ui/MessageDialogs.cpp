// Message boxes on QMessageBox, placed at a point or centred, and work-area placement.
#include "ui/MessageDialogs.h"

#include "l10n/Translate.h"
#include "ui/Desktop.h"
#include "ui/WindowStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>

#include <climits>
#include <cstdint>

namespace ui {
namespace {

// Once set, RunMessageDialog passes every request to this hook and returns its answer without
// showing a box.
MessageDialogHook& Hook() {
  static MessageDialogHook hook;
  return hook;
}

// Squared distance from a point to a rectangle (0 inside it).
std::int64_t DistanceSquared(QPoint p, const QRect& r) {
  // dx is how far the point lies left or right of the rectangle, and 0 between its edges. For
  // example, p.x() = 5 against a rectangle spanning 10..19 gives dx = 5. The 64-bit type keeps the
  // squares of large coordinates from overflowing.
  const std::int64_t dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
  const std::int64_t dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
  return dx * dx + dy * dy;
}

// Returns the screen that contains the point. Otherwise it returns the screen whose geometry lies
// closest, measured by squared distance.
QScreen* ScreenNearest(QPoint point) {
  if (QScreen* s = QGuiApplication::screenAt(point)) return s;
  QScreen* best = QGuiApplication::primaryScreen();
  // Starting at the largest value means any screen beats the first comparison. With an empty
  // screen list, the primary screen is returned, and that may be null.
  std::int64_t bestDistance = INT64_MAX;
  for (QScreen* s : QGuiApplication::screens()) {
    const std::int64_t d = DistanceSquared(point, s->geometry());
    if (d < bestDistance) {
      bestDistance = d;
      best = s;
    }
  }
  return best;
}

// Sizes and places itself when shown, once QMessageBox has laid out its text.
class PlacedMessageBox : public QMessageBox {
 public:
  // When both coordinates of pos are negative, the box is centred on screen instead of placed at
  // pos.
  PlacedMessageBox(QPoint pos, QScreen* screen, QString title) : pos_(pos), screen_(screen), title_(std::move(title)) {}

 protected:
  void showEvent(QShowEvent* event) override {
    // The base handler runs first, so width() and height() already reflect the laid-out text.
    QMessageBox::showEvent(event);
    if (!title_.isEmpty()) {
      // The box is widened until the title fits, with 50 pixels added to the title's text width.
      // When the layout supports height-for-width, the height is recomputed for the new width, but
      // it is never made smaller than before.
      const int needed = fontMetrics().horizontalAdvance(title_) + 50;
      if (width() < needed) {
        const int h = layout() && layout()->hasHeightForWidth() ? qMax(height(), layout()->totalHeightForWidth(needed))
                                                                : height();
        setFixedSize(needed, h);
      }
    }
    // With no screen, the rectangle is empty, so the centring puts the box around the origin.
    if (pos_.x() < 0 && pos_.y() < 0) {
      const QRect screen = screen_ ? screen_->geometry() : QRect();
      move(screen.left() + (screen.width() - width()) / 2, screen.top() + (screen.height() - height()) / 2);
    } else {
      // The point becomes the top-left corner. FitToWorkArea pulls it inside the work area of the
      // screen nearest that corner.
      int x = pos_.x(), y = pos_.y();
      FitToWorkArea(x, y, width(), height());
      move(x, y);
    }
  }

 private:
  QPoint pos_;
  QScreen* screen_;
  QString title_;
};

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    // Any other dialog type gets no icon.
    default: return QMessageBox::NoIcon;
  }
}

int ModalResultOf(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    // Any other result counts as mrCancel. A box closed without a button gives no standard button,
    // so it also ends up here.
    default: return mrCancel;
  }
}

}  // namespace

void SetMessageDialogHook(MessageDialogHook hook) { Hook() = std::move(hook); }

QScreen* MonitorScreen(TDefaultMonitor monitor) {
  QWidget* window = nullptr;
  // dmActiveForm takes the active window, and dmMainForm takes the first visible QMainWindow. With
  // any other value, or when no such window is found, the primary screen is used.
  if (monitor == dmActiveForm) {
    window = QApplication::activeWindow();
  } else if (monitor == dmMainForm) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
        window = w;
        break;
      }
  }
  if (window && window->screen()) return window->screen();
  return QGuiApplication::primaryScreen();
}

int RunMessageDialog(const QString& title, const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, QPoint pos,
                     TDefaultMonitor monitor) {
  // The hook short-circuits everything below, including the choice of screen.
  if (Hook()) return Hook()(MessageDialogRequest{title, msg, dlgType, buttons, pos, monitor});

  QScreen* screen = MonitorScreen(monitor);
  // Untitled boxes carry the program's title as the user knows it ("Codeshift"), not the
  // lower-case name Qt would take from the executable.
  const QString shownTitle = title.isEmpty() ? ApplicationTitle() : title;
  PlacedMessageBox box(pos, screen, shownTitle);
  box.setFont(WindowFont());
  if (screen) box.setScreen(screen);
  box.setIcon(IconOf(dlgType));
  // Plain text: a file name must never be read as markup. Line breaks are CR LF in our texts.
  box.setTextFormat(Qt::PlainText);
  // CR LF pairs become single LF so the plain-text label does not show a stray character.
  box.setText(QString(msg).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  if (!shownTitle.isEmpty()) box.setWindowTitle(shownTitle);
  QMessageBox::StandardButtons set;
  if (buttons & mbYes) set |= QMessageBox::Yes;
  if (buttons & mbNo) set |= QMessageBox::No;
  if (buttons & mbOK) set |= QMessageBox::Ok;
  // Without any known button flag, the box still gets OK so it can be answered.
  if (!set) set = QMessageBox::Ok;
  box.setStandardButtons(set);
  // The default is OK when present, else Yes. For example, mbYes | mbNo makes Yes the default.
  box.setDefaultButton((set & QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes);
  // Captions in the dialogs' language, each with a mnemonic of its own (Qt's "OK" has none).
  const std::pair<QMessageBox::StandardButton, std::u16string_view> captions[] = {
      {QMessageBox::Yes, u"&Yes"}, {QMessageBox::No, u"&No"}, {QMessageBox::Ok, u"&OK"}};
  // Only buttons the box actually has are renamed. Each caption is looked up in the "dialogs"
  // translation domain.
  for (const auto& [kind, english] : captions)
    if (QAbstractButton* button = box.button(kind))
      button->setText(QString::fromStdU16String(l10n::dgettext("dialogs", english)));
  // A message is answered, not minimised or maximised: title and close button only (the
  // window manager adds the others unless the hints are customised).
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                     Qt::WindowStaysOnTopHint);
  // exec() is modal and blocks until the box is closed.
  box.exec();
  return ModalResultOf(box.standardButton(box.clickedButton()));
}

bool AskYesNoAt(QPoint pos, const QString& title, const QString& msg, TDefaultMonitor monitor) {
  // The result is true only when Yes was clicked. No, and closing the box, both count as false.
  return RunMessageDialog(title, msg, mtConfirmation, mbYes | mbNo, pos, monitor) == mrYes;
}
bool AskYesNo(const QString& title, const QString& msg, TDefaultMonitor monitor) {
  return AskYesNoAt(NoPosition, title, msg, monitor);
}
int ShowInfoAt(QPoint pos, const QString& title, const QString& msg, TDefaultMonitor monitor) {
  return RunMessageDialog(title, msg, mtInformation, mbOK, pos, monitor);
}
int ShowInfoAt(QPoint pos, const QString& msg, TDefaultMonitor monitor) {
  return ShowInfoAt(pos, QString(), msg, monitor);
}
int ShowInfo(const QString& msg, TDefaultMonitor monitor) { return ShowInfoAt(NoPosition, QString(), msg, monitor); }
int ShowErrorAt(QPoint pos, const QString& title, const QString& msg, TDefaultMonitor monitor) {
  return RunMessageDialog(title, msg, mtError, mbOK, pos, monitor);
}
int ShowError(const QString& title, const QString& msg, TDefaultMonitor monitor) {
  return ShowErrorAt(NoPosition, title, msg, monitor);
}
int ShowError(const QString& msg, TDefaultMonitor monitor) { return ShowErrorAt(NoPosition, QString(), msg, monitor); }

// Checking right before left means a box wider than the area ends at left + 20. For example, in a
// work area from 0 with width 1920, x = 1800 and width = 300 gives 2100 > 1920, so x becomes 1920
// - 300 - 20 = 1600.
void FitToWorkArea(int& x, int& y, int width, int height, const QRect& workArea) {
  const int left = workArea.left();
  const int top = workArea.top();
  const int right = workArea.left() + workArea.width();  // exclusive edges
  const int bottom = workArea.top() + workArea.height();
  if (x + width > right) x = right - width - 20;
  if (x < left) x = left + 20;
  if (y + height > bottom) y = bottom - height - 30;
  if (y < top) y = top + 20;
}

void FitToWorkArea(int& x, int& y, int width, int height) {
  // The work area is taken from the screen nearest the top-left corner, not from the box's centre.
  FitToWorkArea(x, y, width, height, WorkAreaAt(QPoint(x, y)));
}

QRect WorkAreaAt(QPoint point) {
  QScreen* screen = ScreenNearest(point);
  // When there is no screen at all, the result is an empty rectangle.
  return screen ? screen->availableGeometry() : QRect();
}

void KeepInWorkArea(QWidget* form) {
  if (!form) return;
  // Frame geometry is used so that the window decorations are counted in the size that must fit.
  const QRect frame = form->frameGeometry();
  int x = frame.x(), y = frame.y();
  FitToWorkArea(x, y, frame.width(), frame.height());
  form->move(x, y);
}

QPoint ButtonCornerPoint(const QWidget* button, QPoint offset) {
  // For a null button, the offset alone is returned.
  if (!button) return offset;
  // The corner lies one pixel past the button's bottom-right edge, in its parent's coordinates.
  // The parent maps it to global coordinates, and a button without a parent keeps it as it is.
  QPoint corner(button->x() + button->width(), button->y() + button->height());
  if (const QWidget* parent = button->parentWidget()) corner = parent->mapToGlobal(corner);
  return corner + offset;
}

}  // namespace ui
