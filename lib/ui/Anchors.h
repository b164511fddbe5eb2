// Anchors for absolutely placed controls: each control keeps its distances to the edges of
// its container that it is anchored to. Anchored to both left and right (or top and bottom)
// it stretches; anchored only to the right (or bottom) it moves with that edge.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <vector>

class QWidget;

namespace ui {

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TAnchors : public QObject {
 public:
  /// Reapplies the anchors whenever `container` is resized, before the container's own
  /// resize handling runs.
  explicit TAnchors(QWidget* container);

  /// Anchors a child of the container to the edges in `anchors` (a set of TAnchor),
  /// remembering its distances to them as the control and the container stand now.
  void add(QWidget* control, unsigned anchors);
  /// Remembers a control's distances again, after code has moved or resized it.
  void remember(QWidget* control);
  /// Places every anchored control for the container's current size.
  void apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> control;  // a destroyed control is skipped
    unsigned anchors;
    int left, top, right, bottom;  // distances to the container's edges
  };
  void measure(Entry& entry) const;

  QWidget* container_;
  std::vector<Entry> entries_;
};

}  // namespace ui
