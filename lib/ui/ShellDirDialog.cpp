// The directory chooser's handlers: start folder, file list, keys, buttons, context menu.
#include "ui/ShellDirDialog.h"

#include "l10n/Translate.h"
#include "l10n/widgets/TranslateComponent.h"
#include "shell/OptionalFeatures.h"
#include "shell/ShellDelete.h"
#include "shell/ShellFolders.h"
#include "shell/ShellLink.h"
#include "ui/HandlerGuard.h"
#include "ui/MessageDialogs.h"
#include "ui/SelectDialog.h"
#include "ui/TryFormat.h"
#include "util/FileUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>

namespace ui {
namespace {

InputQueryHook& QueryHook() {
  static InputQueryHook hook;
  return hook;
}

QString Dialogs(const char16_t* text) { return QString::fromStdU16String(l10n::dgettext("dialogs", text)); }

QString Format(const char16_t* fmt, std::initializer_list<FormatArg> args) {
  return QString::fromStdU16String(TryFormat(l10n::dgettext("dialogs", fmt), args));
}

bool IsDirectory(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

void SetInputQueryHook(InputQueryHook hook) { QueryHook() = std::move(hook); }

bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) {
  if (QueryHook()) return QueryHook()(caption, prompt, value);
  // Qt's own buttons have no mnemonics: ours, in the dialogs' language.
  QInputDialog dialog(parent);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(value);
  dialog.setOkButtonText(Dialogs(u"&OK"));
  dialog.setCancelButtonText(Dialogs(u"&Cancel"));
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}

TShellDirDialog::TShellDirDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  BuildControls();
  FormCreate();
  qApp->installEventFilter(this);  // key preview
}

TShellDirDialog::~TShellDirDialog() { qApp->removeEventFilter(this); }

void TShellDirDialog::FormCreate() {
  // The controls were made with their texts already looked up in "dialogs"; this adds the
  // caption and whatever else the form carries.
  setWindowTitle(QStringLiteral("Select directory"));
  l10n::TranslateComponent(this, "dialogs");
  // Translated captions can be wider than the designed root buttons ("Eigene Dokumente"):
  // the root strip widens to the widest of them.
  int rootWidth = spbDesktop->width();
  for (QToolButton* b : {spbDesktop, spbMyFiles, spbComputer, spbNetwork})
    rootWidth = std::max(rootWidth, b->sizeHint().width());
  for (QToolButton* b : {spbDesktop, spbMyFiles, spbComputer, spbNetwork}) b->setFixedWidth(rootWidth);
  panRoot->setFixedWidth(rootWidth + 2);
  FDefaultDir.clear();
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) {
    const QRect g = s->geometry();
    move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
  }
  spbNetwork->setVisible(util::OptionalFeatureEnabled(u"SMB1Protocol-Client"));
}

bool TShellDirDialog::Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString& HomeDir, QString& Dir) {
  setWindowTitle(ATitle);
  FDefaultDir = HomeDir;
  ShellTreeView->SetShowHidden(Hidden);
  ShellTreeView->SetZipAsFolders(!ZipAsFiles);
  if (Dir.startsWith(QLatin1String("//")) && spbNetwork->isHidden()) {
    ShowError(QString::fromStdU16String(l10n::gettext(u"Browsing the network is not supported on this system!")),
              dmActiveForm);
    GotoDirectory(HomeDir);
  } else {
    GotoDirectory(Dir);
  }
  ShellListView->SetShowHidden(Hidden);
  ShellListView->SetZipAsFiles(ZipAsFiles);
  cbxSelectedDir->setEditText(ShellTreeView->Path());
  cbxFiles->setVisible(FileView);
  ShowFileList(FileView && cbxFiles->isChecked());

  if (exec() != QDialog::Accepted) return false;
  Dir = QString::fromStdU16String(util::WithTrailingDelimiter(cbxSelectedDir->currentText().toStdU16String()));
  return true;
}

