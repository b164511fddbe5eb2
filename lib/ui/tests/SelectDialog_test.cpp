// The selection dialog: button rows, label sizing, focus and option from PreSelection,
// results, and the one-at-a-time rule.
#include "ui/SelectDialog.h"

#include "ui/WindowStyle.h"
#include "ui/testing/ModalHelper.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The default caption: one line of text, short enough to keep the dialog at its base width.
const QString Question = QStringLiteral("Delete \"/home/user/Texts\"");

// The pixel numbers below hold for 96 DPI only; tests that check them fail at once on other
// screens.
bool At96Dpi() { return QGuiApplication::primaryScreen()->logicalDotsPerInchX() == 96.0; }

// Runs Execute on a fresh dialog; `act` inspects the shown dialog and must close it.
int RunDialog(const QStringList& captions, int preSelection, const QString& option,
              std::function<void(ui::TSelectDialog*)> act, const QString& caption = Question,
              ui::TFontStyles format = 0, ui::TMsgDlgType type = ui::mtConfirmation) {
  ui::TSelectDialog dialog;
  // Armed before Execute, because Execute blocks in the dialog's event loop and the helper's timer
  // must fire from inside it.
  uitest::OnNextModal([act](QWidget* w) { act(qobject_cast<ui::TSelectDialog*>(w)); });
  return dialog.Execute(ui::NoPosition, QStringLiteral("Title"), caption, type, format, captions, option, 0,
                        preSelection, QString());
}

// One layout case: for each button, including the closing button appended after the captions, its
// column and row.
struct RowCase {
  const char* name;
  QStringList captions;
  // Per button: column and row.
  std::vector<std::pair<int, int>> places;
};

TEST(TSelectDialog, ButtonsStandInRightAlignedRowsOfThree) {
  ASSERT_TRUE(At96Dpi());
  // Buttons stand in rows of three and the last row is right-aligned: four captions make five
  // buttons, the first three on row 0 and the last two in columns 1 and 2 of row 1.
  const RowCase cases[] = {
      {"two captions", {"A", "B"}, {{0, 0}, {1, 0}, {2, 0}}},
      {"three captions", {"A", "B", "C"}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
      {"four captions", {"A", "B", "C", "D"}, {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}}},
  };
  for (const RowCase& c : cases) {
    RunDialog(c.captions, -1, QString(), [&](ui::TSelectDialog* d) {
      ASSERT_EQ(d->Buttons.size(), c.places.size()) << c.name;
      // 385 pixels is the width when neither the text nor the buttons need more.
      EXPECT_EQ(d->width(), 385) << c.name;
      const int top = d->Buttons[0]->y();
      // 10 pixels of margin, one 13-pixel line of text and a 15-pixel gap: buttons start at y 38.
      EXPECT_EQ(top, 10 + 13 + 15) << c.name;  // one line of text
      for (size_t k = 0; k < c.places.size(); ++k) {
        QPushButton* b = d->Buttons[k];
        // 105-pixel buttons with a 5-pixel gap give a 110-pixel pitch: column 2 starts at 270 and
        // ends at 375, 10 pixels inside the 385-pixel edge.
        EXPECT_EQ(b->x(), 50 + c.places[k].first * 110) << c.name << " button " << k;
        EXPECT_EQ(b->y(), top + c.places[k].second * 30) << c.name << " button " << k;
        EXPECT_EQ(b->size(), QSize(105, 26)) << c.name;
        const bool closing = k + 1 == c.places.size();
        // The last button is always the closing one, "&Cancel" with Tag -1 when no name is given;
        // the others show their caption and carry their index as Tag.
        EXPECT_EQ(b->text(), closing ? QStringLiteral("&Cancel") : c.captions[k]) << c.name;
        EXPECT_EQ(b->property("Tag").toInt(), closing ? -1 : static_cast<int>(k)) << c.name;
      }
      // Height is the last row's top plus one 30-pixel row pitch plus 5.
      EXPECT_EQ(d->height(), d->Buttons.back()->y() + 30 + 5) << c.name;
      // Escape ends the dialog so that Execute returns and the next case can start.
      QTest::keyClick(d, Qt::Key_Escape);
    });
  }
}

struct FocusCase {
  const char* name;
  int preSelection;
  QStringList captions;
  QString option;
  int focused;  // index into Buttons
  bool optionVisible;
  bool checked;
};

