// The radio group's item index, its signals and its single tab stop.
#include "ui/RadioGroup.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QStringList ThreeItems() { return {u"one"_qs, u"two"_qs, u"three"_qs}; }

TEST(RadioGroup, IndexBelowZeroSelectsNoneAndAboveTheLastSelectsTheLast) {
  ui::TRadioGroup group(u"Group"_qs);
  EXPECT_EQ(group.itemIndex(), -1);
  // With no items there is nothing to clamp to, so any index leaves the selection at -1.
  group.setItemIndex(0);  // no items yet
  EXPECT_EQ(group.itemIndex(), -1);

  group.setItems(ThreeItems());
  EXPECT_EQ(group.count(), 3);
  EXPECT_EQ(group.items(), ThreeItems());
  EXPECT_EQ(group.itemIndex(), -1);

  // Each case sets an index and expects the clamped result for three items: 7 and 3 become 2, the
  // last index, and any negative value such as -1 or -5 clears the selection to -1. The cases run
  // in order on one group, so each also checks moving away from the previous selection.
  struct Case {
    int set, expected;
  } cases[] = {{1, 1}, {7, 2}, {-1, -1}, {0, 0}, {-5, -1}, {2, 2}, {3, 2}};
  for (const Case& c : cases) {
    group.setItemIndex(c.set);
    EXPECT_EQ(group.itemIndex(), c.expected) << "set " << c.set;
    // Exactly one button is checked, the expected one, or none at all when the expected index is
    // -1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(group.button(i)->isChecked(), i == c.expected) << "set " << c.set;
  }

  // Replacing the items drops the selection, even though index 2 was selected before.
  group.setItems({u"a"_qs});
  EXPECT_EQ(group.itemIndex(), -1);
}

TEST(RadioGroup, ClickedOnlyForTheUsersChangesIndexChangedForAll) {
  ui::TRadioGroup group(u"Group"_qs);
  group.setItems(ThreeItems());
  group.resize(120, 100);
  group.show();
  QSignalSpy clicked(&group, &ui::TRadioGroup::clicked);
  QSignalSpy changed(&group, &ui::TRadioGroup::itemIndexChanged);

  // A change made from code emits itemIndexChanged with the new index but not clicked.
  group.setItemIndex(1);
  EXPECT_EQ(clicked.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);

  // takeFirst above emptied the spy, so the single recorded change here is the click's own,
  // alongside one clicked signal.
  QTest::mouseClick(group.button(2), Qt::LeftButton);
  EXPECT_EQ(group.itemIndex(), 2);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(changed.count(), 1);

  // Clicking the checked button again emits nothing more.
  QTest::mouseClick(group.button(2), Qt::LeftButton);  // already selected: no change
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(group.itemIndex(), 2);

  group.setItemIndex(2);  // unchanged: no signal
  EXPECT_EQ(changed.count(), 1);
}

TEST(RadioGroup, OnlyTheSelectedItemIsATabStop) {
  ui::TRadioGroup group(u"Group"_qs);
  group.setItems(ThreeItems());
  // Collects the indices of buttons whose focus policy includes Qt::TabFocus.
  auto tabStops = [&] {
    QList<int> stops;
    for (int i = 0; i < group.count(); ++i)
      if (group.button(i)->focusPolicy() & Qt::TabFocus) stops << i;
    return stops;
  };
  EXPECT_EQ(tabStops(), QList<int>{0});  // none selected: the first item
  group.setItemIndex(2);
  EXPECT_EQ(tabStops(), QList<int>{2});
  // click() counts as a user change, so the tab stop moves with it.
  group.button(1)->click();
  EXPECT_EQ(tabStops(), QList<int>{1});
}

TEST(RadioGroup, ArrowKeysMoveTheSelectionAsAUserChange) {
  ui::TRadioGroup group(u"Group"_qs);
  group.setItems(ThreeItems());
  group.setItemIndex(0);
  group.resize(120, 100);
  group.show();
  group.activateWindow();
  // Key events need an active window, so the test stops here rather than sending keys nowhere.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&group));
  group.button(0)->setFocus();
  QSignalSpy clicked(&group, &ui::TRadioGroup::clicked);
  // Down from button 0 selects button 1, moves the focus there and counts as a click.
  QTest::keyClick(group.button(0), Qt::Key_Down);
  EXPECT_EQ(group.itemIndex(), 1);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_TRUE(group.button(1)->hasFocus());
}

TEST(RadioGroup, ColumnsAreFilledFromTheTopFirst) {
  ui::TRadioGroup group(u"Group"_qs);
  group.setItems({u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs});
  group.setColumns(2);
  group.resize(200, 100);
  group.show();
  QApplication::processEvents();
  const auto pos = [&](int i) { return group.button(i)->geometry().topLeft(); };
  // With four items in two columns, 0 and 1 share a column with 1 below, 2 starts the second
  // column level with 0, and 3 sits level with 1.
  EXPECT_EQ(pos(0).x(), pos(1).x());
  EXPECT_LT(pos(0).y(), pos(1).y());
  EXPECT_LT(pos(1).x(), pos(2).x());
  EXPECT_EQ(pos(0).y(), pos(2).y());
  EXPECT_EQ(pos(1).y(), pos(3).y());
}

}  // namespace