void TShellDirDialog::GotoDirectory(const QString& dir) {
  QString d = dir.isEmpty() ? FDefaultDir : dir;
  QString root = QLatin1String(rfMyComputer);
  if (!IsDirectory(d)) {
    d = QString::fromStdU16String(util::ShellFolderPath(util::CSIDL_PERSONAL));
    // A documents folder that was never created is no place to start either.
    if (!IsDirectory(d)) d = QDir::currentPath();
  } else if (d.startsWith(QLatin1String("//"))) {
    root = QLatin1String(rfNetwork);
  }
  ShellTreeView->SetRoot(root);
  // Let the root's listing arrive before the tree walks down to the folder.
  ShellTreeView->WaitForRoot(500);
  ShellTreeView->SetPath(d);
  const QModelIndex selected = ShellTreeView->Selected();
  if (selected.isValid()) ShellTreeView->expand(selected);
}

void TShellDirDialog::ShowFileList(bool show) {
  // The panel widths are the last ones laid out while both panels showed.
  const int handle = Splitter->handleWidth();
  int w;
  if (show) {
    w = leftWidth_ + handle + rightWidth_;  // the list's right edge
    PanelRight->setVisible(true);
    linked_ = true;
    const QString text = cbxSelectedDir->currentText();
    if (IsDirectory(text)) ShellTreeView->SetPath(text);
  } else {
    w = leftWidth_;
    PanelRight->setVisible(false);
    linked_ = false;
    ShellListView->ShowFolder(QString());
  }
  resize(w, height());
  if (show) Splitter->setSizes({leftWidth_, rightWidth_});
  const QString path = ShellTreeView->Path();
  cbxSelectedDir->setEditText(path);
  btbOK->setEnabled(IsDirectory(path));
  LinkFileList();
}

void TShellDirDialog::LinkFileList() {
  if (linked_) ShellListView->ShowFolder(ShellTreeView->Path());
}

void TShellDirDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RunGuarded(this, [this] { FormShow(); });
}

void TShellDirDialog::FormShow() {
  KeepInWorkArea(this);
  spbHome->setVisible(!FDefaultDir.isEmpty());
  spbHome->setToolTip(Dialogs(u"Default: ") + FDefaultDir);
  ShowPathBoxDropDown(cbxSelectedDir->count() > 0);
  ShellTreeView->SetPath(cbxSelectedDir->currentText());
}

void TShellDirDialog::ShowPathBoxDropDown(bool show) {
  dropDown_ = show;
  // An empty list makes the path box a plain edit field.
  cbxSelectedDir->setStyleSheet(show ? QString()
                                     : QStringLiteral("QComboBox::drop-down { width: 0px; border: none; }"
                                                      "QComboBox::down-arrow { image: none; }"));
}

void TShellDirDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) RunGuarded(this, [this] { FormActivate(); });
}

void TShellDirDialog::FormActivate() {
  ScrollSelectedIntoView();
  ShellTreeView->setFocus();
}

void TShellDirDialog::ScrollSelectedIntoView() {
  const QModelIndex selected = ShellTreeView->Selected();
  if (selected.isValid()) ShellTreeView->scrollTo(selected);
}

void TShellDirDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  RunGuarded(this, [this] { FormResize(); });
}

void TShellDirDialog::FormResize() {
  if (isVisible() && PanelRight->isVisible()) {
    const QList<int> sizes = Splitter->sizes();
    if (sizes.size() == 2 && sizes[0] > 0 && sizes[1] > 0) {
      leftWidth_ = sizes[0];
      rightWidth_ = sizes[1];
    }
  }
  const int x = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('X')));
  // A list narrower than 48 letters keeps a name column of 16 letters.
  const int nameColumn = std::max(ShellListView->width() / x - 48, 16);
  QHeaderView* header = ShellListView->header();
  const int widths[] = {nameColumn, 12, 15, 17};
  for (int column = 0; column < 4 && column < header->count(); ++column)
    header->resizeSection(column, widths[column] * x);
}

