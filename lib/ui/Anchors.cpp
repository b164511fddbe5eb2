// Anchors for absolutely placed controls.
#include "ui/Anchors.h"

#include <QEvent>
#include <QWidget>

namespace ui {

// Parenting to the container ties this object's lifetime to the container, and the event filter
// makes each resize of the container call apply().
TAnchors::TAnchors(QWidget* container) : QObject(container), container_(container) {
  container->installEventFilter(this);
}

void TAnchors::measure(Entry& entry) const {
  const QRect g = entry.control->geometry();
  entry.left = g.x();
  entry.top = g.y();
  // Right and bottom are measured from the control's far edge to the container's far edge: a
  // container 400 wide holding a control at x 10, width 100, gives right 290.
  entry.right = container_->width() - (g.x() + g.width());
  entry.bottom = container_->height() - (g.y() + g.height());
}

// A control added again keeps its single entry; only its anchors change and its distances are
// measured anew.
void TAnchors::add(QWidget* control, unsigned anchors) {
  for (Entry& entry : entries_) {
    if (entry.control == control) {
      entry.anchors = anchors;
      measure(entry);
      return;
    }
  }
  Entry entry{control, anchors, 0, 0, 0, 0};
  measure(entry);
  entries_.push_back(entry);
}

void TAnchors::remember(QWidget* control) {
  for (Entry& entry : entries_)
    if (entry.control == control) measure(entry);
}

void TAnchors::apply() {
  const int width = container_->width();
  const int height = container_->height();
  for (const Entry& e : entries_) {
    if (!e.control) continue;
    QRect g = e.control->geometry();
    int x = g.x(), w = g.width();
    // With the container grown to 500 wide, left 10 and right 290: both anchors give width 200;
    // akRight alone gives x 500 - 290 - 100 = 110. A set with neither left nor right acts like
    // akLeft.
    if ((e.anchors & akLeft) && (e.anchors & akRight)) {
      x = e.left;
      w = width - e.left - e.right;
    } else if (e.anchors & akRight) {
      x = width - e.right - w;
    } else {
      x = e.left;
    }
    int y = g.y(), h = g.height();
    if ((e.anchors & akTop) && (e.anchors & akBottom)) {
      y = e.top;
      h = height - e.top - e.bottom;
    } else if (e.anchors & akBottom) {
      y = height - e.bottom - h;
    } else {
      y = e.top;
    }
    // A container shrunk below the kept distances would give a negative size, so it is clamped to
    // zero.
    e.control->setGeometry(x, y, qMax(0, w), qMax(0, h));
  }
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
  // The base filter's result is returned, so the resize still reaches the container after the
  // controls are placed.
  if (watched == container_ && event->type() == QEvent::Resize) apply();
  return QObject::eventFilter(watched, event);
}

}  // namespace ui
