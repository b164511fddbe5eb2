// The directory chooser's form and its handlers.
#include "ui/ShellDirDlg.h"

#include "l10n/Translate.h"
#include "ui/Anchors.h"
#include "ui/HandlerGuard.h"
#include "ui/MessageDialogs.h"
#include "ui/SelectDlg.h"
#include "ui/TryFormat.h"
#include "ui/WindowStyle.h"
#include "util/FileUtils.h"
#include "util/shell/OptionalFeatures.h"
#include "util/shell/ShellFolders.h"
#include "util/shell/ShellDelete.h"
#include "util/shell/ShellLink.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

// A function-local static, created on first use and kept for the rest of the run; it is empty
// until SetInputQueryHook sets it.
InputQueryHook& QueryHook() {
  static InputQueryHook hook;
  return hook;
}

// Looks the text up in the "dialogs" message domain and converts the result to a QString.
QString Dialogs(const char16_t* text) {
  return QString::fromStdU16String(l10n::dgettext("dialogs", text));
}

// Translates the format first, then fills its %s and %u places from args through TryFormat.
QString Format(const char16_t* fmt, std::initializer_list<FormatArg> args) {
  return QString::fromStdU16String(TryFormat(l10n::dgettext("dialogs", fmt), args));
}

// Empty text counts as no folder, so an empty path box keeps OK disabled.
bool IsDirectory(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// 94 by 71 pixels, with a 32-pixel icon above the caption, to fill the 96-pixel root column.
QToolButton* RootButton(QWidget* parent, const char* name, const char16_t* caption,
                        const char* icon, QStyle::StandardPixmap fallback) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(Dialogs(caption));
  button->setIcon(ButtonIcon(icon, fallback));
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setFixedSize(94, 71);
  return button;
}

// 21-pixel square with a tooltip only; BuildControls places these buttons by that size.
QToolButton* SmallButton(QWidget* parent, const char* name, const char16_t* hint,
                         const char* icon, QStyle::StandardPixmap fallback) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(Dialogs(hint));
  button->setIcon(ButtonIcon(icon, fallback));
  button->setIconSize(QSize(16, 16));
  button->setAutoRaise(true);
  button->resize(21, 21);
  return button;
}

}  // namespace

// Replaces any earlier hook; an empty function brings back the real input dialog.
void SetInputQueryHook(InputQueryHook hook) { QueryHook() = std::move(hook); }

// When a hook is set, it answers alone. Otherwise the dialog opens with value as its starting
// text. value changes only on OK, so cancelling leaves the caller's text as it was.
bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) {
  if (QueryHook()) return QueryHook()(caption, prompt, value);
  bool ok = false;
  const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
  if (ok) value = text;
  return ok;
}

// A title bar, system menu and close button, with no minimize or maximize buttons.
TShellDirDialog::TShellDirDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  // The controls must exist before FormCreate, which reads spbNetwork and the window size.
  BuildControls();
  FormCreate();
  // Filtering on the whole application lets key presses in any child reach FormKeyDown before the
  // child sees them. The destructor removes the filter again because qApp outlives the dialog.
  qApp->installEventFilter(this);  // key preview
}

TShellDirDialog::~TShellDirDialog() { qApp->removeEventFilter(this); }