TEST(TSelectDialog, PreSelectionFocusesAButtonAndChecksTheOption) {
  const QStringList three{"A", "B", "C"};
  // A preSelection of 256 or more checks the option box and leaves the rest as a button index: 258
  // means index 2 and checked, 256 means index 0 and checked. An index past the captions, such as
  // 7, focuses the closing button, index 3 here; without option text the box is hidden and stays
  // unchecked.
  const FocusCase cases[] = {
      {"-1 focuses closing button", -1, three, "Remember", 3, true, false},
      {"258 with option", 258, three, "Remember", 2, true, true},
      {"258 without option", 258, three, "", 2, false, false},
      {"7 is past the last caption", 7, three, "Remember", 3, true, false},
      {"3 is the closing button", 3, three, "", 3, false, false},
      {"0 focuses the first caption", 0, three, "Remember", 0, true, false},
      {"256 alone checks and focuses the first", 256, three, "Remember", 0, true, true},
  };
  for (const FocusCase& c : cases) {
    RunDialog(c.captions, c.preSelection, c.option, [&](ui::TSelectDialog* d) {
      // focused counts into Buttons, where the closing button follows the captions.
      EXPECT_EQ(d->focusWidget(), d->Buttons[static_cast<size_t>(c.focused)]) << c.name;
      EXPECT_EQ(d->cbOption->isVisible(), c.optionVisible) << c.name;
      EXPECT_EQ(d->cbOption->isChecked(), c.checked) << c.name;
      QTest::keyClick(d, Qt::Key_Escape);
    });
  }
}

TEST(TSelectDialog, ResultIsTheCaptionIndexPlus256WhenChecked) {
  const QStringList three{"Definitely", "To recycle bin", "Later"};
  // The box is checked by preSelection 256, so button 1 returns 1 + 256 = 257; unchecked, button 0
  // returns 0, and Space on button 2 returns 2 like a click.
  EXPECT_EQ(RunDialog(three, 256, "Remember", [](ui::TSelectDialog* d) { d->Buttons[1]->click(); }), 257);
  EXPECT_EQ(RunDialog(three, -1, "Remember", [](ui::TSelectDialog* d) { d->Buttons[0]->click(); }), 0);
  EXPECT_EQ(RunDialog(three, 0, "", [](ui::TSelectDialog* d) { QTest::keyClick(d->Buttons[2], Qt::Key_Space); }), 2);
  // Cancelling ignores the option box, however the dialog is closed.
  EXPECT_EQ(RunDialog(three, 256, "Remember", [](ui::TSelectDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }), -1);
  // The closing button, like Escape and close(), returns -1 even with the box checked.
  EXPECT_EQ(RunDialog(three, 256, "Remember", [](ui::TSelectDialog* d) { d->Buttons[3]->click(); }), -1);
  EXPECT_EQ(RunDialog(three, 256, "Remember", [](ui::TSelectDialog* d) { d->close(); }), -1);
}

TEST(TSelectDialog, OptionBoxSitsBelowTheTextAndPushesTheButtonsDown) {
  ASSERT_TRUE(At96Dpi());
  RunDialog({"A"}, -1, "Remember", [](ui::TSelectDialog* d) {
    // The box takes one 26-pixel row at x 50, y 33, and is 385 - 50 - 10 = 325 wide; the buttons
    // move from y 38 down to 38 + 26 = 64.
    EXPECT_EQ(d->cbOption->geometry(), QRect(50, 33, 385 - 50 - 10, 26));
    EXPECT_EQ(d->cbOption->text(), QStringLiteral("Remember"));
    EXPECT_EQ(d->Buttons[0]->y(), 38 + 26);
    QTest::keyClick(d, Qt::Key_Escape);
  });
}

