// Message boxes: placement rules, title widening, modal results, the answering hook.
#include "ui/MessageDialogs.h"

#include "ui/Desktop.h"
#include "ui/WindowStyle.h"
#include "ui/testing/ModalHelper.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One placement case: the work area, the window's requested top-left and size, and the top-left
// expected after fitting.
struct FitCase {
  const char* name;
  QRect workArea;
  int x, y, width, height;
  int wantX, wantY;
};

// A window past the right or bottom edge is pulled back so that it leaves 20 pixels on the right
// and 30 at the bottom. One starting left of or above the area moves to 20 pixels inside it, and
// one that fits, even touching the right edge, stays where it is. The left and top rules win, so
// an oversized window ends at 20, 20.
TEST(FitToWorkArea, MovesWindowsInsideTheWorkArea) {
  const QRect area(0, 0, 1000, 700);
  const QRect shifted(100, 50, 1000, 700);  // right edge 1100, bottom edge 750
  // Traces: 900+300 passes 1000, so x becomes 1000-300-20 = 680; 650+200 passes 700, so y becomes
  // 700-200-30 = 470. In the shifted area 1000+300 passes 1100, which gives 780, and 0 lies left
  // of 100, which gives 120.
  const FitCase cases[] = {
      {"inside", area, 100, 100, 300, 200, 100, 100},
      {"touching right edge", area, 700, 100, 300, 200, 700, 100},
      {"past right edge", area, 900, 100, 300, 200, 680, 100},
      {"below bottom edge", area, 100, 650, 300, 200, 100, 470},
      {"x -1 is no centring request", area, -1, 300, 300, 200, 20, 300},
      {"above top", area, 100, -50, 300, 200, 100, 20},
      {"larger than the work area", area, 0, 0, 2000, 1000, 20, 20},
      {"shifted area, right and bottom", shifted, 1000, 700, 300, 200, 780, 520},
      {"shifted area, left and top", shifted, 0, 0, 300, 200, 120, 70},
  };
  for (const FitCase& c : cases) {
    int x = c.x, y = c.y;
    ui::FitToWorkArea(x, y, c.width, c.height, c.workArea);
    EXPECT_EQ(x, c.wantX) << c.name;
    EXPECT_EQ(y, c.wantY) << c.name;
  }
}

// Without a work area, FitToWorkArea uses the available geometry of the screen nearest the point.
TEST(FitToWorkArea, UsesTheWorkAreaOfTheNearestScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  int x = -1, y = area.top() + 300;
  ui::FitToWorkArea(x, y, 200, 100);
  EXPECT_EQ(x, area.left() + 20);
  EXPECT_EQ(y, area.top() + 300);
  // A point far away from every screen takes the nearest one.
  x = area.right() + 5000;
  y = area.bottom() + 5000;
  ui::FitToWorkArea(x, y, 200, 100);
  // 220 is the 200-pixel width plus the 20-pixel right gap, and the 130 below is the 100-pixel
  // height plus the 30-pixel bottom gap.
  EXPECT_EQ(x, area.left() + area.width() - 220);
  EXPECT_EQ(y, area.top() + area.height() - 130);
}

// The corner is the button's position plus its size, (10+30, 20+40) = (40, 60) in the parent,
// mapped to screen coordinates, with the optional offset added.
TEST(ButtonCornerPoint, GivesTheScreenPointOfTheBottomRightCorner) {
  QWidget window;
  window.move(100, 200);
  QPushButton button(&window);
  button.setGeometry(10, 20, 30, 40);
  const QPoint corner = window.mapToGlobal(QPoint(40, 60));
  EXPECT_EQ(ui::ButtonCornerPoint(&button), corner);
  EXPECT_EQ(ui::ButtonCornerPoint(&button, QPoint(5, -5)), corner + QPoint(5, -5));
  QPushButton alone;
  alone.setGeometry(10, 20, 30, 40);
  // Without a parent the corner is (40, 60) plus the offset (1, 1).
  EXPECT_EQ(ui::ButtonCornerPoint(&alone, QPoint(1, 1)), QPoint(41, 61));
}

// KeepInWorkArea applies the same rules to the frame: the form hanging past the right edge ends 20
// pixels inside it, while its top, which is already inside, stays.
TEST(KeepInWorkArea, MovesTheFormBackInside) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget form;
  form.resize(300, 200);
  form.move(area.right() - 10, area.top() + 10);
  ui::KeepInWorkArea(&form);
  EXPECT_EQ(form.frameGeometry().left(), area.left() + area.width() - form.frameGeometry().width() - 20);
  EXPECT_EQ(form.frameGeometry().top(), area.top() + 10);
}

struct FormatCase {
  const char* name;
  std::u16string fmt;
  std::initializer_list<ui::FormatArg> args;
  std::u16string want;
};