// Builds the same form as the designed one: the splitter with tree and root buttons on the left,
// Panel1 below them, the list on the right, then the menu and the handler connections.
void TShellDirDialog::BuildControls() {
  setObjectName(QStringLiteral("ShellDirDialog"));
  setFont(WindowFont());
  setSizeGripEnabled(true);
  resize(801, 406);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setChildrenCollapsible(false);
  Splitter->setHandleWidth(3);
  outer->addWidget(Splitter);

  PanelLeft = new QFrame(Splitter);
  PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
  PanelLeft->setMinimumWidth(1);
  auto* leftLayout = new QVBoxLayout(PanelLeft);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  auto* upper = new QHBoxLayout;
  upper->setContentsMargins(0, 0, 0, 0);
  upper->setSpacing(0);
  leftLayout->addLayout(upper, 1);

  panRoot = new QFrame(PanelLeft);
  panRoot->setObjectName(QStringLiteral("panRoot"));
  panRoot->setFixedWidth(96);
  panRoot->setFrameShape(QFrame::Panel);
  panRoot->setFrameShadow(QFrame::Sunken);
  panRoot->setAutoFillBackground(true);
  panRoot->setBackgroundRole(QPalette::Base);
  auto* rootLayout = new QVBoxLayout(panRoot);
  rootLayout->setContentsMargins(1, 1, 1, 1);
  rootLayout->setSpacing(0);
  spbDesktop = RootButton(panRoot, "spbDesktop", u"Desktop", "user-desktop", QStyle::SP_DesktopIcon);
  spbMyFiles = RootButton(panRoot, "spbMyFiles", u"My Documents", "folder-documents", QStyle::SP_DirHomeIcon);
  spbComputer = RootButton(panRoot, "spbComputer", u"Computer", "computer", QStyle::SP_ComputerIcon);
  spbNetwork = RootButton(panRoot, "spbNetwork", u"Network", "network-workgroup", QStyle::SP_DriveNetIcon);
  for (QToolButton* b : {spbDesktop, spbMyFiles, spbComputer, spbNetwork}) rootLayout->addWidget(b);
  rootLayout->addStretch(1);
  upper->addWidget(panRoot);

  ShellTreeView = new TShellTreeView(PanelLeft);
  ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
  ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  upper->addWidget(ShellTreeView, 1);

  Panel1 = new QFrame(PanelLeft);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(91);
  leftLayout->addWidget(Panel1);
  // Designed for a left panel 408 pixels wide; the anchors keep the distances.
  const int w = 408;
  Panel1->resize(w, 91);
  Label1 = new QLabel(Dialogs(u"Directory:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 8, 200, 16);
  spbHome = SmallButton(Panel1, "spbHome", u"Go to default folder", "go-home", QStyle::SP_DirHomeIcon);
  spbUp = SmallButton(Panel1, "spbUp", u"One folder up", "go-up", QStyle::SP_FileDialogToParent);
  spbNew = SmallButton(Panel1, "spbNew", u"Create new folder", "folder-new", QStyle::SP_FileDialogNewFolder);
  spbHome->move(w - 8 - 3 * 21 - 4, 4);
  spbUp->move(w - 8 - 2 * 21 - 2, 4);
  spbNew->move(w - 8 - 21, 4);
  cbxSelectedDir = new QComboBox(Panel1);
  cbxSelectedDir->setObjectName(QStringLiteral("cbxSelectedDir"));
  cbxSelectedDir->setEditable(true);
  cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
  cbxSelectedDir->setGeometry(8, 27, w - 16, 23);
  cbxFiles = new QCheckBox(Dialogs(u"Show files"), Panel1);
  cbxFiles->setObjectName(QStringLiteral("cbxFiles"));
  cbxFiles->setGeometry(8, 60, 160, 21);
  btbOK = new QPushButton(Dialogs(u"OK"), Panel1);
  btbOK->setObjectName(QStringLiteral("btbOK"));
  btbOK->setIcon(ButtonIcon("dialog-ok", QStyle::SP_DialogOkButton));
  btbOK->setDefault(true);
  btbOK->setGeometry(w - 8 - 2 * 88 - 6, 57, 88, 27);
  btbCancel = new QPushButton(Dialogs(u"Cancel"), Panel1);
  btbCancel->setObjectName(QStringLiteral("btbCancel"));
  btbCancel->setIcon(ButtonIcon("dialog-cancel", QStyle::SP_DialogCancelButton));
  btbCancel->setGeometry(w - 8 - 88, 57, 88, 27);
  anchors_ = new TAnchors(Panel1);
  anchors_->add(Label1, akLeft | akTop);
  for (QWidget* b : {static_cast<QWidget*>(spbHome), static_cast<QWidget*>(spbUp),
                     static_cast<QWidget*>(spbNew), static_cast<QWidget*>(btbOK),
                     static_cast<QWidget*>(btbCancel)})
    anchors_->add(b, akRight | akTop);
  anchors_->add(cbxSelectedDir, akLeft | akRight | akTop);
  anchors_->add(cbxFiles, akLeft | akTop);

  PanelRight = new QFrame(Splitter);
  PanelRight->setObjectName(QStringLiteral("PanelRight"));
  PanelRight->setMinimumWidth(1);
  auto* rightLayout = new QVBoxLayout(PanelRight);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  ShellListView = new TShellListView(PanelRight);
  ShellListView->setObjectName(QStringLiteral("ShellListView"));
  rightLayout->addWidget(ShellListView);

  Splitter->addWidget(PanelLeft);
  Splitter->addWidget(PanelRight);
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  // Left 408 plus handle 3 plus right 390 is the 801 pixels set above.
  Splitter->setSizes({801 - 390 - 3, 390});
  layout()->activate();

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  itmCreate = PopupMenu->addAction(Dialogs(u"Create folder"));
  itmDelete = PopupMenu->addAction(Dialogs(u"Delete folder"));
  N1 = PopupMenu->addSeparator();
  itmUpdate = PopupMenu->addAction(Dialogs(u"Update"));
  cancel1 = PopupMenu->addAction(Dialogs(u"Cancel"));

  ConnectGuarded(spbDesktop, &QToolButton::clicked, this, &TShellDirDialog::spbDesktopClick);
  ConnectGuarded(spbMyFiles, &QToolButton::clicked, this, &TShellDirDialog::spbMyFilesClick);
  ConnectGuarded(spbComputer, &QToolButton::clicked, this, &TShellDirDialog::spbComputerClick);
  ConnectGuarded(spbNetwork, &QToolButton::clicked, this, &TShellDirDialog::spbNetworkClick);
  ConnectGuarded(spbUp, &QToolButton::clicked, this, &TShellDirDialog::spbUpClick);
  ConnectGuarded(spbHome, &QToolButton::clicked, this, &TShellDirDialog::spbHomeClick);
  ConnectGuarded(spbNew, &QToolButton::clicked, this, &TShellDirDialog::spbNewClick);
  ConnectGuarded(itmCreate, &QAction::triggered, this, &TShellDirDialog::spbNewClick);
  ConnectGuarded(itmDelete, &QAction::triggered, this, &TShellDirDialog::itmDeleteClick);
  ConnectGuarded(itmUpdate, &QAction::triggered, this, &TShellDirDialog::itmUpdateClick);
  ConnectGuarded(btbOK, &QPushButton::clicked, this, &TShellDirDialog::btbOKClick);
  connect(btbCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Each selection change in the tree updates the path box, the OK button and the linked file
  // list.
  ConnectGuarded(ShellTreeView, &TShellTreeView::selectionChanged, this,
                 &TShellDirDialog::ShellTreeViewChange);
  ConnectGuarded(cbxFiles, &QCheckBox::clicked, this, &TShellDirDialog::cbxFilesClick);
  // Only the user's edits: texts set by the dialog itself do not count as changes.
  ConnectGuarded(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this,
                 &TShellDirDialog::cbxSelectedDirChange);
  // activated fires only when an entry is chosen from the list, and passes that entry's index.
  connect(cbxSelectedDir, &QComboBox::activated, this,
          [this](int index) { RunGuarded(this, [&] { cbxSelectedDirCloseUp(index); }); });
  ConnectGuarded(Splitter, &QSplitter::splitterMoved, this, &TShellDirDialog::FormResize);
  connect(ShellTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    RunGuarded(this, [&] {
      // A right click selects the node under the mouse first.
      const QModelIndex index = ShellTreeView->indexAt(pos);
      if (index.isValid()) ShellTreeView->setCurrentIndex(index);
      PopupMenuPopup();
      PopupMenu->exec(ShellTreeView->viewport()->mapToGlobal(pos));
    });
  });
}

// Centres the window on its screen, falling back to the primary one. For a 1920 by 1080 screen at
// 0,0 and the 801 by 406 form, it goes to x 559, y 337.
void TShellDirDialog::FormCreate() {
  setWindowTitle(Dialogs(u"Select directory"));
  FDefaultDir.clear();
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) {
    const QRect g = s->geometry();
    move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
  }
  // The network root button shows only while the optional feature "SMB1Protocol-Client" is
  // enabled; Execute reads that visibility again.
  spbNetwork->setVisible(util::OptionalFeatureEnabled(u"SMB1Protocol-Client"));
}

bool TShellDirDialog::Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString& HomeDir, QString& Dir) {
  setWindowTitle(ATitle);
  FDefaultDir = HomeDir;
  ShellTreeView->SetShowHidden(Hidden);
  ShellTreeView->SetZipAsFolders(!ZipAsFiles);
  // A path starting with "//" needs the network root. Without the network button, an error is
  // shown and the chooser starts at HomeDir instead.
  if (Dir.startsWith(QLatin1String("//")) && spbNetwork->isHidden()) {
    ShowError(QString::fromStdU16String(
                  l10n::gettext(u"Browsing the network is not supported on this system!")),
              dmActiveForm);
    GotoDirectory(HomeDir);
  } else {
    GotoDirectory(Dir);
  }
  ShellListView->SetShowHidden(Hidden);
  ShellListView->SetZipAsFiles(ZipAsFiles);
  // The path box shows where the tree ended up, which differs from Dir when Dir was not an
  // existing folder.
  cbxSelectedDir->setEditText(ShellTreeView->Path());
  cbxFiles->setVisible(FileView);
  // The file list opens only when it is offered and the checkbox is checked. The checkbox keeps
  // its state from one Execute to the next.
  ShowFileList(FileView && cbxFiles->isChecked());

  // On cancel, Dir is left unchanged.
  if (exec() != QDialog::Accepted) return false;
  Dir = QString::fromStdU16String(
      util::WithTrailingDelimiter(cbxSelectedDir->currentText().toStdU16String()));
  return true;
}

