// The file list of the directory chooser, on a QFileSystemModel.
#pragma once

#include <QString>
#include <QTreeView>

class QFileSystemModel;
class QStandardItemModel;

namespace ui {

/// The file list: the files (no folders) of one folder in a sorted report view, renamable.
class TShellListView : public QTreeView {
  Q_OBJECT

 public:
  explicit TShellListView(QWidget* parent = nullptr);
  /// Lists the files of `folder`; an empty or missing folder shows nothing.
  void ShowFolder(const QString& folder);
  QString Folder() const { return folder_; }
  void SetShowHidden(bool show);
  void SetZipAsFiles(bool zipAsFiles) { zipAsFiles_ = zipAsFiles; }
  QFileSystemModel* Model() const { return model_; }
  /// True while a file name is being edited in place.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

 private:
  QFileSystemModel* model_;
  QStandardItemModel* empty_;  // shown while there is no folder
  QString folder_;
  bool zipAsFiles_ = true;
};

}  // namespace ui
