// The directory chooser's designed form: panels, splitter, root buttons, the bottom panel's
// controls and the context menu, with every control wired to its handler.
#include "l10n/Translate.h"
#include "ui/Anchors.h"
#include "ui/HandlerGuard.h"
#include "ui/ShellDirDialog.h"
#include "ui/WindowStyle.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace ui {
namespace {

// Looks the text up in the "dialogs" message domain and turns the UTF-16 result into a QString.
// Every caption, hint and menu text below goes through it.
QString Dialogs(const char16_t* text) { return QString::fromStdU16String(l10n::dgettext("dialogs", text)); }

// Root buttons are 94 by 71 pixels with a 32-pixel icon above the caption. 94 is panRoot's fixed
// width of 96 minus its 1-pixel margin on each side, so the buttons fill the column exactly.
QToolButton* RootButton(QWidget* parent, const char* name, const char16_t* caption, const char* icon,
                        QStyle::StandardPixmap fallback) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(Dialogs(caption));
  SetButtonIcon(button, icon, fallback);
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setFixedSize(94, 71);
  return button;
}

// Small buttons have no caption, only a tooltip, and are 21 by 21 pixels. The positions in
// BuildControls count on that size, for example 3 * 21 for the three buttons in a row.
QToolButton* SmallButton(QWidget* parent, const char* name, const char16_t* hint, const char* icon,
                         QStyle::StandardPixmap fallback) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(Dialogs(hint));
  SetButtonIcon(button, icon, fallback);
  button->setIconSize(QSize(16, 16));
  button->setAutoRaise(true);
  button->resize(21, 21);
  return button;
}

// The path box reports when its drop-down list closes, chosen from or not, once the choice
// (if any) has reached the edit field.
class PathComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Runs after the list has closed; while it is empty, nothing is reported.
  std::function<void()> onCloseUp;

  // The list's visibility is read before the base class hides it, so a hidePopup call on a list
  // that is already closed reports nothing. The report is posted with a zero timer, so it runs
  // only after the current event has finished and the choice is in the edit field. Because the box
  // itself is the timer's context, the call is dropped if the box is destroyed first.
  void hidePopup() override {
    const bool shown = view() && view()->isVisible();
    QComboBox::hidePopup();
    if (shown && onCloseUp)
      QTimer::singleShot(0, this, [this] {
        // Checked again because the callback may have been cleared while the timer was pending.
        if (onCloseUp) onCloseUp();
      });
  }
};

}  // namespace

