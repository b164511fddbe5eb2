// Anchored controls keep their distances to the anchored edges when the container resizes.
#include "ui/Anchors.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The container grows by 60 by 40. An edge anchored on one side only moves the control, for
// example "right" takes x from 20 to 80. Anchors on both sides stretch it, for example "left
// right" takes the width from 50 to 110.
TEST(Anchors, EachCombinationMovesOrStretchesWithItsEdges) {
  // Container 200 x 100, control at (20, 10) of 50 x 30: right distance 130, bottom 60.
  struct Case {
    const char* name;
    unsigned anchors;
    QRect after;  // once the container is 260 x 140
  } cases[] = {
      {"left top", ui::akLeft | ui::akTop, {20, 10, 50, 30}},
      {"right", ui::akTop | ui::akRight, {80, 10, 50, 30}},
      {"left right", ui::akLeft | ui::akTop | ui::akRight, {20, 10, 110, 30}},
      {"bottom", ui::akLeft | ui::akBottom, {20, 50, 50, 30}},
      {"top bottom", ui::akLeft | ui::akTop | ui::akBottom, {20, 10, 50, 70}},
      {"all", ui::akLeft | ui::akTop | ui::akRight | ui::akBottom, {20, 10, 110, 70}},
      {"right bottom", ui::akRight | ui::akBottom, {80, 50, 50, 30}},
  };
  for (const Case& c : cases) {
    QWidget container;
    container.resize(200, 100);
    auto* control = new QWidget(&container);
    control->setGeometry(20, 10, 50, 30);
    // The anchors are made after the control is placed, so the expected distances come from its
    // starting geometry.
    ui::TAnchors anchors(&container);
    anchors.add(control, c.anchors);
    container.show();
    container.resize(260, 140);
    EXPECT_EQ(control->geometry(), c.after) << c.name;
    // Shrinking back must restore the first geometry, so distances are kept rather than
    // accumulated.
    container.resize(200, 100);
    EXPECT_EQ(control->geometry(), QRect(20, 10, 50, 30)) << c.name << " back";
  }
}

TEST(Anchors, RememberTakesOverAPlaceSetByCodeAndDestroyedControlsAreSkipped) {
  QWidget container;
  container.resize(200, 100);
  auto* control = new QWidget(&container);
  control->setGeometry(20, 10, 50, 30);
  auto* gone = new QWidget(&container);
  ui::TAnchors anchors(&container);
  anchors.add(control, ui::akRight | ui::akBottom);
  anchors.add(gone, ui::akRight);
  // The deleted control stays registered, and the later resizes must pass over it.
  delete gone;
  container.show();

  control->move(100, 60);  // right distance 50, bottom distance 10
  // After the move, the distances are 200-100-50=50 on the right and 100-60-30=10 at the bottom.
  // At 300x150 that gives x 300-50-50=200 and y 150-10-30=110.
  anchors.remember(control);
  container.resize(300, 150);
  EXPECT_EQ(control->geometry(), QRect(200, 110, 50, 30));
}

}  // namespace