void TShellDirDialog::GotoDirectory(const QString& dir) {
  // An empty dir falls back to the home folder. A path that is no folder falls back first to the
  // documents folder and then to the current folder. An existing "//server/share" switches the
  // root to the network.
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
  // Expanding the selected folder shows its subfolders straight away.
  if (selected.isValid()) ShellTreeView->expand(selected);
}

// Showing widens the window to 408 + 3 + 390 = 801 with the default widths; hiding shrinks it to
// the left width alone, 408.
void TShellDirDialog::ShowFileList(bool show) {
  // The panel widths are the last ones laid out while both panels showed.
  const int handle = Splitter->handleWidth();
  int w;
  if (show) {
    w = leftWidth_ + handle + rightWidth_;  // the list's right edge
    PanelRight->setVisible(true);
    // linked_ decides whether LinkFileList fills the list.
    linked_ = true;
    const QString text = cbxSelectedDir->currentText();
    // An existing folder typed into the path box is selected in the tree before the list is filled
    // from the tree.
    if (IsDirectory(text)) ShellTreeView->SetPath(text);
  } else {
    w = leftWidth_;
    PanelRight->setVisible(false);
    linked_ = false;
    // An empty folder name empties the list while it is hidden.
    ShellListView->ShowFolder(QString());
  }
  resize(w, height());
  // The sizes are set after the resize so the splitter takes the recorded widths and does not
  // share the new width by its stretch factors.
  if (show) Splitter->setSizes({leftWidth_, rightWidth_});
  const QString path = ShellTreeView->Path();
  cbxSelectedDir->setEditText(path);
  btbOK->setEnabled(IsDirectory(path));
  // Fills the list from the tree's path when the list is shown; does nothing when it is hidden.
  LinkFileList();
}