bool TShellDirDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && isVisible()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      FormKeyDown(key);
      if (key->isAccepted()) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TShellDirDialog::FormKeyDown(QKeyEvent* key) {
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (key->key() == Qt::Key_F5 && modifiers == Qt::NoModifier) {
    RunGuarded(this, [this] {
      if (ShellTreeView->Selected().isValid()) ShellTreeView->RefreshSelectedNode();
    });
    key->accept();
    return;
  }
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    // Enter while renaming a file finishes the renaming.
    if (ShellListView->IsEditing()) {
      key->ignore();
      return;
    }
    // Enter is OK: only a folder that exists is taken, and it is remembered as OK does.
    if (btbOK->isEnabled()) RunGuarded(this, [this] { btbOKClick(); });
    key->accept();
    return;
  }
  // A path typed while the tree has the focus goes into the path box: the tree's own search
  // would take "/" for the top node and jump there.
  const QString typed = key->text();
  if (ShellTreeView->hasFocus() && typed == QLatin1String("/") && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
    cbxSelectedDir->setFocus(Qt::OtherFocusReason);
    cbxSelectedDir->lineEdit()->setText(typed);
    RunGuarded(this, [this] { cbxSelectedDirChange(); });
    key->accept();
    return;
  }
  key->ignore();
}

void TShellDirDialog::spbDesktopClick() { ShellTreeView->SetRoot(QLatin1String(rfDesktop)); }
void TShellDirDialog::spbMyFilesClick() { ShellTreeView->SetRoot(QLatin1String(rfPersonal)); }
void TShellDirDialog::spbComputerClick() { ShellTreeView->SetRoot(QLatin1String(rfMyComputer)); }
void TShellDirDialog::spbNetworkClick() { ShellTreeView->SetRoot(QLatin1String(rfNetwork)); }

void TShellDirDialog::spbUpClick() {
  const QModelIndex selected = ShellTreeView->Selected();
  if (!selected.isValid() || ShellTreeView->Level(selected) == 0) {
    // The top node has no parent node (and without a selection there is none either).
    ShellTreeView->SetRoot(QLatin1String(rfMyComputer));
  } else if (const QModelIndex parent = selected.parent(); ShellTreeView->Level(parent) > 0) {
    ShellTreeView->SetPath(ShellTreeView->PathOf(parent));
  }
  ScrollSelectedIntoView();
  ShellTreeView->setFocus();
}

