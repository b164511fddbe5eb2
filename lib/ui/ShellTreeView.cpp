// Folder tree on a folder model of its own (see ShellTreeView.h).
#include "ui/ShellTreeView.h"

#include "shell/OptionalFeatures.h"
#include "shell/ShellFolders.h"
#include "ui/FolderTreeModel.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>

namespace ui {

// Standard names map to their folders through the util calls, and anything else is taken as a
// path; the result is absolute and cleaned, so "/home/u/./docs/" becomes "/home/u/docs".
QString RootFolderPath(const QString& root) {
  QString path;
  if (root == QLatin1String(rfDesktop))
    path = QString::fromStdU16String(util::ShellFolderPath(util::CSIDL_DESKTOP));
  else if (root == QLatin1String(rfPersonal))
    path = QString::fromStdU16String(util::PersonalFolder());
  else if (root == QLatin1String(rfMyComputer))
    path = QStringLiteral("/");
  else if (root == QLatin1String(rfNetwork))
    path = QString::fromStdU16String(util::NetworkMountFolder());
  else
    path = root;
  // An empty root, or a standard folder for which the util call returns empty, gives an empty
  // result, which callers treat as having no folder.
  if (path.isEmpty()) return {};
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

TShellTreeView::TShellTreeView(QWidget* parent) : QTreeView(parent) {
  setHeaderHidden(true);
  setIndentation(19);
  setRootIsDecorated(false);  // the single top node stands without a line or button
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  model_ = new FolderTreeModel(this);
  setModel(model_);
  // folderChanged follows the current index, not the selection; settingRoot_ holds it back while
  // SetRoot works.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!settingRoot_) emit folderChanged();
  });
}

void TShellTreeView::SetRoot(const QString& root) {
  // One change signal for the whole switch, also when the selection just vanishes.
  settingRoot_ = true;
  SetRootSilently(root);
  settingRoot_ = false;
  // Emitted even when the current index ends up the same as before.
  emit folderChanged();
}

void TShellTreeView::SetRootSilently(const QString& root) {
  root_ = root;
  rootPath_ = RootFolderPath(root);
  const bool exists = !rootPath_.isEmpty() && QFileInfo(rootPath_).isDir();
  model_->SetRoot(exists ? rootPath_ : QString());
  if (!exists) {
    setCurrentIndex(QModelIndex());
    return;
  }
  const QModelIndex top = model_->TopIndex();
  // Expanding the top node makes the view fetch it, so its subfolders are listed right away.
  expand(top);
  setCurrentIndex(top);
}

void TShellTreeView::WaitForRoot(int /*ms*/) {
  // The root's folders are read when it is opened; nothing arrives later.
  const QModelIndex top = model_->TopIndex();
  // The wait time is not used: one direct fetch lists the top node if it is not listed yet.
  if (top.isValid() && model_->canFetchMore(top)) model_->fetchMore(top);
}

QString TShellTreeView::PathOf(const QModelIndex& index) const { return model_->PathOf(index); }

QString TShellTreeView::Path() const { return PathOf(currentIndex()); }

bool TShellTreeView::SetPath(const QString& path) {
  if (path.isEmpty() || rootPath_.isEmpty()) return false;
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString rest;
  if (clean == rootPath_) {
  } else if (rootPath_ == QLatin1String("/") && clean.startsWith(u'/')) {
    // Under the root "/", any absolute path lies below it, so "/usr/lib" gives rest "usr/lib".
    rest = clean.mid(1);
  } else if (clean.startsWith(rootPath_ + u'/')) {
    // Root "/home/u" and path "/home/u/docs/a" give rest "docs/a"; the added slash keeps
    // "/home/user" from matching.
    rest = clean.mid(rootPath_.size() + 1);
  } else {
    return false;
  }
  if (!QFileInfo(clean).isDir()) return false;
  QModelIndex index = model_->TopIndex();
  for (const QString& name : rest.split(u'/', Qt::SkipEmptyParts)) {
    // Child lists each folder on the way, so the walk reaches folders that were never opened in
    // the view.
    index = model_->Child(index, name);
    if (!index.isValid()) return false;  // e.g. a hidden folder while hidden ones are not shown
  }
  if (!index.isValid()) return false;
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) expand(p);
  setCurrentIndex(index);
  scrollTo(index);
  return true;
}

int TShellTreeView::Level(const QModelIndex& index) const {
  int level = 0;
  // rootIndex stays invalid here, so the count stops at the top node: the top gives 0, and its
  // subfolders give 1.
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
  hidden_ = show;
  model_->SetShowHidden(show);
}

void TShellTreeView::RefreshSelectedNode() {
  const QModelIndex selected = currentIndex();
  if (selected.isValid()) {
    // A folder that is gone is dropped by reading its parent again.
    const bool gone = !QFileInfo(PathOf(selected)).isDir() && selected.parent().isValid();
    model_->Refresh(gone ? selected.parent() : selected);
  }
  emit refreshed();
}

}  // namespace ui