void TShellDirDialog::LinkFileList() {
  // Does nothing while the list is hidden, so a hidden list is not refilled on every tree change.
  if (linked_) ShellListView->ShowFolder(ShellTreeView->Path());
}

void TShellDirDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs after the base class, so the window already has its shown geometry when FormShow checks
  // the work area.
  RunGuarded(this, [this] { FormShow(); });
}

void TShellDirDialog::FormShow() {
  KeepInWorkArea(this);
  // Without a home folder, the home button is hidden.
  spbHome->setVisible(!FDefaultDir.isEmpty());
  spbHome->setToolTip(Dialogs(u"Default: ") + FDefaultDir);
  // Whether the path box gets a drop-down depends on whether earlier confirmed folders are in the
  // list.
  ShowPathBoxDropDown(cbxSelectedDir->count() > 0);
  // The tree follows whatever the path box holds when the window appears.
  ShellTreeView->SetPath(cbxSelectedDir->currentText());
}

void TShellDirDialog::ShowPathBoxDropDown(bool show) {
  // Read by PathBoxHasDropDown.
  dropDown_ = show;
  // An empty list makes the path box a plain edit field.
  cbxSelectedDir->setStyleSheet(
      show ? QString()
           : QStringLiteral("QComboBox::drop-down { width: 0px; border: none; }"
                            "QComboBox::down-arrow { image: none; }"));
}

void TShellDirDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // ActivationChange comes both when the window gains and when it loses activation; only gaining
  // runs FormActivate.
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    RunGuarded(this, [this] { FormActivate(); });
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
  // Widths are recorded only while both panels show and both are wider than 0, so a hidden list
  // never overwrites the remembered widths.
  if (isVisible() && PanelRight->isVisible()) {
    const QList<int> sizes = Splitter->sizes();
    if (sizes.size() == 2 && sizes[0] > 0 && sizes[1] > 0) {
      leftWidth_ = sizes[0];
      rightWidth_ = sizes[1];
    }
  }
  // At least 1, so the division below can never divide by zero.
  const int x = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('X')));
  // A list narrower than 48 letters keeps a name column of 16 letters.
  const int nameColumn = std::max(ShellListView->width() / x - 48, 16);
  QHeaderView* header = ShellListView->header();
  const int widths[] = {nameColumn, 12, 15, 17};
  // Only columns that the header has, and at most four.
  for (int column = 0; column < 4 && column < header->count(); ++column)
    header->resizeSection(column, widths[column] * x);
}

bool TShellDirDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses aimed at widgets of this window, and only while it is visible. A key accepted
  // by FormKeyDown goes no further.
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
  // The keypad flag is not counted as a modifier.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  // F5 with no other modifier refreshes the selected tree node.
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
    // Enter with any modifiers, in any other widget of the window, closes the dialog as accepted.
    done(QDialog::Accepted);
    key->accept();
    return;
  }
  // Any other key goes on to the focused widget as usual.
  key->ignore();
}

// The root buttons only change the tree's root and leave the path box to the tree's change
// handler.
void TShellDirDialog::spbDesktopClick() { ShellTreeView->SetRoot(QLatin1String(rfDesktop)); }
void TShellDirDialog::spbMyFilesClick() { ShellTreeView->SetRoot(QLatin1String(rfPersonal)); }
void TShellDirDialog::spbComputerClick() { ShellTreeView->SetRoot(QLatin1String(rfMyComputer)); }
void TShellDirDialog::spbNetworkClick() { ShellTreeView->SetRoot(QLatin1String(rfNetwork)); }