void TShellDirDialog::spbHomeClick() {
  if (!QDir::setCurrent(FDefaultDir)) {
    ShowError(Format(u"Directory not found:\r\n%s!", {FDefaultDir.toStdU16String()}), dmActiveForm);
    RemoveFromDirList(FDefaultDir);
  } else if (ShellTreeView->Root() == QLatin1String(rfNetwork)) {
    ShellTreeView->SetRoot(FDefaultDir);
  } else {
    ShellTreeView->SetRoot(QLatin1String(rfMyComputer));
    ShellTreeView->SetPath(FDefaultDir);
    ScrollSelectedIntoView();
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::spbNewClick() {
  const QString path = ShellTreeView->Path();
  QString name;
  // Without a selected folder there is nothing to create a subfolder in.
  if (!path.isEmpty() && InputQuery(this, path, Dialogs(u"&New subdirectory:"), name)) {
    const QString newPath = (path.endsWith(u'/') ? path : path + u'/') + name;
    if (QDir().mkpath(newPath)) {
      ShellTreeView->SetRoot(QLatin1String(rfMyComputer));
      ShellTreeView->SetPath(newPath);
      ScrollSelectedIntoView();
    } else {
      ShowError(Format(u"Could not create directory:\r\n%s!", {newPath.toStdU16String()}), dmActiveForm);
    }
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::itmDeleteClick() {
  const QString p = ShellTreeView->Path();
  // The file-system root is never offered for deletion.
  if (p.isEmpty() || p == QLatin1String("/")) return;
  const int choice =
      RunSelectDialog(Dialogs(u"Delete directory"), Format(u"Delete \"%s\"", {p.toStdU16String()}), mtConfirmation,
                      fsBold, {Dialogs(u"&Definitely"), Dialogs(u"To &recycle bin")}, QString(), 0, -1, QString());
  if (choice < 0) return;
  spbUpClick();
  bool failed = false;
  if (choice == 0) {
    int dirs = 0, files = 0, errors = 0;
    util::DeleteDirectoryTree(p.toStdU16String(), u"", true, dirs, files, errors);
    if (errors == 0)
      ShowInfo(Format(u"%u directories with %u files deleted!", {dirs, files}), dmActiveForm);
    else
      failed = true;
  } else {
    const int status = util::ShellDeleteItem(nullptr, util::WithTrailingDelimiter(p.toStdU16String()), true, false);
    if (status == 0)
      ShowInfo(Format(u"%s moved to Recycle Bin!", {p.toStdU16String()}), dmActiveForm);
    else
      failed = true;
  }
  if (failed) ShowError(Format(u"Error deleting directory:\r\n%s!", {p.toStdU16String()}), dmActiveForm);
  ShellTreeView->RefreshSelectedNode();
}

void TShellDirDialog::itmUpdateClick() {
  if (ShellTreeView->Selected().isValid()) ShellTreeView->RefreshSelectedNode();
}

void TShellDirDialog::PopupMenuPopup() {
  itmUpdateClick();
  const QString p = ShellTreeView->Path();
  itmDelete->setEnabled(!p.isEmpty() && p != QLatin1String("/"));
}

void TShellDirDialog::btbOKClick() {
  // The folder may have gone since the button was enabled.
  if (!IsDirectory(cbxSelectedDir->currentText())) {
    btbOK->setEnabled(false);
    return;
  }
  AddToDirList(cbxSelectedDir->currentText());
  accept();
}

void TShellDirDialog::ShellTreeViewChange() {
  // Only while the chooser is shown (Execute sets the path box itself). Not "while it is the
  // active window": just after a question of its own closes (new folder, delete) it is not
  // active yet, and the box would keep the old folder.
  if (!isVisible()) return;
  const QModelIndex selected = ShellTreeView->Selected();
  btbOK->setEnabled(ShellTreeView->IsFileSystemFolder(selected));
  const QString path = ShellTreeView->PathOf(selected);
  cbxSelectedDir->setEditText(path);
  if (ShellTreeView->IsLink(selected)) {
    std::u16string target, arguments, workDir, description;
    if (util::ResolveShellLink(path.toStdU16String(), target, arguments, workDir, description))
      cbxSelectedDir->setEditText(QString::fromStdU16String(target));
  }
  LinkFileList();
}

void TShellDirDialog::cbxFilesClick() {
  if (isVisible()) ShowFileList(cbxFiles->isChecked());
}

void TShellDirDialog::cbxSelectedDirChange() { btbOK->setEnabled(IsDirectory(cbxSelectedDir->currentText())); }

void TShellDirDialog::cbxSelectedDirCloseUp(int index) {
  GotoDirectory(index >= 0 ? cbxSelectedDir->itemText(index) : QString());
}

void TShellDirDialog::AddToDirList(const QString& dir) {
  // An empty path box confirms no folder worth offering again.
  if (dir.isEmpty()) return;
  if (cbxSelectedDir->findText(dir, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
    const QString text = cbxSelectedDir->currentText();
    cbxSelectedDir->addItem(dir);
    cbxSelectedDir->setEditText(text);
  }
}

void TShellDirDialog::RemoveFromDirList(const QString& dir) {
  const int index = cbxSelectedDir->findText(dir, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) cbxSelectedDir->removeItem(index);
  if (cbxSelectedDir->count() > 0) cbxSelectedDir->setCurrentIndex(0);
}

}  // namespace ui
