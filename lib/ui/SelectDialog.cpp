// The selection dialog: sizes computed from the question and the button count, buttons in
// right-aligned rows of three with the closing button last.
#include "ui/SelectDialog.h"

#include "l10n/Translate.h"
#include "l10n/widgets/TranslateComponent.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <cmath>
#include <cstdlib>

namespace ui {
namespace {

// A function-local static exists before any first use, whichever file's static setup calls
// SetSelectDialogHook.
SelectDialogHook& Hook() {
  static SelectDialogHook hook;
  return hook;
}

// The one dialog RunSelectDialog has open, if any.
TSelectDialog* OpenDialog = nullptr;

// Rounds halves away from zero: RoundDiv(5, 4) gives 1 (1.25), RoundDiv(15, 10) gives 2 (1.5).
int RoundDiv(int numerator, int denominator) {
  return static_cast<int>(std::lround(static_cast<double>(numerator) / denominator));
}

QString Dialogs(const char16_t* text) { return QString::fromStdU16String(l10n::dgettext("dialogs", text)); }

}  // namespace

void SetSelectDialogHook(SelectDialogHook hook) { Hook() = std::move(hook); }

TSelectDialog::TSelectDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setFont(WindowFont());
  setWindowTitle(QStringLiteral("Dialog"));
  resize(385, 145);

  lbCaption = new QLabel(this);
  lbCaption->setObjectName(QStringLiteral("lbCaption"));
  lbCaption->setGeometry(50, 10, 325, 13);
  lbCaption->setWordWrap(true);
  lbCaption->setTextFormat(Qt::PlainText);
  lbCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setGeometry(5, 15, 32, 32);

  cbOption = new QCheckBox(this);
  cbOption->setObjectName(QStringLiteral("cbOption"));
  cbOption->setGeometry(50, 50, 97, 26);

  const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
      {"dialog-warning", QStyle::SP_MessageBoxWarning},
      {"dialog-error", QStyle::SP_MessageBoxCritical},
      {"dialog-information", QStyle::SP_MessageBoxInformation},
      {"dialog-question", QStyle::SP_MessageBoxQuestion},
  };
  // The pixmaps follow the order of TMsgDlgType's first four values, so Execute indexes ilIcons
  // directly by DlgType.
  for (size_t i = 0; i < ilIcons.size(); ++i) ilIcons[i] = ButtonIcon(icons[i].first, icons[i].second).pixmap(32, 32);

  FormCreate();
}

void TSelectDialog::FormCreate() { l10n::TranslateComponent(this, "dialogs"); }

int TSelectDialog::Scale(int v) const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
  return static_cast<int>(std::lround(v * dpi / 96.0));
}

void TSelectDialog::SelectButtonClick() {
  auto* button = qobject_cast<QPushButton*>(sender());
  Selection = button ? button->property("Tag").toInt() : -1;
  done(mrOk);
}

