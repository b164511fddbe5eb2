// History combo box: its focus, style, items and persistence.
#include "ui/HistoryCombo.h"

#include "tests/support/TempDir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using ui::THistoryCombo;

namespace {

// Turns the std::string paths that TempDir gives into QStrings.
QString Q(const std::string& s) { return QString::fromStdString(s); }

QStringList ComboItems(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

}  // namespace

namespace {

// A shown, active window with the box and a second field to move the focus to.
struct Window {
  // The widget owns the box and the other field through Qt parenting, so both go away when the
  // Window does.
  QWidget widget;
  THistoryCombo* box;
  QLineEdit* other;

  Window() {
    auto* layout = new QVBoxLayout(&widget);
    box = new THistoryCombo(&widget);
    other = new QLineEdit(&widget);
    layout->addWidget(box);
    layout->addWidget(other);
    widget.show();
    widget.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
    Leave();  // the window gives the box the focus first
  }
  // Focus is moved with TabFocusReason because the box does not count focus-outs for popups or
  // window switches as leaving. processEvents delivers the focus events before the check.
  void Enter() {
    box->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(box->hasFocus());
  }
  void Leave() {
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(box->hasFocus());
  }
  void Type(const QString& text) {
    // Selecting all first makes the typed keys replace the current text instead of adding to it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, text);
  }
};

}  // namespace

TEST(HistoryCombo, FirstExitWithTextOffersTheDropDown) {
  Window w;
  THistoryCombo& box = *w.box;
  // A new box is Simple, and showPopup shows no list while it is.
  EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::Simple);
  box.showPopup();
  EXPECT_FALSE(box.view()->isVisible());

  w.Enter();
  w.Leave();  // empty text: nothing is added
  EXPECT_EQ(box.HistoryList().Count(), 0);
  EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::Simple);

  w.Enter();
  w.Type("/home/user");
  QTest::keyClick(&box, Qt::Key_Return);  // Enter adds no item of its own
  EXPECT_EQ(box.count(), 0);
  // Leaving with non-empty text puts it at the top of the history and of the items, switches the
  // box to DropDown and sets Modified.
  w.Leave();
  EXPECT_EQ(box.HistoryList().Texts(), QStringList({"/home/user"}));
  EXPECT_EQ(ComboItems(box), QStringList({"/home/user"}));
  EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::DropDown);
  EXPECT_EQ(box.currentText(), "/home/user");
  EXPECT_TRUE(box.Modified());

  w.Enter();
  w.Type("/tmp");
  w.Leave();
  // The newest text goes first, so "/tmp" comes above "/home/user".
  EXPECT_EQ(ComboItems(box), QStringList({"/tmp", "/home/user"}));
  EXPECT_EQ(box.currentText(), "/tmp");
}

// Modified compares the text on leaving with the text saved on entering, ignoring case. Going from
// "abc" to "ABC" is no change, while "abd" is one.
TEST(HistoryCombo, ModifiedComparesWithTheTextOnEntryIgnoringCase) {
  Window w;
  THistoryCombo& box = *w.box;
  box.setEditText("abc");
  w.Enter();
  w.Type("ABC");
  w.Leave();
  EXPECT_FALSE(box.Modified()) << box.currentText().toStdString();

  w.Enter();
  w.Type("abd");
  w.Leave();
  EXPECT_TRUE(box.Modified());

  // While modified, entering keeps the old saved text: returning to it clears the flag.
  w.Enter();
  w.Type("abc");
  w.Leave();
  EXPECT_FALSE(box.Modified());
}

TEST(HistoryCombo, PopupAndWindowSwitchesAreNotExits) {
  Window w;
  THistoryCombo& box = *w.box;
  w.Enter();
  w.Type("typed");
  // Focus-out events with the popup reason and the active-window reason are sent directly. Neither
  // adds the typed text; only the later real leave does.
  for (Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(&box, &out);
    EXPECT_EQ(box.HistoryList().Count(), 0);
  }
  w.Leave();
  EXPECT_EQ(box.HistoryList().Count(), 1);
}

// Switching to another window and back keeps the box entered. The box counts as left, and records
// "/typed", only when the focus comes back to another field.
TEST(HistoryCombo, FocusElsewhereAfterAWindowSwitchIsAnExit) {
  Window w;
  THistoryCombo& box = *w.box;
  w.Enter();
  w.Type("/typed");
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  EXPECT_EQ(box.HistoryList().Count(), 0);  // switching away is not leaving the box

  w.widget.activateWindow();  // back to the box: still not left
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.widget));
  EXPECT_EQ(box.HistoryList().Count(), 0);

  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  w.other->setFocus();
  w.widget.activateWindow();  // back, and the focus lands in the other field
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.widget));
  QApplication::processEvents();
  EXPECT_TRUE(w.other->hasFocus());
  EXPECT_EQ(box.HistoryList().Texts(), QStringList({"/typed"}));
  EXPECT_TRUE(box.Modified());
}

// Read-only forces Simple even with items, yet leaving still adds to the history. Once editable
// again the box is DropDown, and with SetAutoUpdate(false) leaving adds nothing.
TEST(HistoryCombo, ReadOnlyHidesTheListButTheHistoryStillGrows) {
  Window w;
  THistoryCombo& box = *w.box;
  box.AssignList({"/one", "/two"});
  EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::DropDown);
  box.SetReadOnly(true);
  EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::Simple);
  box.showPopup();
  EXPECT_FALSE(box.view()->isVisible());

  w.Enter();
  w.Type("/three");
  w.Leave();
  EXPECT_EQ(box.HistoryList().Texts(), QStringList({"/three", "/one", "/two"}));
  EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::Simple);

  box.SetReadOnly(false);
  EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::DropDown);

  box.SetAutoUpdate(false);
  w.Enter();
  w.Type("/four");
  w.Leave();
  EXPECT_EQ(box.HistoryList().Count(), 3);
}

