// Folder tree and file list on QFileSystemModel. The tree's model is filtered to the root's
// subtree so that the root appears as the single top node, as a shell tree shows it.
#include "ui/ShellViews.h"

#include "shell/OptionalFeatures.h"
#include "shell/ShellFolders.h"
#include "ui/FileIcons.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>

namespace ui {

QString RootFolderPath(const QString& root) {
  QString path;
  if (root == QLatin1String(rfDesktop)) path = QString::fromStdU16String(util::ShellFolderPath(util::CSIDL_DESKTOP));
  else if (root == QLatin1String(rfPersonal)) path = QString::fromStdU16String(util::PersonalFolder());
  else if (root == QLatin1String(rfMyComputer)) path = QStringLiteral("/");
  else if (root == QLatin1String(rfNetwork)) path = QString::fromStdU16String(util::NetworkMountFolder());
  else path = root;
  if (path.isEmpty()) return {};
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Accepts the root folder, what lies below it and its ancestors (so that it can be reached).
class RootFilterModel : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetRootPath(const QString& rootPath, bool exists) {
    rootPath_ = rootPath;
    exists_ = exists;
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (!exists_) return false;
    if (rootPath_ == QLatin1String("/")) return true;
    auto* fs = static_cast<QFileSystemModel*>(sourceModel());
    const QString path = fs->filePath(fs->index(row, 0, parent));
    if (path == rootPath_ || path.startsWith(rootPath_ + u'/')) return true;
    return path == QLatin1String("/") || rootPath_.startsWith(path + u'/');
  }

 private:
  QString rootPath_;
  bool exists_ = false;
};

TShellTreeView::TShellTreeView(QWidget* parent) : QTreeView(parent) {
  setHeaderHidden(true);
  setIndentation(19);
  setRootIsDecorated(false);  // the single top node stands without a line or button
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  Rebuild();
}

void TShellTreeView::Rebuild() {
  QFileSystemModel* oldModel = model_;
  RootFilterModel* oldProxy = proxy_;
  QItemSelectionModel* oldSelection = selectionModel();

  model_ = new QFileSystemModel(this);
  UseNameOnlyIcons(model_);
  QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
  if (hidden_) filters |= QDir::Hidden | QDir::System;
  model_->setFilter(filters);
  model_->setReadOnly(true);
  proxy_ = new RootFilterModel(this);
  proxy_->setSourceModel(model_);
  proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
  proxy_->setDynamicSortFilter(true);
  proxy_->sort(0, Qt::AscendingOrder);
  setModel(proxy_);
  for (int column = 1; column < proxy_->columnCount(); ++column) hideColumn(column);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!settingRoot_) emit selectionChanged();
  });

  if (oldSelection) oldSelection->deleteLater();
  if (oldProxy) oldProxy->deleteLater();
  if (oldModel) oldModel->deleteLater();
}

void TShellTreeView::SetRoot(const QString& root) {
  // One change signal for the whole switch, also when the selection just vanishes.
  settingRoot_ = true;
  SetRootSilently(root);
  settingRoot_ = false;
  emit selectionChanged();
}

void TShellTreeView::SetRootSilently(const QString& root) {
  root_ = root;
  rootPath_ = RootFolderPath(root);
  const bool exists = !rootPath_.isEmpty() && QFileInfo(rootPath_).isDir();
  if (exists) model_->setRootPath(rootPath_);
  proxy_->SetRootPath(rootPath_, exists);
  if (!exists) {
    setRootIndex(QModelIndex());
    setCurrentIndex(QModelIndex());
    return;
  }
  const QModelIndex top = proxy_->mapFromSource(model_->index(rootPath_));
  setRootIndex(top.parent());
  expand(top);
  setCurrentIndex(top);
}

void TShellTreeView::WaitForRoot(int ms) {
  if (rootPath_.isEmpty() || !QFileInfo(rootPath_).isDir()) return;
  const QModelIndex root = model_->index(rootPath_);
  if (!model_->canFetchMore(root) && model_->rowCount(root) > 0) return;
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  const auto connection = connect(model_, &QFileSystemModel::directoryLoaded, &loop,
                                  [&](const QString& path) {
                                    if (path == rootPath_) loop.quit();
                                  });
  model_->fetchMore(root);
  loop.exec();
  disconnect(connection);
}

QString TShellTreeView::PathOf(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return model_->filePath(proxy_->mapToSource(index));
}

QString TShellTreeView::Path() const { return PathOf(currentIndex()); }

bool TShellTreeView::SetPath(const QString& path) {
  if (path.isEmpty() || rootPath_.isEmpty()) return false;
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (rootPath_ != QLatin1String("/") && clean != rootPath_ && !clean.startsWith(rootPath_ + u'/'))
    return false;
  if (!QFileInfo(clean).isDir()) return false;
  const QModelIndex source = model_->index(clean);
  if (!source.isValid()) return false;
  const QModelIndex index = proxy_->mapFromSource(source);
  if (!index.isValid()) return false;
  for (QModelIndex p = index.parent(); p.isValid() && p != rootIndex(); p = p.parent()) expand(p);
  setCurrentIndex(index);
  scrollTo(index);
  return true;
}

int TShellTreeView::Level(const QModelIndex& index) const {
  int level = 0;
  for (QModelIndex p = index.parent(); p.isValid() && p != rootIndex(); p = p.parent()) ++level;
  return level;
}

bool TShellTreeView::IsFileSystemFolder(const QModelIndex& index) const {
  const QString path = PathOf(index);
  return !path.isEmpty() && QFileInfo(path).isDir();
}

bool TShellTreeView::IsLink(const QModelIndex& index) const {
  const QString path = PathOf(index);
  return !path.isEmpty() && QFileInfo(path).isSymLink();
}

void TShellTreeView::SetShowHidden(bool show) {
  if (show == hidden_) return;
  hidden_ = show;
  QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
  if (hidden_) filters |= QDir::Hidden | QDir::System;
  model_->setFilter(filters);
}

void TShellTreeView::RefreshSelectedNode() {
  const QString path = Path();
  const QString root = root_;
  Rebuild();
  if (!root.isEmpty()) SetRoot(root);
  if (!path.isEmpty()) SetPath(path);
  emit refreshed();
}

TShellListView::TShellListView(QWidget* parent) : QTreeView(parent) {
  model_ = new QFileSystemModel(this);
  UseNameOnlyIcons(model_);
  model_->setFilter(QDir::Files | QDir::NoDotAndDotDot);
  model_->setReadOnly(false);  // renaming in place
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
  setRootIndex(model_->setRootPath(folder));
}

void TShellListView::SetShowHidden(bool show) {
  QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
  if (show) filters |= QDir::Hidden | QDir::System;
  model_->setFilter(filters);
}

}  // namespace ui