TEST(TSelectDialog, LabelSizeFollowsLinesAndBoldWidth) {
  ASSERT_TRUE(At96Dpi());
  RunDialog(
      {"A"}, -1, QString(),
      [](ui::TSelectDialog* d) {
        // CR LF breaks become plain line feeds; three 13-pixel lines give 39, so the buttons start
        // at 10 + 39 + 15 = 64.
        EXPECT_EQ(d->lbCaption->height(), 39);  // three lines of 13 pixels
        EXPECT_EQ(d->lbCaption->text(), QStringLiteral("one\ntwo\nthree"));
        EXPECT_EQ(d->Buttons[0]->y(), 10 + 39 + 15);
        QTest::keyClick(d, Qt::Key_Escape);
      },
      QStringLiteral("one\r\ntwo\r\nthree"));

  const QString longLine(60, QChar(u'M'));
  const int measured = QFontMetrics(ui::WindowFont()).horizontalAdvance(longLine);
  // The line must be wider than the 325 pixels the label gets at the base width, so that the label
  // really widens the dialog.
  ASSERT_GT(measured, 325);
  for (const ui::TFontStyles format : {ui::TFontStyles(0), ui::fsBold}) {
    // Bold text is allowed 5/4 of the plain width, rounded: a 400-pixel line would make a
    // 500-pixel label and a 560-pixel dialog, 60 wider than the label.
    const int width = format ? static_cast<int>(std::lround(measured * 5 / 4.0)) : measured;
    RunDialog(
        {"A"}, -1, QString(),
        [&](ui::TSelectDialog* d) {
          EXPECT_EQ(d->lbCaption->width(), width);
          EXPECT_EQ(d->width(), width + 60);
          EXPECT_EQ(d->lbCaption->font().bold(), format != 0);
          // Widening keeps the last button 10 pixels from the right edge.
          EXPECT_EQ(d->Buttons.back()->x() + 105 + 10, d->width());  // still right-aligned
          QTest::keyClick(d, Qt::Key_Escape);
        },
        QStringLiteral("short\r\n") + longLine, format);
  }
}

TEST(TSelectDialog, IconFollowsTheDialogType) {
  // Every type but mtCustom shows an icon, and the cache key check proves that it is the very
  // pixmap held in ilIcons for that type.
  for (ui::TMsgDlgType type : {ui::mtWarning, ui::mtError, ui::mtInformation, ui::mtConfirmation, ui::mtCustom}) {
    RunDialog(
        {"A"}, -1, QString(),
        [&](ui::TSelectDialog* d) {
          EXPECT_EQ(d->imgIcon->isVisible(), type != ui::mtCustom);
          if (type != ui::mtCustom) {
            EXPECT_EQ(d->imgIcon->pixmap().cacheKey(), d->ilIcons[type].cacheKey());
          }
          QTest::keyClick(d, Qt::Key_Escape);
        },
        Question, 0, type);
  }
}

TEST(TSelectDialog, ButtonsAreFreedAfterEachCall) {
  ui::TSelectDialog dialog;
  uitest::OnNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  // The last argument names the closing button; four captions plus it make five buttons.
  dialog.Execute(ui::NoPosition, "T", "Q", ui::mtWarning, 0, {"A", "B", "C", "D"}, "", 0, -1, "Close");
  // After Execute returns no buttons are left, in the list or as children, so the next call builds
  // its own set.
  EXPECT_TRUE(dialog.Buttons.empty());
  EXPECT_TRUE(dialog.findChildren<QPushButton*>().isEmpty());
}

TEST(RunSelectDialog, OneDialogAtATime) {
  int nested = 0;
  uitest::OnNextModal([&](QWidget* w) {
    auto* d = qobject_cast<ui::TSelectDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Delete directory"));
    EXPECT_EQ(d->Buttons.back()->text(), QStringLiteral("Close"));
    // Called while the first dialog is still open, the second call returns -1; the assertion after
    // the outer call checks this.
    nested = ui::RunSelectDialog("Second", "Q", ui::mtWarning, 0, {"A"}, "", 0, -1, "");
    // Button 1 is "To recycle bin", so the outer call returns 1.
    d->Buttons[1]->click();
  });
  EXPECT_EQ(ui::RunSelectDialog("Delete directory", Question, ui::mtConfirmation, ui::fsBold,
                                {"Definitely", "To recycle bin"}, "", 0, -1, "Close"),
            1);
  EXPECT_EQ(nested, -1);
  // No TSelectDialog is left as a top-level window once the call returns.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<ui::TSelectDialog*>(w), nullptr);
}