// Adding puts the item at the top and replaces an entry that is equal ignoring case with the new
// spelling: after "/a", "/b", "/A" the items are "/A", "/b". The edit text stays "kept"
// throughout.
TEST(HistoryCombo, ItemsFollowTheHistoryAndTheTextStays) {
  THistoryCombo box;
  box.setEditText("kept");
  box.AddItemObject("/a", 42);
  box.AddItem("/b");
  box.AddItem("/A");
  EXPECT_EQ(ComboItems(box), QStringList({"/A", "/b"}));
  EXPECT_EQ(box.currentText(), "kept");
  box.AddItemObject("/c", 7);
  // The object given with an item stays with that item, here at index 0.
  EXPECT_EQ(box.itemData(0).toInt(), 7);

  // DeleteItem also ignores case: "/B" removes "/b" and "/a" removes "/A". With no items left, the
  // box falls back to Simple.
  box.DeleteItem("/B");
  EXPECT_EQ(ComboItems(box), QStringList({"/c", "/A"}));
  box.DeleteItem("/c");
  box.DeleteItem("/a");
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::Simple);
  EXPECT_EQ(box.currentText(), "kept");
}

// What the user types stays as typed: the history is offered in the list, never completed
// into the edit field ("*.txt" must not become "*.txt;*.csv").
TEST(HistoryCombo, TypedTextIsNotCompletedFromTheHistory) {
  Window w;
  w.box->AddItem("*.txt;*.csv");
  w.Enter();
  w.Type("*.txt");
  EXPECT_EQ(w.box->currentText(), "*.txt");
  w.Leave();
  EXPECT_EQ(w.box->HistoryList().Strings(0), "*.txt");
}

// FindItem gives the first index whose text starts with the key, ignoring case, so "/d" finds
// "/Data/Texts" at 1 before "/data" at 2. A key longer than every item gives -1, and the empty key
// matches index 0.
TEST(HistoryCombo, FindItemMatchesTheStartIgnoringCase) {
  THistoryCombo box;
  box.AssignList({"/srv", "/Data/Texts", "/data"});
  EXPECT_EQ(box.FindItem("/d"), 1);
  EXPECT_EQ(box.FindItem("/DATA"), 1);
  EXPECT_EQ(box.FindItem("/Data/Texts/and/more"), -1);
  EXPECT_EQ(box.FindItem("x"), -1);
  EXPECT_EQ(box.FindItem(""), 0);
}

TEST(HistoryCombo, LoadsItsSectionAndSavesItWhenDestroyed) {
  testsupport::TempDir dir;
  const QString ini = Q(dir.file("codeshift.ini"));
  {
    auto box = std::make_unique<THistoryCombo>();
    box->LoadFromIni(ini, "Source");  // no file yet: the names are remembered all the same
    EXPECT_EQ(box->IniFileName(), ini);
    EXPECT_EQ(box->IniSection(), "Source");
    box->AddItem("/first");
  }
  // The destructor writes the section with one HistoryN key per entry, newest first.
  EXPECT_EQ(dir.read("codeshift.ini"), "[Source]\nHistory0=/first\n");

  {
    THistoryCombo box;
    box.SetMaxItems(15);
    box.LoadFromIni(ini, "Source");
    EXPECT_EQ(ComboItems(box), QStringList({"/first"}));
    EXPECT_EQ(box.Style(), THistoryCombo::TComboStyle::DropDown);
    box.AddItem("/second");
  }
  // The second box read "/first", added "/second" at the top and saved both.
  EXPECT_EQ(dir.read("codeshift.ini"), "[Source]\nHistory0=/second\nHistory1=/first\n");

  // Properties set first, then Loaded(), as a form description would do it.
  THistoryCombo fromForm;
  fromForm.setProperty("IniFileName", ini);
  fromForm.setProperty("IniSection", "Source");
  fromForm.setProperty("MaxItems", 1);
  fromForm.setProperty("EraseSection", true);
  // Loaded() applies the properties set before it, so MaxItems 1 keeps only the newest entry.
  fromForm.Loaded();
  EXPECT_EQ(ComboItems(fromForm), QStringList({"/second"}));
}

TEST(HistoryCombo, RefusedSaveAtDestructionIsReported) {
  testsupport::TempDir dir;
  dir.write("plainfile", "x");
  QString reported;
  // The save fails inside the destructor, so the failure goes to the static handler rather than
  // out as an exception. The path lies under a plain file and cannot be written.
  THistoryCombo::SetSaveErrorHandler([&](const QString& message) { reported = message; });
  {
    THistoryCombo box;
    box.LoadFromIni(Q(dir.file("plainfile/s.ini")), "Dest");
    box.AddItem("/x");
  }
  // The first handler captures `reported` by reference, so it is replaced before that variable
  // goes out of scope.
  THistoryCombo::SetSaveErrorHandler([](const QString&) {});
  EXPECT_EQ(reported, "Unable to write to " + Q(dir.file("plainfile/s.ini")));
}
