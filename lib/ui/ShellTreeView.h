// The folder tree of the directory chooser: one root folder (a standard root or any
// directory) as its single top node, over a folder model of its own that lists each folder
// when it is first opened and re-reads one folder on request.
#pragma once

#include <QString>
#include <QTreeView>

namespace ui {

/// Standard roots of the tree.
inline constexpr const char* rfDesktop = "rfDesktop";
inline constexpr const char* rfPersonal = "rfPersonal";
inline constexpr const char* rfMyComputer = "rfMyComputer";
inline constexpr const char* rfNetwork = "rfNetwork";

/// The folder a root name stands for (a standard name or a path); empty when it has none.
QString RootFolderPath(const QString& root);

class FolderTreeModel;

class TShellTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit TShellTreeView(QWidget* parent = nullptr);

  /// Sets the root, a standard root name or a directory path, and selects its top node.
  /// A root whose folder does not exist shows an empty tree.
  void SetRoot(const QString& root);
  QString Root() const { return root_; }
  /// The folder of the root; empty when the root has none.
  QString RootPath() const { return rootPath_; }
  /// Lets pending events run until the root folder is listed, at most `ms` milliseconds
  /// (folders are listed as they are opened, so the root is listed once it is set).
  void WaitForRoot(int ms);

  /// The path of the selected folder; empty when nothing is selected.
  QString Path() const;
  /// Expands the tree down to the folder and selects it; false when it cannot be shown
  /// below the root.
  bool SetPath(const QString& path);
  /// The selected node (invalid when none), its level (0 for the top node) and its path.
  QModelIndex Selected() const { return currentIndex(); }
  int Level(const QModelIndex& index) const;
  QString PathOf(const QModelIndex& index) const;
  /// True when the node is a folder of the file system (it exists as a directory).
  bool IsFileSystemFolder(const QModelIndex& index) const;
  /// True when the node is a symbolic link to a folder (a folder shortcut).
  bool IsLink(const QModelIndex& index) const;

  /// Shows or hides hidden folders.
  void SetShowHidden(bool show);
  /// Archives are always files here; the setting is kept for the callers.
  void SetZipAsFolders(bool zipAsFolders) { zipAsFolders_ = zipAsFolders; }
  bool ZipAsFolders() const { return zipAsFolders_; }
  /// Reads the selected folder's subfolders again: new ones appear, vanished ones go, the
  /// rest of the tree (what is expanded, the scroll position) stays. When the selected
  /// folder itself is gone, its parent is read again instead.
  void RefreshSelectedNode();

 signals:
  /// The selected folder changed. (Not selectionChanged: that would hide the view's own.)
  void folderChanged();
  /// RefreshSelectedNode ran.
  void refreshed();

 private:
  void SetRootSilently(const QString& root);

  FolderTreeModel* model_ = nullptr;
  QString root_;
  QString rootPath_;
  bool hidden_ = false;
  bool zipAsFolders_ = false;
  bool settingRoot_ = false;
};

}  // namespace ui
