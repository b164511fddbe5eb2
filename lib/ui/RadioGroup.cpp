// The radio group: a QGroupBox of auto-exclusive radio buttons on an evenly spaced grid.
#include "ui/RadioGroup.h"

#include <QGridLayout>
#include <QRadioButton>

#include <algorithm>

namespace ui {

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), layout_(new QGridLayout(this)) {
  // No side margins: the style's frame is margin enough, and narrow groups need the room.
  layout_->setContentsMargins(0, 2, 0, 2);
  layout_->setHorizontalSpacing(2);
  layout_->setVerticalSpacing(0);
}

void TRadioGroup::setItems(const QStringList& items) {
  setItemIndex(-1);
  qDeleteAll(buttons_);
  buttons_.clear();
  for (const QString& caption : items) {
    auto* button = new QRadioButton(caption, this);
    connect(button, &QRadioButton::toggled, this, &TRadioGroup::buttonToggled);
    buttons_.append(button);
  }
  relayout();
  updateTabStop();
}

QStringList TRadioGroup::items() const {
  QStringList result;
  for (const QRadioButton* button : buttons_) result << button->text();
  return result;
}

int TRadioGroup::itemIndex() const { return index_; }

void TRadioGroup::setItemIndex(int index) {
  index = std::min(index, count() - 1);
  if (index < 0) index = -1;
  if (index == index_) return;
  settingIndex_ = true;
  if (index_ >= 0) {
    // An auto-exclusive button cannot be unchecked while it is the checked one.
    QRadioButton* old = buttons_[index_];
    old->setAutoExclusive(false);
    old->setChecked(false);
    old->setAutoExclusive(true);
  }
  if (index >= 0) buttons_[index]->setChecked(true);
  settingIndex_ = false;
  index_ = index;
  updateTabStop();
  emit itemIndexChanged(index_);
}

void TRadioGroup::setColumns(int columns) {
  columns_ = std::max(1, columns);
  relayout();
}

void TRadioGroup::relayout() {
  for (QRadioButton* button : buttons_) layout_->removeWidget(button);
  for (int r = 0; r < layout_->rowCount(); ++r) layout_->setRowStretch(r, 0);
  for (int c = 0; c < layout_->columnCount(); ++c) layout_->setColumnStretch(c, 0);
  const int rows = std::max(1, (count() + columns_ - 1) / columns_);
  for (int i = 0; i < count(); ++i) layout_->addWidget(buttons_[i], i % rows, i / rows);
  // Equal stretch spreads the items evenly over the group, as the designed heights expect.
  for (int r = 0; r < rows; ++r) layout_->setRowStretch(r, 1);
  for (int c = 0; c < columns_; ++c) layout_->setColumnStretch(c, 1);
}

void TRadioGroup::updateTabStop() {
  const int stop = index_ >= 0 ? index_ : 0;
  for (int i = 0; i < count(); ++i) buttons_[i]->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::buttonToggled(bool checked) {
  if (!checked || settingIndex_) return;
  const int index = static_cast<int>(buttons_.indexOf(qobject_cast<QRadioButton*>(sender())));
  if (index < 0 || index == index_) return;
  index_ = index;
  updateTabStop();
  emit itemIndexChanged(index_);
  emit clicked();
}

}  // namespace ui
