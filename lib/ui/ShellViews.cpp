// Folder tree on a folder model of its own, file list on QFileSystemModel.
#include "ui/ShellViews.h"

#include "shell/OptionalFeatures.h"
#include "shell/ShellFolders.h"
#include "ui/FileIcons.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <algorithm>
#include <memory>
#include <vector>

namespace ui {

// Standard names map to folders through the util calls, and anything else is taken as a path; the
// result is absolute and cleaned, so "/home/u/./docs/" becomes "/home/u/docs", and an empty
// mapping gives an empty result.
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

// The folder tree's model: the root folder as the single top node, each folder's subfolders
// listed when it is first opened, sorted by name without regard to case. Refresh re-reads one
// folder and inserts or removes only the rows that changed, so that expanded folders, the
// selection and the scroll position survive.
class FolderTreeModel : public QAbstractItemModel {
 public:
  explicit FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

  /// Shows `path` as the top node; an empty path shows nothing.
  void SetRoot(const QString& path) {
    // Every index holds a raw Node pointer, so the old tree is freed only inside the reset, after
    // views have been told to drop their indexes.
    beginResetModel();
    top_.reset();
    if (!path.isEmpty()) {
      top_ = std::make_unique<Node>();
      top_->path = path;
      // The name of "/" would be empty, so the root shows its path instead; "/home/u/docs" shows
      // as "docs".
      top_->name = path == QLatin1String("/") ? path : QFileInfo(path).fileName();
    }
    endResetModel();
  }

  // The top node is always row 0 of the invisible root, and each index carries its Node as the
  // internal pointer that NodeOf reads back.
  QModelIndex TopIndex() const { return top_ ? createIndex(0, 0, top_.get()) : QModelIndex(); }

  QString PathOf(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    return node ? node->path : QString();
  }

  /// The child of `parent` named `name` (listing `parent` first); invalid when there is none.
  QModelIndex Child(const QModelIndex& parent, const QString& name) {
    Node* node = NodeOf(parent);
    if (!node) return {};
    // Lists the parent if it is not listed yet, which can insert rows during the lookup; names are
    // then matched exactly, with case.
    List(node);
    for (const auto& child : node->children)
      if (child->name == name) return createIndex(child->row, 0, child.get());
    return {};
  }

  void SetShowHidden(bool show) {
    // An unchanged setting skips re-reading every listed folder.
    if (show == hidden_) return;
    hidden_ = show;
    if (top_) RefreshTree(top_.get());
  }

  /// Reads the folder of `index` again.
  void Refresh(const QModelIndex& index) {
    // Unlisted folders are skipped; they are read in full when first opened.
    if (Node* node = NodeOf(index); node && node->listed) Update(node);
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (column != 0 || row < 0) return {};
    // The invisible root has at most one child, the top node.
    if (!parent.isValid()) return row == 0 && top_ ? TopIndex() : QModelIndex();
    const Node* node = NodeOf(parent);
    // An unlisted node has no children yet, so it gives no rows until it is fetched.
    if (!node || row >= static_cast<int>(node->children.size())) return {};
    return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
  }

