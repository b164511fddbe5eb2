// A captioned group of radio buttons with one item index: -1 when no item is selected, and
// an index above the last item selects the last. Like a single control, it takes one tab
// stop: Tab enters at the selected item, the arrow keys move between the items.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QGridLayout;
class QRadioButton;

namespace ui {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(const QString& caption = {}, QWidget* parent = nullptr);

  /// Replaces the items; afterwards none is selected.
  void setItems(const QStringList& items);
  QStringList items() const;
  int count() const { return static_cast<int>(buttons_.size()); }

  /// The selected item, -1 when none.
  int itemIndex() const;
  /// Selects an item: below 0 selects none, above the last item selects the last.
  void setItemIndex(int index);

  /// Items are laid out in this many columns, filling each column from the top first.
  void setColumns(int columns);
  int columns() const { return columns_; }

  /// The radio button of an item (for tests and focus).
  QRadioButton* button(int index) const { return buttons_.value(index); }

 signals:
  /// The user selected another item (by mouse or keyboard).
  void clicked();
  /// The selection changed, by the user or by setItemIndex.
  void itemIndexChanged(int index);

 private:
  void relayout();
  void updateTabStop();
  void buttonToggled(bool checked);

  QGridLayout* layout_;
  QList<QRadioButton*> buttons_;
  int columns_ = 1;
  int index_ = -1;
  bool settingIndex_ = false;
};

}  // namespace ui
