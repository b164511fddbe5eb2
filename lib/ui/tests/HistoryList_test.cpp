// History list: ordering and limits, the menu and string-list mirrors, and the settings
// section.
#include "ui/HistoryList.h"

#include "settings/IniFile.h"
#include "tests/support/TempDir.h"
#include "ui/Desktop.h"
#include "ui/testing/FakeDesktop.h"
#include "util/Errors.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <string>

using ui::THistoryList;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QStringList Captions(const QMenu& menu) {
  QStringList captions;
  for (const QAction* a : menu.actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return captions;
}

QStringList Numbered(int count) {
  QStringList entries;
  for (int i = 0; i < count; ++i) entries << QStringLiteral("e%1").arg(i);
  return entries;
}

// Adds entries so that the first of `entries` ends up at the top.
void Fill(THistoryList& list, const QStringList& entries) {
  for (qsizetype i = entries.size() - 1; i >= 0; --i) list.AddString(entries[i]);
}

}  // namespace

TEST(HistoryList, AddingMovesToTheTopAndKeepsTheLimit) {
  THistoryList list;
  Fill(list, {"/a", "/b", "/c", "/data", "/e"});
  list.AddString("/Data");  // equal to /data without regard to case: moved, new spelling
  EXPECT_EQ(list.Texts(), QStringList({"/Data", "/a", "/b", "/c", "/e"}));

  list.AddString("");
  EXPECT_EQ(list.Count(), 5);

  THistoryList full;
  Fill(full, Numbered(15));
  full.AddString("new");
  EXPECT_EQ(full.Count(), 15);
  EXPECT_EQ(full.Strings(0), "new");
  EXPECT_EQ(full.Strings(14), "e13");  // e14, the oldest, is gone

  full.RemString("E3");
  EXPECT_EQ(full.Count(), 14);
  EXPECT_EQ(full.IndexOf("e3"), -1);
  full.RemString("not there");
  EXPECT_EQ(full.Count(), 14);
}

TEST(HistoryList, MaxLenAcceptsOneToHundredAndCutsAtOnce) {
  THistoryList list;
  QStringList mirror;
  list.SetStrList(&mirror);
  Fill(list, {"a", "b", "c", "d"});
  list.SetMaxLen(0);
  list.SetMaxLen(101);
  EXPECT_EQ(list.MaxLen(), 15);
  list.SetMaxLen(100);
  EXPECT_EQ(list.MaxLen(), 100);
  list.SetMaxLen(2);
  EXPECT_EQ(list.Texts(), QStringList({"a", "b"}));
  EXPECT_EQ(mirror, QStringList({"a", "b"}));
  list.AddString("c");
  EXPECT_EQ(list.Texts(), QStringList({"c", "a"}));
}

TEST(HistoryList, MenuItemsFollowASeparatorAndCountInHexadecimal) {
  QMenu menu;
  menu.addAction("Open");
  menu.addAction("Save");
  menu.addAction("Quit");
  THistoryList list;
  list.SetMenu(&menu);
  EXPECT_EQ(Captions(menu), QStringList({"Open", "Save", "Quit", "-"}));  // empty: the separator
  Fill(list, Numbered(16));
  list.SetMaxLen(16);
  Fill(list, Numbered(16));

  const QStringList captions = Captions(menu);
  ASSERT_EQ(captions.size(), 3 + 1 + 16);
  EXPECT_EQ(captions.mid(0, 4), QStringList({"Open", "Save", "Quit", "-"}));
  EXPECT_EQ(captions[4], "1 e0");
  EXPECT_EQ(captions[12], "9 e8");
  EXPECT_EQ(captions[13], "A e9");
  EXPECT_EQ(captions[18], "F e14");
  EXPECT_EQ(captions[19], "10 e15");

  // Re-adding the top entry keeps the order and rebuilds the items once, not twice.
  list.AddString("e0");
  EXPECT_EQ(Captions(menu), captions);

  // A menu without items of its own gets no separator; "&" is shown, not a shortcut.
  QMenu bare;
  THistoryList other;
  other.AddString("Tom & Jerry");
  other.SetMenu(&bare);
  EXPECT_EQ(Captions(bare), QStringList({"1 Tom && Jerry"}));

  // Detaching removes the mirrored items and the separator.
  list.SetMenu(nullptr);
  EXPECT_EQ(Captions(menu), QStringList({"Open", "Save", "Quit"}));
}

