// File list on QFileSystemModel (see ShellListView.h).
#include "ui/ShellListView.h"

#include "ui/NameOnlyIconProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStandardItemModel>

namespace ui {

TShellListView::TShellListView(QWidget* parent) : QTreeView(parent) {
  model_ = new QFileSystemModel(this);
  UseNameOnlyIcons(model_);
  // Only files are listed, so folders appear only in the tree, and the . and .. entries are
  // dropped; SetShowHidden rebuilds this same filter.
  model_->setFilter(QDir::Files | QDir::NoDotAndDotDot);
  model_->setReadOnly(false);  // renaming in place
  // Four columns, as many as QFileSystemModel has, shown with no rows while there is no folder.
  empty_ = new QStandardItemModel(0, 4, this);
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  header()->setStretchLastSection(false);
  // Starts on the empty model, so the list shows nothing until a directory is given.
  ShowFolder(QString());
}

void TShellListView::ShowFolder(const QString& folder) {
  folder_ = folder;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    if (model() != empty_) setModel(empty_);
    return;
  }
  if (model() != model_) {
    setModel(model_);
    sortByColumn(0, Qt::AscendingOrder);
  }
  // setRootPath returns the folder's index; used as the root index, it limits the rows to that
  // folder's files.
  setRootIndex(model_->setRootPath(folder));
}

void TShellListView::SetShowHidden(bool show) {
  QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
  if (show) filters |= QDir::Hidden | QDir::System;
  model_->setFilter(filters);
}

}  // namespace ui