// The window is an outer row holding the splitter. On the left are the root buttons and the tree,
// with Panel1 below them. On the right is the file list, and the context menu sits apart. Panel1's
// children are placed by coordinates rather than by a layout.
void TShellDirDialog::BuildControls() {
  setObjectName(QStringLiteral("ShellDirDialog"));
  setFont(WindowFont());
  setSizeGripEnabled(true);
  // 801 is the width the splitter sizes add up to: 408 + 3 (the handle) + 390.
  resize(801, 406);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  // With collapsing off and a minimum width of 1, a dragged panel can shrink to one pixel but
  // cannot disappear.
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
  // Stretch 1 gives the tree row all the height that the fixed 91 pixels of Panel1 leave over.
  leftLayout->addLayout(upper, 1);

  panRoot = new QFrame(PanelLeft);
  panRoot->setObjectName(QStringLiteral("panRoot"));
  panRoot->setFixedWidth(96);
  panRoot->setFrameShape(QFrame::Panel);
  panRoot->setFrameShadow(QFrame::Sunken);
  panRoot->setAutoFillBackground(true);
  // Filling with the Base role gives the button column the background of a list instead of a
  // window.
  panRoot->setBackgroundRole(QPalette::Base);
  auto* rootLayout = new QVBoxLayout(panRoot);
  rootLayout->setContentsMargins(1, 1, 1, 1);
  rootLayout->setSpacing(0);
  spbDesktop = RootButton(panRoot, "spbDesktop", u"Des&ktop", "user-desktop", QStyle::SP_DesktopIcon);
  spbMyFiles = RootButton(panRoot, "spbMyFiles", u"&My Documents", "folder-documents", QStyle::SP_DirHomeIcon);
  spbComputer = RootButton(panRoot, "spbComputer", u"Com&puter", "computer", QStyle::SP_ComputerIcon);
  spbNetwork = RootButton(panRoot, "spbNetwork", u"&Network", "network-workgroup", QStyle::SP_DriveNetIcon);
  for (QToolButton* b : {spbDesktop, spbMyFiles, spbComputer, spbNetwork}) rootLayout->addWidget(b);
  rootLayout->addStretch(1);
  upper->addWidget(panRoot);

  ShellTreeView = new TShellTreeView(PanelLeft);
  ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
  // Custom menu policy makes the tree emit customContextMenuRequested, which the lambda at the end
  // handles.
  ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  upper->addWidget(ShellTreeView, 1);

  Panel1 = new QFrame(PanelLeft);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // The fixed height has to hold the lowest child placed below: the OK and Cancel buttons end at
  // 57 + 27 = 84.
  Panel1->setFixedHeight(91);
  leftLayout->addWidget(Panel1);
  // Designed for a left panel 408 pixels wide; the anchors keep the distances.
  const int w = 408;
  Panel1->resize(w, 91);
  Label1 = new QLabel(Dialogs(u"&Directory:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 8, 200, 16);
  spbHome = SmallButton(Panel1, "spbHome", u"Go to default folder", "go-home", QStyle::SP_DirHomeIcon);
  spbUp = SmallButton(Panel1, "spbUp", u"One folder up", "go-up", QStyle::SP_FileDialogToParent);
  spbNew = SmallButton(Panel1, "spbNew", u"Create new folder", "folder-new", QStyle::SP_FileDialogNewFolder);
  // With the 8-pixel right margin, spbNew lands at x 379, spbUp at 356 and spbHome at 333. Each
  // button is 21 wide, so there is a 2-pixel gap between them.
  spbHome->move(w - 8 - 3 * 21 - 4, 4);
  spbUp->move(w - 8 - 2 * 21 - 2, 4);
  spbNew->move(w - 8 - 21, 4);
  // The concrete type is kept in pathBox so that onCloseUp can be set further down; the member
  // itself is a plain QComboBox.
  auto* pathBox = new PathComboBox(Panel1);
  cbxSelectedDir = pathBox;
  cbxSelectedDir->setObjectName(QStringLiteral("cbxSelectedDir"));
  cbxSelectedDir->setEditable(true);
  // Enter in the edit field adds no entry, so the list only grows through AddToDirList.
  cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
  // 408 - 16 = 392 pixels wide, which leaves 8 pixels on each side.
  cbxSelectedDir->setGeometry(8, 27, w - 16, 23);
  cbxFiles = new QCheckBox(Dialogs(u"Show &files"), Panel1);
  cbxFiles->setObjectName(QStringLiteral("cbxFiles"));
  cbxFiles->setGeometry(8, 60, 160, 21);
  btbOK = new QPushButton(Dialogs(u"&OK"), Panel1);
  btbOK->setObjectName(QStringLiteral("btbOK"));
  SetButtonIcon(btbOK, "dialog-ok", QStyle::SP_DialogOkButton);
  btbOK->setDefault(true);
  // OK starts at 408 - 8 - 176 - 6 = 218 and Cancel at 312. That gives a 6-pixel gap between them
  // and an 8-pixel right margin (312 + 88 = 400).
  btbOK->setGeometry(w - 8 - 2 * 88 - 6, 57, 88, 27);
  btbCancel = new QPushButton(Dialogs(u"&Cancel"), Panel1);
  btbCancel->setObjectName(QStringLiteral("btbCancel"));
  SetButtonIcon(btbCancel, "dialog-cancel", QStyle::SP_DialogCancelButton);
  btbCancel->setGeometry(w - 8 - 88, 57, 88, 27);
  Label1->setBuddy(cbxSelectedDir);  // the label's mnemonic goes to the path box
  anchors_ = new TAnchors(Panel1);
  anchors_->add(Label1, akLeft | akTop);
  // Buttons keep their distance to the right edge, while the path box, anchored on both sides,
  // grows with the panel.
  for (QWidget* b : {static_cast<QWidget*>(spbHome), static_cast<QWidget*>(spbUp), static_cast<QWidget*>(spbNew),
                     static_cast<QWidget*>(btbOK), static_cast<QWidget*>(btbCancel)})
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
  // When the dialog widens, the left panel takes the extra width and the file list keeps its own.
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  // These are the same starting widths as leftWidth_ and rightWidth_ in the class.
  Splitter->setSizes({801 - 390 - 3, 390});
  // Lays the widgets out now, so their sizes are real before the first show.
  layout()->activate();

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  itmCreate = PopupMenu->addAction(Dialogs(u"Create folder"));
  itmDelete = PopupMenu->addAction(Dialogs(u"Delete folder"));
  // N1 is only a separator. cancel1 has no handler, so choosing it just closes the menu.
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
  // The menu's Create entry shares its handler with the new-folder button.
  ConnectGuarded(itmCreate, &QAction::triggered, this, &TShellDirDialog::spbNewClick);
  ConnectGuarded(itmDelete, &QAction::triggered, this, &TShellDirDialog::itmDeleteClick);
  ConnectGuarded(itmUpdate, &QAction::triggered, this, &TShellDirDialog::itmUpdateClick);
  ConnectGuarded(btbOK, &QPushButton::clicked, this, &TShellDirDialog::btbOKClick);
  // Cancel rejects the dialog directly, so the exec in Execute returns something other than
  // Accepted.
  connect(btbCancel, &QPushButton::clicked, this, &QDialog::reject);
  ConnectGuarded(ShellTreeView, &TShellTreeView::folderChanged, this, &TShellDirDialog::ShellTreeViewChange);
  ConnectGuarded(cbxFiles, &QCheckBox::clicked, this, &TShellDirDialog::cbxFilesClick);
  // Only the user's edits: texts set by the dialog itself do not count as changes.
  ConnectGuarded(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this, &TShellDirDialog::cbxSelectedDirChange);
  pathBox->onCloseUp = [this] {
    // The selected entry is the one the edit field shows; none when the text is no entry.
    const int index =
        cbxSelectedDir->findText(cbxSelectedDir->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An index of -1 makes cbxSelectedDirCloseUp call GotoDirectory with an empty text, which
    // falls back to FDefaultDir.
    RunGuarded(this, [&] { cbxSelectedDirCloseUp(index); });
  };
  // A dragged splitter goes through FormResize, which records the new panel widths and column
  // widths.
  ConnectGuarded(Splitter, &QSplitter::splitterMoved, this, &TShellDirDialog::FormResize);
  connect(ShellTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    RunGuarded(this, [&] {
      // A right click selects the node under the mouse first.
      const QModelIndex index = ShellTreeView->indexAt(pos);
      if (index.isValid()) ShellTreeView->setCurrentIndex(index);
      // Delete is enabled or disabled for the node just selected before the menu opens.
      PopupMenuPopup();
      // pos is in viewport coordinates, so it is mapped from the viewport to place the menu under
      // the mouse. exec returns once the menu closes.
      PopupMenu->exec(ShellTreeView->viewport()->mapToGlobal(pos));
    });
  });
}

}  // namespace ui