int TSelectDialog::Execute(QPoint APos, const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                           TFontStyles ACaptionFormat, const QStringList& AButtons, const QString& AOption,
                           int ButtonWidth, int PreSelection, const QString& DefaultButton) {
  // This first placement uses the size from the last run; a centred dialog is placed again once
  // its size is final.
  PlaceDialog(this, APos);
  setWindowTitle(ATitle);

  // At 96 dpi with the default width: bw 105, W = 70 + 315 = 385, L 50, R 10, so the caption gets
  // 325 pixels.
  const int bw = Scale(ButtonWidth != 0 ? ButtonWidth : 105);
  int W = Scale(70) + 3 * bw;
  const int L = Scale(50);
  const int R = Scale(10);

  int tw = WidestLineWidth(ACaption, QFontMetrics(font()));
  // Bold text is estimated at five quarters of the plain width: 200 becomes 250.
  if (ACaptionFormat & fsBold) tw = RoundDiv(tw * 5, 4);
  const int n = CountLines(ACaption);

  QFont captionFont = font();
  captionFont.setBold(ACaptionFormat & fsBold);
  captionFont.setItalic(ACaptionFormat & fsItalic);
  captionFont.setUnderline(ACaptionFormat & fsUnderline);
  captionFont.setStrikeOut(ACaptionFormat & fsStrikeOut);
  lbCaption->setFont(captionFont);
  const int h = std::abs(captionFont.pixelSize() > 0 ? captionFont.pixelSize() : QFontInfo(captionFont).pixelSize());
  lbCaption->move(L, lbCaption->y());
  // Each line gets 1.2 times the pixel height: h 13 gives RoundDiv(156, 10) = 16, so two lines
  // take 32.
  lbCaption->resize(lbCaption->width(), n * RoundDiv(h * 12, 10));

  // A caption wider than the room widens the whole dialog: tw 400 at 96 dpi gives W = 460.
  if (W - L - R > tw) {
    lbCaption->resize(W - L - R, lbCaption->height());
  } else {
    lbCaption->resize(tw, lbCaption->height());
    W = tw + L + R;
  }
  lbCaption->setText(QString(ACaption).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  int y = lbCaption->y() + lbCaption->height() + 15;
  // Button height is 2.4 lines and rows are spaced 30/26 of it: h 13 gives BH 31 and rowStep 36.
  const int BH = RoundDiv(h * 24, 10);
  const int rowStep = RoundDiv(BH * 30, 26);
  const int clientWidth = W;

  cbOption->setChecked(false);
  if (!AOption.isEmpty()) {
    cbOption->setGeometry(L, y - 5, W - L - 10, cbOption->height());
    cbOption->setText(AOption);
    // Bit 8 checks the box only for a positive PreSelection, since -1 has every bit set.
    if (PreSelection > 0) cbOption->setChecked(PreSelection & 0x100);
    cbOption->setVisible(true);
    y += cbOption->height();
  } else {
    cbOption->setVisible(false);
  }

  // mtCustom and any larger value hide the icon, so ilIcons is only read at 0 to 3.
  if (DlgType == mtCustom || DlgType > mtCustom) {
    imgIcon->setVisible(false);
  } else {
    imgIcon->clear();
    imgIcon->setPixmap(ilIcons[DlgType]);
    imgIcon->setVisible(true);
  }

  const int m = static_cast<int>(AButtons.size());
  // One slot per choice plus the closing button at index m.
  Buttons.assign(static_cast<size_t>(m) + 1, nullptr);
  // Left edge of three columns of width bw with 5-pixel gaps, right-aligned in the client width.
  const int x0 = clientWidth - 3 * (bw + 5) - 5;
  const int fullRows = m / 3;
  QWidget* previous = nullptr;
  auto makeButton = [&](int k, int column, const QString& caption, int tag) {
    auto* button = new QPushButton(caption, this);
    button->setGeometry(x0 + column * (bw + 5), y, bw, BH);
    button->setProperty("Tag", tag);
    button->setFocusPolicy(Qt::StrongFocus);
    connect(button, &QPushButton::clicked, this, &TSelectDialog::SelectButtonClick);
    if (previous) QWidget::setTabOrder(previous, button);
    previous = button;
    button->show();
    Buttons[static_cast<size_t>(k)] = button;
  };
  for (int row = 0; row < fullRows; ++row) {
    for (int column = 0; column < 3; ++column) {
      const int k = 3 * row + column;
      makeButton(k, column, AButtons[k], k);
    }
    y += rowStep;
  }
  // The last row holds the leftover choices and the closing button, right-aligned: m = 2 gives one
  // row of choice 0, choice 1, closing; m = 3 gives a full row and then the closing button alone
  // in column 2.
  const int r = m % 3 + 1;
  for (int i = 0; i < r; ++i) {
    const int k = 3 * fullRows + i;
    const bool closing = k == m;
    makeButton(k, 3 - r + i, closing ? (DefaultButton.isEmpty() ? Dialogs(u"&Cancel") : DefaultButton) : AButtons[k],
               closing ? -1 : k);
  }
  // Height runs to the bottom of the last button row, whose top is y.
  setFixedSize(clientWidth, y + rowStep + 5);
  Selection = -1;
  // The size is final now: a centred dialog is centred with it.
  if (APos.x() < 0 && APos.y() < 0) PlaceDialog(this, APos);

  // Bits 0-7 name the button; zero or negative stays as is, and a number above m, like a negative
  // one, focuses the closing button: PreSelection 0x101 focuses button 1 and checks the box.
  int p = PreSelection;
  if (p > 0) p &= 0xFF;
  if (p > m) p = -1;
  QPushButton* focused = p < 0 ? Buttons.back() : Buttons[static_cast<size_t>(p)];
  focused->setFocus();
  focused->setDefault(true);

  // Closing the window without a button leaves Selection at -1, the same as the closing button's
  // tag.
  exec();

  int result = Selection;
  // Only a real choice carries the option bit: choice 1 with the box checked gives 257.
  if (result >= 0 && cbOption->isChecked()) result += 256;

  // The buttons are made per call, so they are deleted here; the labels and the check box are no
  // QPushButton and stay for the next Execute.
  const QObjectList children = this->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto* button = qobject_cast<QPushButton*>(*it)) delete button;
  Buttons.clear();
  return result;
}