// TryFormat handles printf-like specs with optional "n:" argument indexes, width, '-' alignment,
// precision, '*' width, hex in capitals and "%%". A wrong argument type, a missing argument, an
// unknown type, a lone '%' at the end or an index beyond the arguments gives "Format error: "
// followed by the raw format.
TEST(TryFormat, FormatsOrFallsBackToTheRawFormat) {
  // In "%1:s-%0:s-%s" the explicit indexes pick b and then a, and the plain "%s" takes the
  // argument after the last one used, which is b. "%.3d" pads 7 to 007, while "%.2s" cuts xyz to
  // xy.
  const FormatCase cases[] = {
      {"text", u"Delete \"%s\"", {u"/home/a b"}, u"Delete \"/home/a b\""},
      {"counts", u"%u directories with %u files deleted!", {3, 3u}, u"3 directories with 3 files deleted!"},
      {"signed", u"%d|%d", {-12, 7LL}, u"-12|7"},
      {"index", u"%1:s-%0:s-%s", {u"a", u"b"}, u"b-a-b"},
      {"width and precision", u"[%5d][%-4s][%.3d][%.2s]", {42, u"ab", 7, u"xyz"}, u"[   42][ab  ][007][xy]"},
      {"star width", u"[%*d]", {4, 1}, u"[   1]"},
      {"hex and float", u"%x %.1f", {255, 2.25}, u"FF 2.2"},
      {"percent", u"100%% of %s", {u"x"}, u"100% of x"},
      {"CR LF kept", u"Error deleting directory:\r\n%s!", {u"/d"}, u"Error deleting directory:\r\n/d!"},
      {"number for text", u"%s files", {3}, u"Format error: %s files"},
      {"text for number", u"%d files", {u"three"}, u"Format error: %d files"},
      {"missing argument", u"%s and %s", {u"one"}, u"Format error: %s and %s"},
      {"unknown type", u"%q", {1}, u"Format error: %q"},
      {"lone percent at end", u"50%", {}, u"Format error: 50%"},
      {"index out of range", u"%3:s", {u"a"}, u"Format error: %3:s"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(ui::TryFormat(c.fmt, c.args), c.want) << c.name;
}

// Shows a real box (offscreen), lets `inspect` look at it, then clicks `button`.
int RunAndClick(std::function<int()> run, QMessageBox::StandardButton button,
                std::function<void(QMessageBox*)> inspect = {}) {
  // The handler is registered before run() because the box blocks inside run(). It checks that the
  // widget is a message box, lets inspect look at it, then clicks the given button, and run()
  // returns the result of that click.
  uitest::OnNextModal([=](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    if (inspect) inspect(box);
    box->button(button)->click();
  });
  return run();
}

TEST(RunMessageDialog, ModalResultsAndButtons) {
  // The title is saved here and restored at the end, so later tests see the title they had before.
  const QString before = ui::ApplicationTitle();
  ui::SetApplicationTitle(QStringLiteral("Codeshift Test"));
  EXPECT_EQ(RunAndClick([] { return ui::ShowInfo(QStringLiteral("Done"), ui::dmActiveForm); }, QMessageBox::Ok,
                        [](QMessageBox* box) {
                          EXPECT_EQ(box->icon(), QMessageBox::Information);
                          EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
                          EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
                          // Only the hints given: no minimise or maximise button.
                          EXPECT_TRUE(box->windowFlags() & Qt::CustomizeWindowHint);
                          EXPECT_FALSE(box->windowFlags() & Qt::WindowMinMaxButtonsHint);
                          // Untitled: the program's title, as set, not its executable's name.
                          EXPECT_EQ(box->windowTitle(), QStringLiteral("Codeshift Test"));
                        }),
            ui::mrOk);
  EXPECT_EQ(
      RunAndClick([] { return ui::ShowError(QStringLiteral("T"), QStringLiteral("Bad\r\nthing"), ui::dmActiveForm); },
                  QMessageBox::Ok,
                  [](QMessageBox* box) {
                    EXPECT_EQ(box->icon(), QMessageBox::Critical);
                    EXPECT_EQ(box->windowTitle(), QStringLiteral("T"));
                    // CR LF in the message arrives as a single line feed, and the text is shown as
                    // plain text, not rich text.
                    EXPECT_EQ(box->text(), QStringLiteral("Bad\nthing"));
                    EXPECT_EQ(box->textFormat(), Qt::PlainText);
                  }),
      ui::mrOk);
  auto ask = [] { return ui::AskYesNo(QStringLiteral("Q"), QStringLiteral("Create?"), ui::dmActiveForm) ? 1 : 0; };
  EXPECT_EQ(RunAndClick(ask, QMessageBox::Yes,
                        [](QMessageBox* box) {
                          EXPECT_EQ(box->icon(), QMessageBox::Question);
                          // Yes is the default button, so Return answers yes.
                          EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
                        }),
            1);
  EXPECT_EQ(RunAndClick(ask, QMessageBox::No), 0);
  // Escape closes the box without Yes, which counts as false.
  uitest::OnNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_FALSE(ui::AskYesNo(QStringLiteral("Q"), QStringLiteral("Create?"), ui::dmActiveForm));
  ui::SetApplicationTitle(before);
}

// Without a position the box is centred on the full screen geometry, not on the work area. With a
// position the point is the box's top-left, and the box is then fitted, so it ends 20 pixels from
// the right edge or 30 above the bottom.
TEST(RunMessageDialog, PlacementCentredOrAtThePoint) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  RunAndClick([] { return ui::ShowInfo(QStringLiteral("Centred"), ui::dmActiveForm); }, QMessageBox::Ok,
              [&](QMessageBox* box) {
                EXPECT_EQ(box->x(), screen.left() + (screen.width() - box->width()) / 2);
                EXPECT_EQ(box->y(), screen.top() + (screen.height() - box->height()) / 2);
              });
  const QPoint nearRight(area.left() + area.width() - 10, area.top() + 40);
  RunAndClick([&] { return ui::ShowInfoAt(nearRight, QStringLiteral("At the edge"), ui::dmActiveForm); },
              QMessageBox::Ok,
              [&](QMessageBox* box) {
                EXPECT_EQ(box->x() + box->width(), area.left() + area.width() - 20);
                EXPECT_EQ(box->y(), area.top() + 40);
              });
  const QPoint below(area.left() + 30, area.top() + area.height() + 100);
  RunAndClick([&] { return ui::ShowErrorAt(below, QStringLiteral("T"), QStringLiteral("Low"), ui::dmActiveForm); },
              QMessageBox::Ok,
              [&](QMessageBox* box) {
                EXPECT_EQ(box->x(), area.left() + 30);
                EXPECT_EQ(box->y() + box->height(), area.top() + area.height() - 30);
              });
}

// 56 'W's are wider than the box needs for "x", so the box's width must reach the title's advance
// plus 50 pixels. The assertion first checks that this width fits on the screen.
TEST(RunMessageDialog, LongTitleWidensTheBox) {
  // Wider than the box would be for its message, in the boxes' 11-pixel window font.
  const QString title(56, QChar(u'W'));
  RunAndClick([&] { return ui::ShowError(title, QStringLiteral("x"), ui::dmActiveForm); }, QMessageBox::Ok,
              [&](QMessageBox* box) {
                const int needed = box->fontMetrics().horizontalAdvance(title) + 50;
                ASSERT_LT(needed, QGuiApplication::primaryScreen()->availableGeometry().width());
                EXPECT_GE(box->width(), needed);
                EXPECT_EQ(box->font().pixelSize(), ui::WindowFont().pixelSize());  // as the windows
              });
}

TEST(RunMessageDialog, HookAnswersWithoutAWindow) {
  std::vector<ui::MessageDialogRequest> seen;
  {
    // The hook answers in place of a box: it gets the request, its return value becomes the
    // result, and it applies only while the hook object lives. Here the first call gets Yes and
    // later calls get No.
    ui::ScopedMessageDialogHook hook([&](const ui::MessageDialogRequest& r) {
      seen.push_back(r);
      return seen.size() == 1 ? ui::mrYes : ui::mrNo;
    });
    EXPECT_TRUE(ui::AskYesNoAt(QPoint(5, 6), QStringLiteral("T"), QStringLiteral("M"), ui::dmActiveForm));
    EXPECT_FALSE(ui::AskYesNo(QStringLiteral("T"), QStringLiteral("M"), ui::dmPrimary));
    // ShowInfoAt returns the hook's answer unchanged, even though an info box has only OK.
    EXPECT_EQ(ui::ShowInfoAt(QPoint(1, 2), QStringLiteral("About"), ui::dmActiveForm), ui::mrNo);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].type, ui::mtConfirmation);
  EXPECT_EQ(seen[0].buttons, ui::mbYes | ui::mbNo);
  EXPECT_EQ(seen[0].pos, QPoint(5, 6));
  // The variants without a point send NoPosition, and the monitor choice is passed through as
  // given.
  EXPECT_EQ(seen[1].pos, ui::NoPosition);
  EXPECT_EQ(seen[1].monitor, ui::dmPrimary);
  EXPECT_EQ(seen[2].type, ui::mtInformation);
  EXPECT_EQ(seen[2].buttons, ui::mbOK);
  // An untitled call sends an empty title in the request.
  EXPECT_EQ(seen[2].title, QString());
  EXPECT_EQ(seen[2].message, QStringLiteral("About"));
}

}  // namespace
