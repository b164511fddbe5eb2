// The directory chooser: a folder tree with an optional file list, quick root buttons, a
// path box remembering the confirmed folders, up/home/new-folder buttons and a context menu
// that can delete a folder. One instance lives for the whole run of the program.
#pragma once

#include "ui/ShellListView.h"
#include "ui/ShellTreeView.h"

#include <QDialog>
#include <QString>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;

namespace ui {

class TAnchors;

class TShellDirDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TShellDirDialog(QWidget* parent = nullptr);
  ~TShellDirDialog() override;

  /// Shows the chooser with the caption ATitle, starting in Dir (else HomeDir, the personal
  /// documents folder, the current folder). Hidden shows hidden folders and files, FileView
  /// offers the file list, ZipAsFiles lists archives as files, HomeDir is where the home
  /// button goes. On OK, Dir receives the chosen folder ending in "/" and the result is true.
  bool Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const QString& HomeDir,
               QString& Dir);

  /// True while the path box offers its drop-down list (it holds confirmed folders).
  bool PathBoxHasDropDown() const { return dropDown_; }

  // Controls.
  QSplitter* Splitter;
  QFrame* PanelLeft;
  QFrame* PanelRight;
  QFrame* panRoot;
  QFrame* Panel1;
  QToolButton* spbDesktop;
  QToolButton* spbMyFiles;
  QToolButton* spbComputer;
  QToolButton* spbNetwork;
  TShellTreeView* ShellTreeView;
  TShellListView* ShellListView;
  QLabel* Label1;
  QCheckBox* cbxFiles;
  QToolButton* spbHome;
  QToolButton* spbUp;
  QToolButton* spbNew;
  QComboBox* cbxSelectedDir;
  QPushButton* btbOK;
  QPushButton* btbCancel;
  QMenu* PopupMenu;
  QAction* itmCreate;
  QAction* itmDelete;
  QAction* N1;
  QAction* itmUpdate;
  QAction* cancel1;

  /// The home folder of the latest Execute; empty for none.
  QString FDefaultDir;

  // Event handlers and internal methods.
  void FormCreate();
  void FormResize();
  void FormKeyDown(QKeyEvent* key);
  void spbDesktopClick();
  void spbMyFilesClick();
  void spbComputerClick();
  void spbNetworkClick();
  void spbUpClick();
  void spbHomeClick();
  void spbNewClick();
  void itmDeleteClick();
  void itmUpdateClick();
  void PopupMenuPopup();
  void btbOKClick();
  void ShellTreeViewChange();
  void cbxFilesClick();
  void cbxSelectedDirChange();
  void cbxSelectedDirCloseUp(int index);
  void AddToDirList(const QString& dir);
  void RemoveFromDirList(const QString& dir);
  void ShowFileList(bool show);
  void GotoDirectory(const QString& dir);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void FormShow();
  void FormActivate();
  void ShowPathBoxDropDown(bool show);
  void ScrollSelectedIntoView();
  void LinkFileList();

  TAnchors* anchors_ = nullptr;
  bool linked_ = false;
  int leftWidth_ = 801 - 390 - 3;
  int rightWidth_ = 390;
  bool dropDown_ = true;
};

/// Asks for one line of text with caption and prompt; true when confirmed (value holds the
/// text). Shows a QInputDialog unless a test hook is set.
bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value);
using InputQueryHook = std::function<bool(const QString& caption, const QString& prompt, QString& value)>;
void SetInputQueryHook(InputQueryHook hook);

}  // namespace ui