TEST(HistoryList, RadioCheckMarkTravelsWithItsEntry) {
  QMenu menu;
  THistoryList list;
  list.SetRadioMenu(true);
  list.SetMenu(&menu);
  Fill(list, {"a", "b", "c"});
  EXPECT_TRUE(list.SelectMenuItem("B"));
  EXPECT_FALSE(list.SelectMenuItem("zzz"));
  ASSERT_TRUE(menu.actions()[1]->isChecked());

  list.AddString("d");  // b moves from position 1 to 2
  ASSERT_EQ(Captions(menu), QStringList({"1 d", "2 a", "3 b", "4 c"}));
  EXPECT_TRUE(menu.actions()[2]->isChecked());
  EXPECT_FALSE(menu.actions()[1]->isChecked());

  // A radio mark is exclusive.
  list.SelectMenuItem("a");
  EXPECT_TRUE(menu.actions()[1]->isChecked());
  EXPECT_FALSE(menu.actions()[2]->isChecked());

  // Assigning leaves the menu stale; the next rebuild must not mark another entry.
  list.AssignList({"x", "y"});
  list.AddString("z");
  EXPECT_EQ(Captions(menu), QStringList({"1 z", "2 x", "3 y"}));
  for (const QAction* a : menu.actions()) EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
}