// With no selection or a top-level node, the tree goes back to the computer root. A node at level
// 2 goes to its parent at level 1. A node at level 1 stays where it is, because its parent is the
// level-0 top.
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
  // setCurrent is used both as the existence test and to make the home folder the process's
  // current folder. A folder that is missing is also dropped from the path box list.
  if (!QDir::setCurrent(FDefaultDir)) {
    ShowError(Format(u"Directory not found:\r\n%s!", {FDefaultDir.toStdU16String()}), dmActiveForm);
    RemoveFromDirList(FDefaultDir);
  } else if (ShellTreeView->Root() == QLatin1String(rfNetwork)) {
    // Under the network root, the home folder becomes the root itself instead of a path below it.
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
  // Without a selected folder there is nothing to create a subfolder in.
  if (path.isEmpty()) return;
  QString name;
  // The caption shows the parent folder.
  if (InputQuery(this, path, Dialogs(u"New subdirectory:"), name)) {
    // A slash is added only when the path lacks one. For "/home/a" and the name "b/c", the result
    // is "/home/a/b/c", and mkpath creates both levels. An empty name yields the parent itself,
    // which mkpath accepts because it already exists.
    const QString newPath = (path.endsWith(u'/') ? path : path + u'/') + name;
    if (QDir().mkpath(newPath)) {
      // The root is reset to the computer before the new folder is selected, whichever root was
      // showing before.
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
  const int choice = RunSelectDialog(
      Dialogs(u"Delete directory"), Format(u"Delete \"%s\"", {p.toStdU16String()}), mtConfirmation,
      fsBold, {Dialogs(u"Definitely"), Dialogs(u"To recycle bin")}, QString(), 0, -1, QString());
  // A negative choice ends without any change. 0 is the first button (delete at once) and 1 moves
  // the folder to the recycle bin.
  if (choice < 0) return;
  // The selection moves to the parent first, so the folder being deleted is no longer the selected
  // node.
  spbUpClick();
  bool failed = false;
  if (choice == 0) {
    int dirs = 0, files = 0, errors = 0;
    // The counters are filled in by the call; any error counted turns into the error message
    // below.
    util::DeleteDirectoryTree(p.toStdU16String(), u"", true, dirs, files, errors);
    if (errors == 0)
      ShowInfo(Format(u"%u directories with %u files deleted!", {dirs, files}), dmActiveForm);
    else
      failed = true;
  } else {
    // A status of 0 counts as success; any other value shows the error.
    const int status = util::ShellDeleteItem(
        nullptr, util::WithTrailingDelimiter(p.toStdU16String()), true, false);
    if (status == 0)
      ShowInfo(Format(u"%s moved to Recycle Bin!", {p.toStdU16String()}), dmActiveForm);
    else
      failed = true;
  }
  if (failed) ShowError(Format(u"Error deleting directory:\r\n%s!", {p.toStdU16String()}), dmActiveForm);
  // Refreshes the parent, now selected, so the deleted folder drops out of the tree.
  ShellTreeView->RefreshSelectedNode();
}

void TShellDirDialog::itmUpdateClick() {
  if (ShellTreeView->Selected().isValid()) ShellTreeView->RefreshSelectedNode();
}

void TShellDirDialog::PopupMenuPopup() {
  // The node under the mouse is refreshed before the menu shows, so its entries match the disk.
  itmUpdateClick();
  const QString p = ShellTreeView->Path();
  // The file-system root "/" and an empty path cannot be deleted.
  itmDelete->setEnabled(!p.isEmpty() && p != QLatin1String("/"));
}

void TShellDirDialog::btbOKClick() {
  // The confirmed folder goes into the path box list, so later Execute calls offer it in the
  // drop-down. Duplicates are skipped.
  AddToDirList(cbxSelectedDir->currentText());
  accept();
}

void TShellDirDialog::ShellTreeViewChange() {
  // While the window is not active, tree changes leave the path box, the OK button and the list
  // untouched.
  if (!isActiveWindow()) return;
  const QModelIndex selected = ShellTreeView->Selected();
  // OK only for nodes that are file-system folders.
  btbOK->setEnabled(ShellTreeView->IsFileSystemFolder(selected));
  const QString path = ShellTreeView->PathOf(selected);
  cbxSelectedDir->setEditText(path);
  // For a link, the path box shows the resolved target instead of the link's own path, if
  // resolving succeeds.
  if (ShellTreeView->IsLink(selected)) {
    std::u16string target, arguments, workDir, description;
    if (util::ResolveShellLink(path.toStdU16String(), target, arguments, workDir, description))
      cbxSelectedDir->setEditText(QString::fromStdU16String(target));
  }
  LinkFileList();
}

void TShellDirDialog::cbxFilesClick() {
  // Ignored before the window shows; Execute calls ShowFileList itself.
  if (isVisible()) ShowFileList(cbxFiles->isChecked());
}

void TShellDirDialog::cbxSelectedDirChange() {
  // Checked on each keystroke: OK is enabled only while the text names an existing folder.
  btbOK->setEnabled(IsDirectory(cbxSelectedDir->currentText()));
}

void TShellDirDialog::cbxSelectedDirCloseUp(int index) {
  // -1, a text that is no entry, gives an empty text, which GotoDirectory turns into the home
  // folder.
  GotoDirectory(index >= 0 ? cbxSelectedDir->itemText(index) : QString());
}

void TShellDirDialog::AddToDirList(const QString& dir) {
  // Only added when no exact, case-sensitive match exists. The edit text is saved and restored
  // because adding the first entry to an empty box makes that entry current and replaces the text.
  if (cbxSelectedDir->findText(dir, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
    const QString text = cbxSelectedDir->currentText();
    cbxSelectedDir->addItem(dir);
    cbxSelectedDir->setEditText(text);
  }
}

void TShellDirDialog::RemoveFromDirList(const QString& dir) {
  const int index = cbxSelectedDir->findText(dir, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) cbxSelectedDir->removeItem(index);
  // Selecting the first remaining entry puts its text in the edit field; with an empty list, the
  // text stays as it was.
  if (cbxSelectedDir->count() > 0) cbxSelectedDir->setCurrentIndex(0);
}

}  // namespace ui
