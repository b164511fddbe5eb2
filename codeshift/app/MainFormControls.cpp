// The recoder main window's controls: places at 96 dpi, anchors, texts, pictures, the tab
// order and the wiring of every handler (see MainForm.h).
#include "codeshift/app/MainForm.h"
#include "l10n/Translate.h"
#include "ui/Anchors.h"
#include "ui/HandlerGuard.h"
#include "ui/HistoryCombo.h"
#include "ui/RadioGroup.h"
#include "ui/WindowStyle.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace codeshift {
namespace {

// The most entries each of the three path history boxes keeps, passed to SetMaxItems by the
// history helper below.
constexpr int kMaxHistory = 15;

// Passes the English text to l10n::gettext and converts the UTF-16 result to a QString; every
// caption and tool tip in this file goes through it.
QString Tr(std::u16string_view text) { return QString::fromStdU16String(l10n::gettext(text)); }

// The log's lines are 13 pixels high, as designed.
class TLogLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps the width the base delegate works out and replaces only the height, so every log line is
  // 13 pixels high whatever the font.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(13);
    return size;
  }
};

// A drop-down list that shows its set number of lines: some styles (Fusion among them) drop
// a list down like a menu, as tall as the screen allows, whatever that number says.
class TListedComboStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Returning 0 for this hint makes the combo box drop down a scrolling list capped by
    // maxVisibleItems instead of a menu-like popup; every other hint goes to the base style
    // unchanged.
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Over its own instance of the application's style (a proxy owns its base), living as long
// as the application.
QStyle* ListedComboStyle() {
  // A QPointer becomes null if the style object is destroyed, so a later call builds a new one
  // instead of returning a dangling pointer; otherwise the first call creates it and later calls
  // share it.
  static QPointer<TListedComboStyle> style;
  if (!style) {
    // QStyleFactory::create makes a fresh style of the same name as the application's, and the
    // proxy takes ownership of that instance, so the application's own style object is never
    // handed to the proxy.
    style = new TListedComboStyle(QStyleFactory::create(QApplication::style()->name()));
    // setStyle on a widget does not take ownership, so the application object owns the style and
    // keeps it alive for as long as any box uses it.
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

// Builds every control at fixed 96-dpi positions on four fixed-height panels stacked in a
// zero-spacing vertical layout, with the log between them taking the spare height. Then it anchors
// each panel's controls and connects the handlers. It assigns every control pointer field, which
// the other methods use.
void TfrmMain::CreateControls() {
  setObjectName(QStringLiteral("frmMain"));
  setFont(ui::WindowFont());
  // The fixed panels take 201 + 105 + 100 + 57 = 463 pixels, so at the minimum height of 482 the
  // log keeps 19 pixels.
  resize(496, 584);
  // Narrower, the right-anchored buttons would cover the radio groups.
  setMinimumSize(496, 482);
  // Drops are handled by the window's dragEnterEvent and dropEvent; the history boxes' edits
  // refuse drops, so a drop there reaches the window.
  setAcceptDrops(true);

  auto* layout = new QVBoxLayout(this);
  // With no margins or spacing, the panels and the log sit edge to edge, matching the designed
  // vertical offsets.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // A fixed height means the layout changes only a panel's width; all height changes go to the
  // log.
  auto panel = [this](const char* name, int height) {
    auto* p = new QFrame(this);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::NoFrame);
    p->setFixedHeight(height);
    p->resize(496, height);  // the anchors measure from the designed size
    return p;
  };
  // adjustSize fits each label to its translated caption, so only its position is fixed and a
  // longer translation is not clipped.
  auto label = [](QWidget* parent, const char* name, std::u16string_view caption, int left, int top) {
    auto* l = new QLabel(Tr(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    l->adjustSize();
    return l;
  };
  auto history = [](QWidget* parent, const char* name, QRect geometry) {
    auto* box = new ui::THistoryCombo(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    box->SetMaxItems(kMaxHistory);
    box->SetAutoUpdate(true);
    box->SetEraseSection(false);
    // A folder dropped on the box means the same as one dropped on the window.
    box->lineEdit()->setAcceptDrops(false);
    return box;
  };
  // An auto-raised tool button with a 16 × 16 icon, which ui::ButtonIcon is given by name together
  // with a standard pixmap as the fallback.
  auto speedButton = [](QWidget* parent, const char* name, QRect geometry, const char* icon,
                        QStyle::StandardPixmap fallback, std::u16string_view hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setAutoRaise(true);
    b->setIcon(ui::ButtonIcon(icon, fallback));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(Tr(hint));
    return b;
  };
  auto button = [](QWidget* parent, const char* name, std::u16string_view caption, QRect geometry, const char* icon,
                   QStyle::StandardPixmap fallback, std::u16string_view hint) {
    // An empty caption skips the translation lookup and gives an icon-only button, as for bbInfo
    // and bbExit.
    auto* b = new QPushButton(caption.empty() ? QString() : Tr(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    ui::SetButtonIcon(b, icon, fallback);
    b->setToolTip(Tr(hint));
    return b;
  };

  // Created in tab order, which gives the focus chain.
  paFiles = panel("paFiles", 201);
  Label3 = label(paFiles, "Label3", u"&Source directory", 10, 5);
  edSourceDir = history(paFiles, "edSourceDir", {10, 20, 451, 21});
  // At x 465 and 26 pixels wide, each button ends at 491, 5 pixels inside the designed width of
  // 496, and 4 pixels right of its box, which ends at 10 + 451 = 461.
  sbSourceDir = speedButton(paFiles, "sbSourceDir", {465, 18, 26, 26}, "folder-open", QStyle::SP_DirOpenIcon,
                            u"Select source directory");
  cbSubdir = new QCheckBox(Tr(u"&Include subdirectories"), paFiles);
  cbSubdir->setObjectName(QStringLiteral("cbSubdir"));
  cbSubdir->setGeometry(35, 50, 171, 17);
  Label5 = label(paFiles, "Label5", u"&Text files to convert", 10, 75);
  edTxtFile = history(paFiles, "edTxtFile", {10, 90, 451, 21});
  sbTextFile = speedButton(paFiles, "sbTextFile", {465, 88, 26, 26}, "document-open", QStyle::SP_FileIcon,
                           u"Select source text file");
  Label2 = label(paFiles, "Label2", u"&Destination directory", 10, 115);
  edDestDir = history(paFiles, "edDestDir", {10, 130, 451, 21});
  sbDestDir = speedButton(paFiles, "sbDestDir", {465, 128, 26, 26}, "folder-open", QStyle::SP_DirOpenIcon,
                          u"Select destination directory");
  Label1 = label(paFiles, "Label1", u"Text code &page:", 10, 155);
  cbCodePage = new QComboBox(paFiles);
  cbCodePage->setObjectName(QStringLiteral("cbCodePage"));
  cbCodePage->setGeometry(10, 170, 476, 21);
  cbCodePage->setEditable(false);
  // With the proxy style set on the next line, the open list shows at most 15 pages and scrolls
  // through the rest.
  cbCodePage->setMaxVisibleItems(15);
  cbCodePage->setStyle(ListedComboStyle());
  // A page found by typing its number, in the closed box and in its open list.
  cbCodePage->installEventFilter(this);
  // The popup's view is watched as well, because keys typed while the list is open go to the view,
  // not to the combo box.
  cbCodePage->view()->installEventFilter(this);
  // Each label's mnemonic goes to its box.
  Label3->setBuddy(edSourceDir);
  Label5->setBuddy(edTxtFile);
  Label2->setBuddy(edDestDir);
  Label1->setBuddy(cbCodePage);
  layout->addWidget(paFiles);

  paConvert = panel("paConvert", 105);
  rgDirection = new ui::TRadioGroup(Tr(u"Convert"), paConvert);
  rgDirection->setObjectName(QStringLiteral("rgDirection"));
  rgDirection->setGeometry(10, 0, 216, 56);
  rgDirection->setColumns(2);
  rgDirection->setItems({Tr(u"to &Unicode"), Tr(u"&from Unicode")});
  // The direction starts at "to Unicode", item 0 of the two.
  rgDirection->setItemIndex(0);
  cbBom = new QCheckBox(Tr(u"Write &BOM"), paConvert);
  cbBom->setObjectName(QStringLiteral("cbBom"));
  cbBom->setGeometry(20, 64, 166, 17);
  rgFormat = new ui::TRadioGroup(Tr(u"Unicode format"), paConvert);
  rgFormat->setObjectName(QStringLiteral("rgFormat"));
  rgFormat->setGeometry(230, 0, 216, 101);
  QStringList formats;
  // The run's texts of the forms with a mnemonic each (the log keeps the plain texts).
  for (const char16_t* text : {u"UTF-&8 (Linux)", u"UTF-16&LE (Windows)", u"UTF-16B&E (IBM)"}) formats << Tr(text);
  rgFormat->setItems(formats);
  rgFormat->setItemIndex(0);
  bbInfo = button(paConvert, "bbInfo", {}, {455, 31, 31, 31}, "help-about", QStyle::SP_MessageBoxInformation,
                  u"About the program");
  bbExit = button(paConvert, "bbExit", {}, {455, 66, 31, 31}, "application-exit", QStyle::SP_DialogCloseButton,
                  u"Quit program");
  layout->addWidget(paConvert);

  lbLog = new QListWidget(this);
  lbLog->setObjectName(QStringLiteral("lbLog"));
  // The layout sets the real geometry; this records the designed place at 306, just below the
  // first two panels (201 + 105).
  lbLog->setGeometry(0, 306, 496, 159);
  // Uniform sizes let the view take one line's size for all of them, which the 13-pixel delegate
  // keeps true for every line.
  lbLog->setUniformItemSizes(true);
  lbLog->setItemDelegate(new TLogLineDelegate(lbLog));
  lbLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Right-clicking the log shows the actions added to it, here Copy and Select all.
  lbLog->setContextMenuPolicy(Qt::ActionsContextMenu);
  itmCopy = new QAction(ui::ButtonIcon("edit-copy", QStyle::SP_FileIcon), Tr(u"Copy"), lbLog);
  itmCopy->setObjectName(QStringLiteral("itmCopy"));
  itmCopy->setShortcut(QKeySequence::Copy);
  // With a widget context, Ctrl+C and Ctrl+A act only while the log has the focus, so the edit
  // boxes keep those keys.
  itmCopy->setShortcutContext(Qt::WidgetShortcut);
  lbLog->addAction(itmCopy);
  itmSelectAll = new QAction(Tr(u"Select all"), lbLog);
  itmSelectAll->setObjectName(QStringLiteral("itmSelectAll"));
  itmSelectAll->setShortcut(QKeySequence::SelectAll);
  itmSelectAll->setShortcutContext(Qt::WidgetShortcut);
  lbLog->addAction(itmSelectAll);
  // A stretch of 1 against the panels' fixed heights makes the log the only part that grows or
  // shrinks with the window.
  layout->addWidget(lbLog, 1);

  // The run's options, and the check run beside the Convert button below it.
  paOptions = panel("paOptions", 100);
  auto option = [this](const char* name, std::u16string_view caption, int top, std::u16string_view hint) {
    auto* box = new QCheckBox(Tr(caption), paOptions);
    box->setObjectName(QString::fromLatin1(name));
    // The options lie 19 pixels apart, from 4 down to 80, and at 326 wide end at 336, just left of
    // the right column at 340.
    box->setGeometry(10, top, 326, 17);
    box->setToolTip(Tr(hint));
    return box;
  };
  cbBomOnly =
      option("cbBomOnly", u"&Recognise Unicode only by its BOM", 4,
             u"To Unicode: a file without byte-order mark is read in the selected code page, whatever it holds");
  cbStrict = option("cbStrict", u"Do &not write files with unmappable characters", 23,
                    u"From Unicode: such a file counts as failed and its destination stays as it was");
  cbKeepGoing = option("cbKeepGoing", u"&Keep going after a failed file", 42,
                       u"A file that fails is logged and the run goes on with the next one");
  cbTrashReplaced = option("cbTrashReplaced", u"&Move replaced files to the Trash", 61,
                           u"A file the run replaces can be restored from the Trash");
  cbSkipExisting = option("cbSkipExisting", u"Lea&ve existing files alone", 80,
                          u"A destination that exists already is not replaced; the log says so");
  // Created in the order Tab visits them: the boxes on the left, then the right column.
  bbCheck = button(paOptions, "bbCheck", u"C&heck", {340, 14, 151, 42}, "edit-find", QStyle::SP_FileDialogContentsView,
                   u"Show what a conversion would do, without writing anything");
  laLineEnds = label(paOptions, "laLineEnds", u"&Output line ends:", 340, 61);
  cbLineEnds = new QComboBox(paOptions);
  cbLineEnds->setObjectName(QStringLiteral("cbLineEnds"));
  cbLineEnds->setGeometry(340, 77, 151, 21);
  cbLineEnds->addItems({Tr(u"CR LF (Windows)"), Tr(u"LF (Linux)"), Tr(u"Keep as found")});
  cbLineEnds->setToolTip(Tr(u"How the written files end their lines"));
  laLineEnds->setBuddy(cbLineEnds);
  layout->addWidget(paOptions);

  paBottom = panel("paBottom", 57);
  laStatus = new QLabel(paBottom);
  laStatus->setObjectName(QStringLiteral("laStatus"));
  // Beside the Convert button. While a run goes on it keeps above the progress bar (two
  // lines); otherwise the bar is hidden and the label takes its room too, for a run's summary
  // of counts in a large font or a long language.
  laStatus->setGeometry(10, 3, 324, kStatusIdleHeight);
  laStatus->setWordWrap(true);
  laStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pbProgress = new QProgressBar(paBottom);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  // The bar starts at 37, just below the running label's 3 + 32 = 35; the idle label's 3 + 51 = 54
  // reaches over the hidden bar to near the panel's 57.
  pbProgress->setGeometry(10, 37, 324, 17);
  // A range of 0 to 1 at value 0 shows an empty bar until a run sets its own values.
  pbProgress->setRange(0, 1);
  pbProgress->setValue(0);
  pbProgress->hide();  // shown while a run goes on
  bbConvert = button(paBottom, "bbConvert", u"&Convert", {340, 10, 151, 42}, "media-playback-start",
                     QStyle::SP_MediaPlay, u"Start conversion");
  layout->addWidget(paBottom);

  // The request asks for several files at once, each of which, and each folder of which, must
  // exist.
  OpenDialog.kind = ui::FileDialogRequest::Kind::OpenMany;
  OpenDialog.fileMustExist = true;
  OpenDialog.pathMustExist = true;

  // Each panel gets its own anchor set. Controls flagged akRight follow the panel's right edge,
  // and those flagged akLeft and akRight as well widen with it.
  auto* filesAnchors = new ui::TAnchors(paFiles);
  // The casts give the initializer list one element type, since the controls are of different
  // classes.
  for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(cbSubdir), static_cast<QWidget*>(Label5),
                     static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label1)})
    filesAnchors->add(w, ui::akLeft | ui::akTop);
  for (QWidget* w : {static_cast<QWidget*>(edSourceDir), static_cast<QWidget*>(edTxtFile),
                     static_cast<QWidget*>(edDestDir), static_cast<QWidget*>(cbCodePage)})
    filesAnchors->add(w, ui::akLeft | ui::akTop | ui::akRight);
  for (QWidget* w : {sbSourceDir, sbTextFile, sbDestDir}) filesAnchors->add(w, ui::akTop | ui::akRight);
  auto* convertAnchors = new ui::TAnchors(paConvert);
  for (QWidget* w : {static_cast<QWidget*>(rgDirection), static_cast<QWidget*>(cbBom), static_cast<QWidget*>(rgFormat)})
    convertAnchors->add(w, ui::akLeft | ui::akTop);
  for (QWidget* w : {bbInfo, bbExit}) convertAnchors->add(w, ui::akTop | ui::akRight);
  auto* optionsAnchors = new ui::TAnchors(paOptions);
  for (QWidget* w : {cbBomOnly, cbStrict, cbKeepGoing, cbTrashReplaced, cbSkipExisting})
    optionsAnchors->add(w, ui::akLeft | ui::akTop);
  for (QWidget* w :
       {static_cast<QWidget*>(bbCheck), static_cast<QWidget*>(laLineEnds), static_cast<QWidget*>(cbLineEnds)})
    optionsAnchors->add(w, ui::akTop | ui::akRight);
  auto* bottomAnchors = new ui::TAnchors(paBottom);
  bottomAnchors->add(laStatus, ui::akLeft | ui::akTop | ui::akRight);
  bottomAnchors->add(pbProgress, ui::akLeft | ui::akTop | ui::akRight);
  bottomAnchors->add(bbConvert, ui::akTop | ui::akRight);

  ui::ConnectGuarded(rgDirection, &ui::TRadioGroup::clicked, this, &TfrmMain::rgDirectionClick);
  // Text changes in the patterns box and in the destination box both run the same handler.
  ui::ConnectGuarded(edTxtFile, &QComboBox::editTextChanged, this, &TfrmMain::edTxtFileChange);
  ui::ConnectGuarded(edDestDir, &QComboBox::editTextChanged, this, &TfrmMain::edTxtFileChange);
  // currentIndexChanged also fires when code changes the selection, not only when the user does,
  // so filling or selecting in this box runs cbCodePageChange.
  ui::ConnectGuarded(cbCodePage, &QComboBox::currentIndexChanged, this, &TfrmMain::cbCodePageChange);
  ui::ConnectGuarded(bbExit, &QPushButton::clicked, this, &TfrmMain::bbExitClick);
  ui::ConnectGuarded(bbInfo, &QPushButton::clicked, this, &TfrmMain::bbInfoClick);
  ui::ConnectGuarded(sbSourceDir, &QToolButton::clicked, this, &TfrmMain::sbSourceDirClick);
  ui::ConnectGuarded(sbDestDir, &QToolButton::clicked, this, &TfrmMain::sbDestDirClick);
  ui::ConnectGuarded(sbTextFile, &QToolButton::clicked, this, &TfrmMain::sbTextFileClick);
  ui::ConnectGuarded(bbConvert, &QPushButton::clicked, this, &TfrmMain::bbConvertClick);
  ui::ConnectGuarded(bbCheck, &QPushButton::clicked, this, &TfrmMain::bbCheckClick);
  ui::ConnectGuarded(itmCopy, &QAction::triggered, this, &TfrmMain::itmCopyClick);
  // Select all has no handler method of its own; the lambda selects every log line.
  ui::ConnectGuarded(itmSelectAll, &QAction::triggered, this, [this] { lbLog->selectAll(); });

  // Ctrl+Q quits through the same handler as the Exit button.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setObjectName(QStringLiteral("scQuit"));
  ui::ConnectGuarded(quit, &QShortcut::activated, this, &TfrmMain::bbExitClick);
  // Escape starts disabled, so it does nothing until it is enabled through escape_; when active,
  // it cancels through CancelRun.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setObjectName(QStringLiteral("scCancel"));
  escape_->setEnabled(false);
  ui::ConnectGuarded(escape_, &QShortcut::activated, this, &TfrmMain::CancelRun);
}

}  // namespace codeshift