int RunSelectDialog(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType, TFontStyles ACaptionFormat,
                    const QStringList& AButtons, const QString& AOption, int ButtonWidth, int PreSelection,
                    const QString& DefaultButton) {
  // The hook answers even while a dialog is open, and no dialog is created.
  if (Hook())
    return Hook()(SelectDialogRequest{ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption, ButtonWidth,
                                      PreSelection, DefaultButton});
  // A second question while one is open would share and then free the open dialog.
  if (OpenDialog) return -1;
  // Owned by the window that asks, so that it opens over that window and stays above it.
  OpenDialog = new TSelectDialog(QApplication::activeWindow());
  int result = -1;
  // On an exception the dialog is freed and OpenDialog cleared before rethrowing, so later calls
  // are not refused with -1.
  try {
    result = OpenDialog->Execute(NoPosition, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption, ButtonWidth,
                                 PreSelection, DefaultButton);
  } catch (...) {
    delete OpenDialog;
    OpenDialog = nullptr;
    throw;
  }
  delete OpenDialog;
  OpenDialog = nullptr;
  return result;
}

void PlaceDialog(QWidget* form, QPoint pos) {
  if (pos.x() < 0 && pos.y() < 0) {
    // Over the window that asks, when there is one; it may stand near a screen edge.
    const QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    if (owner && owner->isVisible()) {
      const QRect frame = owner->frameGeometry();
      int x = frame.left() + (frame.width() - form->width()) / 2;
      int y = frame.top() + (frame.height() - form->height()) / 2;
      FitToWorkArea(x, y, form->width(), form->height());
      form->move(x, y);
      return;
    }
    // Without a shown owner the form is centred on its screen's full geometry, not fitted to the
    // work area.
    const QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    const QRect screen = s ? s->geometry() : QRect();
    form->move(screen.left() + (screen.width() - form->width()) / 2,
               screen.top() + (screen.height() - form->height()) / 2);
    return;
  }
  // A negative coordinate keeps the form's own: (-1, 200) keeps its x and sets y to 200 before
  // fitting.
  int x = pos.x() < 0 ? form->x() : pos.x();
  int y = pos.y() < 0 ? form->y() : pos.y();
  FitToWorkArea(x, y, form->width(), form->height());
  form->move(x, y);
}

int WidestLineWidth(const QString& text, const QFontMetrics& canvas) {
  if (text.isEmpty()) return 0;
  int widest = 0;
  // Only CR LF separates lines here; a lone LF stays inside one measured line.
  for (const QString& line : text.split(QStringLiteral("\r\n")))
    widest = std::max(widest, canvas.horizontalAdvance(line));
  return widest;
}

// "a\r\nb" gives 2; an empty text still counts as one line.
int CountLines(const QString& text) { return 1 + static_cast<int>(text.count(QStringLiteral("\r\n"))); }

}  // namespace ui