TEST(HistoryList, ClicksReportTheEntryByTextOrPosition) {
  QMenu menu;
  menu.addAction("Other");
  QMenu second;
  second.addAction("goes away");
  THistoryList list;
  list.SetMenu2(&second);
  list.SetMenu(&menu);
  Fill(list, {"/x", "/y"});

  QObject* sender = nullptr;
  QString text;
  list.SetOnAutoItemClick([&](QObject* s, const QString& t) {
    sender = s;
    text = t;
  });
  menu.actions()[3]->trigger();  // "2 /y"
  EXPECT_EQ(sender, &menu);
  EXPECT_EQ(text, "/y");
  EXPECT_TRUE(menu.actions()[3]->isChecked());

  // The second menu holds copies of the separator and the items; they click alike.
  EXPECT_EQ(Captions(second), QStringList({"-", "1 /x", "2 /y"}));
  second.actions()[1]->trigger();
  EXPECT_EQ(text, "/x");

  // The text handler wins; the index handler is used only without it.
  int index = -1;
  list.SetOnAutoItemClickIndex([&](QObject*, int i) { index = i; });
  menu.actions()[2]->trigger();
  EXPECT_EQ(index, -1);
  list.SetOnAutoItemClick(nullptr);
  menu.actions()[3]->trigger();
  EXPECT_EQ(index, 1);

  // An accelerator mark before the number is skipped; numbers beyond the list report
  // nothing; a caption without a number is a conversion error.
  QAction marked("&2 whatever");
  list.MenuItemClick(&marked);
  EXPECT_EQ(index, 1);
  index = -1;
  QAction beyond("9 /x");
  list.MenuItemClick(&beyond);
  list.MenuItemClick(&menu);  // not a menu item at all
  EXPECT_EQ(index, -1);
  for (const char* caption : {"zz /x", " /x"}) {
    QAction wrong(caption);
    try {
      list.MenuItemClick(&wrong);
      ADD_FAILURE() << caption << ": no error";
    } catch (const util::AppError& e) {
      const std::string number = std::string(caption).substr(0, std::string(caption).find(' '));
      EXPECT_EQ(e.what(), "'" + number + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(index, -1);
}

TEST(HistoryList, ErrorsOfAClickEndInTheErrorBox) {
  ui::testing::TFakeDesktop desktop;
  ui::TScopedDesktop scoped(desktop);
  QWidget window;
  QMenu menu(&window);
  QMenu second;
  THistoryList list;
  list.SetMenu2(&second);
  list.SetMenu(&menu);
  list.AddString("/gone");
  list.SetOnAutoItemClick([](QObject*, const QString& text) {
    throw util::AppError(u"Cannot open file \"" + text.toStdU16String() + u"\"");
  });
  menu.actions()[0]->trigger();  // must not cross Qt's signal machinery
  second.actions()[0]->trigger();
  ASSERT_EQ(desktop.errorBoxes.size(), 2u);
  EXPECT_EQ(desktop.errorBoxes[0].text, "Cannot open file \"/gone\"");  // no full stop after a quote

  // A caption changed behind the list's back fails with the conversion error, in the box too.
  menu.actions()[0]->setText("x /gone");
  menu.actions()[0]->trigger();
  ASSERT_EQ(desktop.errorBoxes.size(), 3u);
  EXPECT_EQ(desktop.errorBoxes[2].text, "'x' is not a valid integer value.");
}

TEST(HistoryList, ForeignStringListKeepsItsOwnStrings) {
  QStringList foreign{"mine"};
  THistoryList list;
  list.AddString("old");
  list.SetStrList(&foreign);
  EXPECT_EQ(foreign, QStringList({"mine", "old"}));
  list.AddString("new");
  EXPECT_EQ(foreign, QStringList({"mine", "new", "old"}));
  list.RemString("OLD");
  EXPECT_EQ(foreign, QStringList({"mine", "new"}));
  list.ClearAll();
  EXPECT_EQ(foreign, QStringList({"mine"}));
  EXPECT_EQ(list.Count(), 0);
}

TEST(HistoryList, DestroyingRemovesItsMenuItemsAndSurvivesAMenuGoneFirst) {
  QMenu menu;
  menu.addAction("Own");
  {
    THistoryList list;
    list.SetMenu(&menu);
    list.AddString("a");
    EXPECT_EQ(menu.actions().size(), 3);
  }
  EXPECT_EQ(Captions(menu), QStringList({"Own"}));

  THistoryList list;
  {
    QMenu shortLived;
    list.SetMenu(&shortLived);
    list.AddString("a");
  }
  list.AddString("b");  // must not touch the destroyed menu
  EXPECT_EQ(list.Menu(), nullptr);
}

TEST(HistoryList, SectionRoundTripWithBlankAndQuestionMark) {
  testsupport::TempDir dir;
  const QString ini = Q(dir.file("h.ini"));
  THistoryList list;
  Fill(list, {"/home/a", " ", "?", " padded "});
  list.SaveToIni(ini, "Source", false);
  EXPECT_EQ(dir.read("h.ini"), "[Source]\nHistory0=/home/a\nHistory1=?\nHistory2=?\nHistory3= padded \n");

  THistoryList loaded;
  loaded.AddString("replaced");
  loaded.LoadFromIni(ini, "source");
  EXPECT_EQ(loaded.Texts(), QStringList({"/home/a", " ", " ", "padded"}));
}

TEST(HistoryList, LoadingSkipsGapsAndReadsAtMostMaxLenKeys) {
  testsupport::TempDir dir;
  dir.write("h.ini",
            "[Files]\nHistory0=*.txt\nHistory2=*.doc\nHistory3=\nHistory4=*.a;*.b\n"
            "History5=five\n");
  THistoryList list;
  list.LoadFromIni(Q(dir.file("h.ini")), "Files");
  EXPECT_EQ(list.Texts(), QStringList({"*.txt", "*.doc", "*.a;*.b", "five"}));

  list.SetMaxLen(5);
  list.LoadFromIni(Q(dir.file("h.ini")), "Files");  // History0..History4 only
  EXPECT_EQ(list.Texts(), QStringList({"*.txt", "*.doc", "*.a;*.b"}));

  THistoryList missing;
  missing.AddString("x");
  missing.LoadFromIni(Q(dir.file("none.ini")), "Files");
  EXPECT_EQ(missing.Count(), 0);
}

TEST(HistoryList, SavingKeepsOrErasesKeysBeyondTheEntries) {
  testsupport::TempDir dir;
  dir.write("h.ini", "[Dest]\nHistory0=old0\nHistory1=old1\nHistory7=old7\n[Config]\nMode=1\n");
  const QString ini = Q(dir.file("h.ini"));
  THistoryList list;
  list.AddString("/new");
  list.SaveToIni(ini, "Dest", false);
  EXPECT_EQ(dir.read("h.ini"), "[Dest]\nHistory0=/new\nHistory1=old1\nHistory7=old7\n[Config]\nMode=1\n");
  list.SaveToIni(ini, "DEST", true);
  EXPECT_EQ(dir.read("h.ini"), "[Config]\nMode=1\n\n[DEST]\nHistory0=/new\n");
}

TEST(HistoryList, AssignListTakesTheFirstMaxLenAsTheyAre) {
  THistoryList list;
  list.SetMaxLen(3);
  list.AssignList({"a", "A", "", "d"});
  EXPECT_EQ(list.Texts(), QStringList({"a", "A", ""}));
}