  QModelIndex parent(const QModelIndex& child) const override {
    const Node* node = NodeOf(child);
    if (!node || !node->parent) return {};
    // Relies on the parent's row being current, which Renumber keeps up after every change.
    return createIndex(node->parent->row, 0, node->parent);
  }

  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid()) return top_ ? 1 : 0;
    if (parent.column() != 0) return 0;
    const Node* node = NodeOf(parent);
    return node ? static_cast<int>(node->children.size()) : 0;
  }

  int columnCount(const QModelIndex&) const override { return 1; }

  bool hasChildren(const QModelIndex& parent) const override {
    if (!parent.isValid()) return top_ != nullptr;
    const Node* node = NodeOf(parent);
    // Not listed yet: offer to open it, as the listing is what tells.
    return node && (!node->listed || !node->children.empty());
  }

  bool canFetchMore(const QModelIndex& parent) const override {
    const Node* node = NodeOf(parent);
    // An invalid index has no node, so the invisible root is never fetched; the top node comes
    // from SetRoot.
    return node && !node->listed;
  }

  void fetchMore(const QModelIndex& parent) override {
    if (Node* node = NodeOf(parent)) List(node);
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const Node* node = NodeOf(index);
    if (!node) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return node->name;
    if (role == Qt::DecorationRole)
      return icons_.icon(node->parent ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::Drive);
    return {};
  }

 private:
  // A folder in the tree: it owns its subfolders, points back to its parent, keeps its own row in
  // the parent's list, and listed marks that its subfolders have been read.
  struct Node {
    QString name;
    QString path;
    Node* parent = nullptr;
    int row = 0;
    bool listed = false;
    std::vector<std::unique_ptr<Node>> children;
  };

  static Node* NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
  }
  QModelIndex IndexOf(Node* node) const {
    return node->parent ? createIndex(node->row, 0, node) : TopIndex();
  }

  static bool Before(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    // Case-insensitive order with ties broken by case gives a strict order, so binary_search and
    // the merge in Update work: "apple", "Banana", "banana".
    return c != 0 ? c < 0 : a < b;
  }

  // The subfolder names of a folder, sorted; links to folders count as folders.
  QStringList SubfolderNames(const QString& path) const {
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (hidden_) filters |= QDir::Hidden | QDir::System;
    // Read unsorted and then sorted with Before, the same order that Update searches and merges
    // by.
    QStringList names = QDir(path).entryList(filters, QDir::Unsorted);
    std::sort(names.begin(), names.end(), Before);
    return names;
  }

  std::unique_ptr<Node> MakeChild(Node* parent, const QString& name) const {
    auto child = std::make_unique<Node>();
    child->name = name;
    // Avoids a double slash under "/": "/" and "usr" give "/usr", while "/home" and "u" give
    // "/home/u".
    child->path = parent->path.endsWith(u'/') ? parent->path + name : parent->path + u'/' + name;
    child->parent = parent;
    return child;
  }

  static void Renumber(Node* node) {
    for (size_t i = 0; i < node->children.size(); ++i) node->children[i]->row = static_cast<int>(i);
  }

  void List(Node* node) {
    if (node->listed) return;
    // Marked before reading, so an empty or unreadable folder is not read again on every fetch.
    node->listed = true;
    const QStringList names = SubfolderNames(node->path);
    if (names.isEmpty()) return;
    // Three names insert rows 0 to 2 in one step; the empty case returns above, since a range
    // whose last row is below its first is not allowed.
    beginInsertRows(IndexOf(node), 0, static_cast<int>(names.size()) - 1);
    for (const QString& name : names) node->children.push_back(MakeChild(node, name));
    Renumber(node);
    endInsertRows();
  }

  // Brings a listed folder's rows in line with the folder: removes the rows of vanished
  // subfolders and inserts the new ones in order; rows that stay keep their subtrees.
  void Update(Node* node) {
    const QStringList names = SubfolderNames(node->path);
    const QModelIndex parent = IndexOf(node);
    // Walks from the end, so removing a row does not shift the rows still to be checked.
    for (int row = static_cast<int>(node->children.size()) - 1; row >= 0; --row) {
      const QString& name = node->children[static_cast<size_t>(row)]->name;
      if (std::binary_search(names.begin(), names.end(), name, Before)) continue;
      beginRemoveRows(parent, row, row);
      node->children.erase(node->children.begin() + row);
      // Rows are renumbered before endRemoveRows, so parent() gives the right rows once views
      // react.
      Renumber(node);
      endRemoveRows();
    }
    size_t at = 0;
    for (const QString& name : names) {
      while (at < node->children.size() && Before(node->children[at]->name, name)) ++at;
      if (at < node->children.size() && node->children[at]->name == name) {
        ++at;
        continue;
      }
      const int row = static_cast<int>(at);
      beginInsertRows(parent, row, row);
      // The new child is unlisted; its subfolders are read when it is opened.
      node->children.insert(node->children.begin() + row, MakeChild(node, name));
      Renumber(node);
      endInsertRows();
      ++at;
    }
  }

  void RefreshTree(Node* node) {
    // An unlisted folder has no rows to update or descend into.
    if (!node->listed) return;
    Update(node);
    // Recurses after Update, so removed subtrees are not visited, and new children, being
    // unlisted, stop at once.
    for (const auto& child : node->children) RefreshTree(child.get());
  }

  std::unique_ptr<Node> top_;
  bool hidden_ = false;
  QFileIconProvider icons_;
};

TShellTreeView::TShellTreeView(QWidget* parent) : QTreeView(parent) {
  setHeaderHidden(true);
  setIndentation(19);
  setRootIsDecorated(false);  // the single top node stands without a line or button
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  model_ = new FolderTreeModel(this);
  setModel(model_);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    // selectionChanged follows the current index; settingRoot_ holds it back while SetRoot works.
    if (!settingRoot_) emit selectionChanged();
  });
}

void TShellTreeView::SetRoot(const QString& root) {
  // One change signal for the whole switch, also when the selection just vanishes.
  settingRoot_ = true;
  SetRootSilently(root);
  settingRoot_ = false;
  // Emitted even when the current index ends up the same as before.
  emit selectionChanged();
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
  // Expanding the top node makes the view fetch it, so its subfolders are listed at once.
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
    // Under the root "/", every absolute path lies below it, so "/usr/lib" gives rest "usr/lib".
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
    // Child lists each folder on the way, so folders never opened in the view are reached.
    index = model_->Child(index, name);
    if (!index.isValid()) return false;  // e.g. a hidden folder while hidden ones are not shown
  }
  if (!index.isValid()) return false;
  // Expands every ancestor so that the selected row is visible before scrolling to it.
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

TShellListView::TShellListView(QWidget* parent) : QTreeView(parent) {
  model_ = new QFileSystemModel(this);
  UseNameOnlyIcons(model_);
  // Only files are listed, so folders appear only in the tree; SetShowHidden rebuilds this filter.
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
  // Starts on the empty model, so nothing shows until a directory is given.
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
    // Re-sorts by name after switching back from the empty model.
    sortByColumn(0, Qt::AscendingOrder);
  }
  // setRootPath returns the folder's index; used as the root index, it limits the rows to that
  // folder's files.
  setRootIndex(model_->setRootPath(folder));
}

void TShellListView::SetShowHidden(bool show) {
  QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
  if (show) filters |= QDir::Hidden | QDir::System;
  // Hidden and system entries are added to the constructor's filter when they are to be shown.
  model_->setFilter(filters);
}

}  // namespace ui