TEST(RunSelectDialog, OpensCentredOverTheWindowThatAsks) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QDialog owner;
  owner.setGeometry(area.left() + 30, area.top() + 40, 500, 300);
  QPoint ownerCentre, dialogCentre;
  QWidget* parent = nullptr;
  uitest::OnNextModal([&](QWidget* owning) {
    ownerCentre = owning->frameGeometry().center();
    // Armed inside the first callback, because the first timer has already stopped; it fires from
    // within RunSelectDialog's own event loop.
    uitest::OnNextModal([&](QWidget* w) {
      parent = w->parentWidget();
      dialogCentre = w->frameGeometry().center();
      qobject_cast<QDialog*>(w)->reject();
    });
    ui::RunSelectDialog("Delete directory", Question, ui::mtConfirmation, ui::fsBold, {"Definitely", "To recycle bin"},
                        "", 0, -1, "");
    // Rejecting the owner lets owner.exec() return.
    qobject_cast<QDialog*>(owning)->reject();
  });
  owner.exec();
  EXPECT_EQ(parent, &owner);
  // The dialog is a child of the window that was modal when it was asked for, and its centre lies
  // within 4 pixels of that window's centre.
  EXPECT_LE((dialogCentre - ownerCentre).manhattanLength(), 4);  // rounding of odd sizes
}

TEST(RunSelectDialog, HookAnswersWithoutAWindow) {
  ui::SelectDialogRequest seen{};
  // With a hook in place RunSelectDialog shows no window: the hook's value is the result and the
  // request carries the arguments.
  ui::ScopedSelectDialogHook hook([&](const ui::SelectDialogRequest& r) {
    seen = r;
    return 256 + 1;
  });
  EXPECT_EQ(ui::RunSelectDialog("T", "Q", ui::mtError, ui::fsBold, {"A", "B"}, "Opt", 120, 258, "Stop"), 257);
  EXPECT_EQ(seen.buttons, QStringList({"A", "B"}));
  EXPECT_EQ(seen.preSelection, 258);
  EXPECT_EQ(seen.captionFormat, ui::fsBold);
  EXPECT_EQ(seen.defaultButton, QStringLiteral("Stop"));
}

TEST(SelectDialogHelpers, CountLinesAndWidestLine) {
  const QFontMetrics fm(ui::WindowFont());
  // An empty text is one line; a trailing CR LF starts a second, empty line; a lone LF or CR
  // breaks nothing.
  EXPECT_EQ(ui::CountLines(""), 1);
  EXPECT_EQ(ui::CountLines("a\r\nb"), 2);
  EXPECT_EQ(ui::CountLines("a\r\n"), 2);
  EXPECT_EQ(ui::CountLines("a\nb\rc"), 1);  // only CR LF breaks a line
  EXPECT_EQ(ui::WidestLineWidth("", fm), 0);
  // The widest line is measured with the metrics passed in, here "abcdef".
  EXPECT_EQ(ui::WidestLineWidth("ab\r\nabcdef\r\nabc", fm), fm.horizontalAdvance("abcdef"));
}

TEST(SelectDialogHelpers, PlaceDialogCentresOrFitsToTheWorkArea) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget form;
  form.resize(385, 145);
  // Without an owner and without a position the form is centred on the whole screen, not the work
  // area, with integer halves.
  ui::PlaceDialog(&form, ui::NoPosition);
  EXPECT_EQ(form.pos(), QPoint(screen.left() + (screen.width() - 385) / 2, screen.top() + (screen.height() - 145) / 2));
  form.move(area.left() + 40, area.top() + 50);
  // An x of -1 keeps the current x of 40; a y near the bottom is pulled up so that the form ends
  // 30 pixels above the work area's bottom.
  ui::PlaceDialog(&form, QPoint(-1, area.top() + area.height() - 10));
  EXPECT_EQ(form.pos(), QPoint(area.left() + 40, area.top() + area.height() - 145 - 30));
}

TEST(SelectDialogHelpers, PlaceDialogCentresOverAShownOwnerAndKeepsInTheWorkArea) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget owner;
  owner.setGeometry(area.left() + 100, area.top() + 80, 400, 300);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  // A Qt::Dialog child of a shown owner is centred over the owner's frame, not the screen.
  QWidget form(&owner, Qt::Dialog);
  form.resize(200, 100);
  ui::PlaceDialog(&form, ui::NoPosition);
  const QRect frame = owner.frameGeometry();
  EXPECT_EQ(form.pos(), QPoint(frame.left() + (frame.width() - 200) / 2, frame.top() + (frame.height() - 100) / 2));

  // An owner pushed against the left edge: the dialog stays 20 pixels inside.
  owner.move(area.left() - 380, area.top() + 80);
  ui::PlaceDialog(&form, ui::NoPosition);
  EXPECT_EQ(form.x(), area.left() + 20);
}

}  // namespace
