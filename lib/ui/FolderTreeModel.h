// The directory chooser's folder tree model (used by TShellTreeView only).
#pragma once

#include <QAbstractItemModel>
#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

// The folder tree's model: the root folder as the single top node, each folder's subfolders
// listed when it is first opened, sorted by name without regard to case. Only folders are
// listed (no device files, sockets or pipes), and a folder not opened yet offers to open only
// when it has a subfolder. Refresh re-reads one
// folder and inserts or removes only the rows that changed, so that expanded folders, the
// selection and the scroll position survive.
class FolderTreeModel : public QAbstractItemModel {
 public:
  explicit FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

  /// Shows `path` as the top node; an empty path shows nothing.
  void SetRoot(const QString& path) {
    beginResetModel();
    top_.reset();
    if (!path.isEmpty()) {
      top_ = std::make_unique<Node>();
      top_->path = path;
      top_->name = path == QLatin1String("/") ? path : QFileInfo(path).fileName();
    }
    endResetModel();
  }

  QModelIndex TopIndex() const { return top_ ? createIndex(0, 0, top_.get()) : QModelIndex(); }

  QString PathOf(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    return node ? node->path : QString();
  }

  /// The child of `parent` named `name` (listing `parent` first); invalid when there is none.
  QModelIndex Child(const QModelIndex& parent, const QString& name) {
    Node* node = NodeOf(parent);
    if (!node) return {};
    List(node);
    for (const auto& child : node->children)
      if (child->name == name) return createIndex(child->row, 0, child.get());
    return {};
  }

  void SetShowHidden(bool show) {
    if (show == hidden_) return;
    hidden_ = show;
    if (top_) RefreshTree(top_.get());
  }

  /// Reads the folder of `index` again.
  void Refresh(const QModelIndex& index) {
    Node* node = NodeOf(index);
    if (!node) return;
    node->hasSubfolders.reset();
    if (node->listed) Update(node);
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row == 0 && top_ ? TopIndex() : QModelIndex();
    const Node* node = NodeOf(parent);
    if (!node || row >= static_cast<int>(node->children.size())) return {};
    return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
  }

  QModelIndex parent(const QModelIndex& child) const override {
    const Node* node = NodeOf(child);
    if (!node || !node->parent) return {};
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
    if (!node) return false;
    if (node->listed) return !node->children.empty();
    // Not listed yet: a look for one subfolder tells, without listing them all.
    if (!node->hasSubfolders) node->hasSubfolders = HasSubfolder(node->path);
    return *node->hasSubfolders;
  }

  bool canFetchMore(const QModelIndex& parent) const override {
    const Node* node = NodeOf(parent);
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
  struct Node {
    QString name;
    QString path;
    Node* parent = nullptr;
    int row = 0;
    bool listed = false;
    mutable std::optional<bool> hasSubfolders;  // known before the listing, once asked
    std::vector<std::unique_ptr<Node>> children;
  };

  static Node* NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
  }
  QModelIndex IndexOf(Node* node) const { return node->parent ? createIndex(node->row, 0, node) : TopIndex(); }

  static bool Before(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  }

  // Folders only: "System" would add device files, sockets and pipes (/dev/tty*) to the
  // listing, and hidden folders need only "Hidden". Links to folders count as folders.
  QDir::Filters FolderFilters() const {
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (hidden_) filters |= QDir::Hidden;
    return filters;
  }

  // The subfolder names of a folder, sorted.
  QStringList SubfolderNames(const QString& path) const {
    QStringList names;
    for (const QFileInfo& entry : QDir(path).entryInfoList(FolderFilters(), QDir::Unsorted))
      if (entry.isDir()) names << entry.fileName();
    std::sort(names.begin(), names.end(), Before);
    return names;
  }

  bool HasSubfolder(const QString& path) const {
    QDirIterator entries(path, FolderFilters());
    while (entries.hasNext()) {
      entries.next();
      if (entries.fileInfo().isDir()) return true;
    }
    return false;
  }

  std::unique_ptr<Node> MakeChild(Node* parent, const QString& name) const {
    auto child = std::make_unique<Node>();
    child->name = name;
    child->path = parent->path.endsWith(u'/') ? parent->path + name : parent->path + u'/' + name;
    child->parent = parent;
    return child;
  }

  static void Renumber(Node* node) {
    for (size_t i = 0; i < node->children.size(); ++i) node->children[i]->row = static_cast<int>(i);
  }

  void List(Node* node) {
    if (node->listed) return;
    node->listed = true;
    const QStringList names = SubfolderNames(node->path);
    if (names.isEmpty()) return;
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
    for (int row = static_cast<int>(node->children.size()) - 1; row >= 0; --row) {
      const QString& name = node->children[static_cast<size_t>(row)]->name;
      if (std::binary_search(names.begin(), names.end(), name, Before)) continue;
      beginRemoveRows(parent, row, row);
      node->children.erase(node->children.begin() + row);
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
      node->children.insert(node->children.begin() + row, MakeChild(node, name));
      Renumber(node);
      endInsertRows();
      ++at;
    }
  }

  void RefreshTree(Node* node) {
    node->hasSubfolders.reset();  // hidden ones may count now, or no longer
    if (!node->listed) return;
    Update(node);
    for (const auto& child : node->children) RefreshTree(child.get());
  }

  std::unique_ptr<Node> top_;
  bool hidden_ = false;
  QFileIconProvider icons_;
};

}  // namespace ui
