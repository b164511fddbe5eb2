// The recoder's main window (see CodeshiftMain.h).
#include "codeshift/app/CodeshiftMain.h"

#include "codeshift/app/RunWorker.h"
#include "codeshift/engine/ProgramEnv.h"
#include "l10n/Translate.h"
#include "platform/IniFile.h"
#include "ui/Anchors.h"
#include "ui/HListBox.h"
#include "ui/HandlerGuard.h"
#include "ui/MessageDialogs.h"
#include "ui/RadioGroup.h"
#include "ui/ShellDirDlg.h"
#include "ui/WindowStyle.h"
#include "util/FileUtils.h"
#include "util/StringUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace codeshift {
namespace {

// Each history box keeps at most this many entries.
constexpr int kMaxHistory = 15;
// Progress-bar units per file. A finished file counts fully, and the file in progress counts by
// its share of bytes read. For example, with 3 files, 1 done and half of the second read, the
// range is 300 and the value is 150.
constexpr int kProgressPerFile = 100;
const QString kConfig = QStringLiteral("Config");

QString Tr(std::u16string_view text) { return QString::fromStdU16String(l10n::gettext(text)); }
QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string U(const QString& text) { return text.toStdU16String(); }
// Borrows the QString's UTF-16 storage without copying it. The view is valid only while that
// string lives unchanged, so each use here ends within the same expression or call.
std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}
// Case-insensitive comparison, used to tell whether the destination box names the same folder as
// the source.
bool SameText(const QString& a, const QString& b) { return util::SameTextNoCase(View(a), View(b)); }

// The log's lines are 13 pixels high, as designed.
class TLogLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps the width from the base delegate and fixes only the height. Together with
  // setUniformItemSizes, every row then measures the same.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(13);
    return size;
  }
};

}  // namespace

// The folder dialog is created only on first use when the caller passes none. ownDirDialog_ then
// owns it, and shellDirDialog_ points at whichever dialog is in use.
TfrmMain::TfrmMain(ui::TShellDirDialog* shellDirDialog, QWidget* parent)
    : QWidget(parent), shellDirDialog_(shellDirDialog) {
  ChooseDirectory = [this](const QString& title, bool hidden, bool fileView, bool zipAsFiles,
                           const QString& homeDir, QString& dir) {
    if (!shellDirDialog_) {
      ownDirDialog_ = std::make_unique<ui::TShellDirDialog>();
      shellDirDialog_ = ownDirDialog_.get();
    }
    return shellDirDialog_->Execute(title, hidden, fileView, zipAsFiles, homeDir, dir);
  };
  // The histories are saved while the window is destroyed, where nothing can be raised: a
  // refused write still reaches the user.
  ui::THistoryCombo::SetSaveErrorHandler([](const QString& message) { ui::ShowErrorBox(nullptr, message); });
  CreateControls();
  // FormCreate writes stored settings into the controls, so it must run after CreateControls has
  // built them.
  ui::RunGuarded(this, [this] { FormCreate(); });
}

TfrmMain::~TfrmMain() {
  // A run still going is stopped and waited for before the controls go.
  delete run_;
  // Cleared, so that anything still asking Running() during the rest of destruction sees no run.
  run_ = nullptr;
}

// True from StartRun until RunFinished clears run_.
bool TfrmMain::Running() const { return run_ != nullptr; }

void TfrmMain::CreateControls() {
  setObjectName(QStringLiteral("frmMain"));
  setFont(ui::WindowFont());
  resize(496, 522);
  // Narrower, the right-anchored buttons would cover the radio groups.
  setMinimumSize(496, 420);
  setAcceptDrops(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Panels have a fixed height. The vertical layout sets their width, and the window's growth in
  // height goes only to the log.
  auto panel = [this](const char* name, int height) {
    auto* p = new QFrame(this);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::NoFrame);
    p->setFixedHeight(height);
    p->resize(496, height);  // the anchors measure from the designed size
    return p;
  };
  auto label = [](QWidget* parent, const char* name, std::u16string_view caption, int left, int top) {
    auto* l = new QLabel(Tr(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    // Sized to the translated caption, which may be longer than the source text.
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
  auto button = [](QWidget* parent, const char* name, std::u16string_view caption, QRect geometry,
                   const char* icon, QStyle::StandardPixmap fallback, std::u16string_view hint) {
    // An empty caption gives an icon-only button, as for bbInfo and bbExit.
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
  Label3 = label(paFiles, "Label3", u"Source directory", 10, 5);
  edSourceDir = history(paFiles, "edSourceDir", {10, 20, 451, 21});
  sbSourceDir = speedButton(paFiles, "sbSourceDir", {465, 18, 26, 26}, "folder-open", QStyle::SP_DirOpenIcon,
                            u"Select source directory");
  cbSubdir = new QCheckBox(Tr(u"Include subdirectories"), paFiles);
  cbSubdir->setObjectName(QStringLiteral("cbSubdir"));
  cbSubdir->setGeometry(35, 50, 171, 17);
  Label5 = label(paFiles, "Label5", u"Text files to convert", 10, 75);
  edTxtFile = history(paFiles, "edTxtFile", {10, 90, 451, 21});
  sbTextFile = speedButton(paFiles, "sbTextFile", {465, 88, 26, 26}, "document-open", QStyle::SP_FileIcon,
                           u"Select source text file");
  Label2 = label(paFiles, "Label2", u"Destination directory", 10, 115);
  edDestDir = history(paFiles, "edDestDir", {10, 130, 451, 21});
  sbDestDir = speedButton(paFiles, "sbDestDir", {465, 128, 26, 26}, "folder-open", QStyle::SP_DirOpenIcon,
                          u"Select destination directory");
  Label1 = label(paFiles, "Label1", u"Text code page:", 10, 155);
  cbCodePage = new QComboBox(paFiles);
  cbCodePage->setObjectName(QStringLiteral("cbCodePage"));
  // Wider than the history boxes, because no speed button stands beside it.
  cbCodePage->setGeometry(10, 170, 476, 21);
  cbCodePage->setEditable(false);
  cbCodePage->setMaxVisibleItems(15);
  layout->addWidget(paFiles);

  paConvert = panel("paConvert", 105);
  rgDirection = new ui::TRadioGroup(Tr(u"Convert"), paConvert);
  rgDirection->setObjectName(QStringLiteral("rgDirection"));
  rgDirection->setGeometry(10, 0, 216, 56);
  rgDirection->setColumns(2);
  // Item 0 means to Unicode and item 1 means from Unicode. rgDirectionClick, FormCreate and the
  // stored "Mode" all rely on this order.
  rgDirection->setItems({Tr(u"to Unicode"), Tr(u"from Unicode")});
  rgDirection->setItemIndex(0);
  cbBom = new QCheckBox(Tr(u"Write BOM"), paConvert);
  cbBom->setObjectName(QStringLiteral("cbBom"));
  cbBom->setGeometry(20, 64, 166, 17);
  rgFormat = new ui::TRadioGroup(Tr(u"Unicode format"), paConvert);
  rgFormat->setObjectName(QStringLiteral("rgFormat"));
  rgFormat->setGeometry(230, 0, 216, 101);
  QStringList formats;
  for (const char16_t* text : UnicodeFormatItemTexts) formats << Tr(text);
  rgFormat->setItems(formats);
  rgFormat->setItemIndex(0);
  bbInfo = button(paConvert, "bbInfo", {}, {455, 31, 31, 31}, "help-about", QStyle::SP_MessageBoxInformation,
                  u"About the program");
  bbExit = button(paConvert, "bbExit", {}, {455, 66, 31, 31}, "application-exit", QStyle::SP_DialogCloseButton,
                  u"Quit program");
  layout->addWidget(paConvert);

  lbLog = new QListWidget(this);
  lbLog->setObjectName(QStringLiteral("lbLog"));
  // The log gets stretch 1 and the three panels fixed heights of 201 + 105 + 57 = 363. At the
  // designed 522 pixels that leaves 159 for the log, and at the minimum height of 420, 57.
  lbLog->setGeometry(0, 306, 496, 159);
  lbLog->setUniformItemSizes(true);
  lbLog->setItemDelegate(new TLogLineDelegate(lbLog));
  // Several lines can be selected, so that itmCopyClick can copy them together.
  lbLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The actions added to the log below form its right-click menu.
  lbLog->setContextMenuPolicy(Qt::ActionsContextMenu);
  itmCopy = new QAction(ui::ButtonIcon("edit-copy", QStyle::SP_FileIcon), Tr(u"Copy"), lbLog);
  itmCopy->setObjectName(QStringLiteral("itmCopy"));
  itmCopy->setShortcut(QKeySequence::Copy);
  // Ctrl+C and Ctrl+A act only while the log has focus, so the edit boxes keep their own copy and
  // select-all.
  itmCopy->setShortcutContext(Qt::WidgetShortcut);
  lbLog->addAction(itmCopy);
  itmSelectAll = new QAction(Tr(u"Select all"), lbLog);
  itmSelectAll->setObjectName(QStringLiteral("itmSelectAll"));
  itmSelectAll->setShortcut(QKeySequence::SelectAll);
  itmSelectAll->setShortcutContext(Qt::WidgetShortcut);
  lbLog->addAction(itmSelectAll);
  layout->addWidget(lbLog, 1);

  paBottom = panel("paBottom", 57);
  laStatus = new QLabel(paBottom);
  laStatus->setObjectName(QStringLiteral("laStatus"));
  laStatus->setGeometry(10, 15, 216, 26);
  laStatus->setWordWrap(true);
  laStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pbProgress = new QProgressBar(paBottom);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  pbProgress->setGeometry(232, 20, 100, 17);
  // A range of 0 to 1 with value 0 shows an empty bar until the first progress arrives.
  pbProgress->setRange(0, 1);
  pbProgress->setValue(0);
  pbProgress->hide();  // shown from the first run on
  bbConvert = button(paBottom, "bbConvert", u"Convert", {340, 10, 151, 42}, "media-playback-start",
                     QStyle::SP_MediaPlay, u"Start conversion");
  layout->addWidget(paBottom);

  // Settings shared by every open-file request; sbTextFileClick fills in the folder, title and
  // filter each time.
  OpenDialog.kind = ui::FileDialogRequest::Kind::OpenMany;
  OpenDialog.fileMustExist = true;
  OpenDialog.pathMustExist = true;

  auto* filesAnchors = new ui::TAnchors(paFiles);
  for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(cbSubdir), static_cast<QWidget*>(Label5),
                     static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label1)})
    filesAnchors->add(w, ui::akLeft | ui::akTop);
  for (QWidget* w : {static_cast<QWidget*>(edSourceDir), static_cast<QWidget*>(edTxtFile),
                     static_cast<QWidget*>(edDestDir), static_cast<QWidget*>(cbCodePage)})
    filesAnchors->add(w, ui::akLeft | ui::akTop | ui::akRight);
  // The speed buttons move with the right edge while the boxes beside them stretch, so the gap
  // between them stays the same.
  for (QWidget* w : {sbSourceDir, sbTextFile, sbDestDir}) filesAnchors->add(w, ui::akTop | ui::akRight);
  auto* convertAnchors = new ui::TAnchors(paConvert);
  for (QWidget* w : {static_cast<QWidget*>(rgDirection), static_cast<QWidget*>(cbBom), static_cast<QWidget*>(rgFormat)})
    convertAnchors->add(w, ui::akLeft | ui::akTop);
  for (QWidget* w : {bbInfo, bbExit}) convertAnchors->add(w, ui::akTop | ui::akRight);
  auto* bottomAnchors = new ui::TAnchors(paBottom);
  bottomAnchors->add(laStatus, ui::akLeft | ui::akTop);
  bottomAnchors->add(pbProgress, ui::akLeft | ui::akTop | ui::akRight);
  bottomAnchors->add(bbConvert, ui::akTop | ui::akRight);

  ui::ConnectGuarded(rgDirection, &ui::TRadioGroup::clicked, this, &TfrmMain::rgDirectionClick);
  // Any change to the patterns, the destination or the code page clears the last run's status,
  // which no longer describes the settings shown.
  ui::ConnectGuarded(edTxtFile, &QComboBox::editTextChanged, this, &TfrmMain::edTxtFileChange);
  ui::ConnectGuarded(edDestDir, &QComboBox::editTextChanged, this, &TfrmMain::edTxtFileChange);
  ui::ConnectGuarded(cbCodePage, &QComboBox::currentIndexChanged, this, &TfrmMain::edTxtFileChange);
  ui::ConnectGuarded(bbExit, &QPushButton::clicked, this, &TfrmMain::bbExitClick);
  ui::ConnectGuarded(bbInfo, &QPushButton::clicked, this, &TfrmMain::bbInfoClick);
  ui::ConnectGuarded(sbSourceDir, &QToolButton::clicked, this, &TfrmMain::sbSourceDirClick);
  ui::ConnectGuarded(sbDestDir, &QToolButton::clicked, this, &TfrmMain::sbDestDirClick);
  ui::ConnectGuarded(sbTextFile, &QToolButton::clicked, this, &TfrmMain::sbTextFileClick);
  ui::ConnectGuarded(bbConvert, &QPushButton::clicked, this, &TfrmMain::bbConvertClick);
  ui::ConnectGuarded(itmCopy, &QAction::triggered, this, &TfrmMain::itmCopyClick);
  ui::ConnectGuarded(itmSelectAll, &QAction::triggered, this, [this] { lbLog->selectAll(); });

  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setObjectName(QStringLiteral("scQuit"));
  ui::ConnectGuarded(quit, &QShortcut::activated, this, &TfrmMain::bbExitClick);
  // Escape cancels only while a run is going. SetRunning enables it, and CancelRun disables it
  // again after one press.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setObjectName(QStringLiteral("scCancel"));
  escape_->setEnabled(false);
  ui::ConnectGuarded(escape_, &QShortcut::activated, this, &TfrmMain::CancelRun);
}

void TfrmMain::FormCreate() {
  ui::SetApplicationTitle(Tr(u"Codeshift"));
  const TProgramPaths paths = InitProgramPaths(true);
  AppPath = Q(paths.AppPath);
  UserPath = Q(paths.UserPath);
  ProgPath = Q(paths.ProgPath);
  const TProgramVersion version =
      ProgramVersion(U(ui::ApplicationTitle()), u" - Vers. 1.0", ProgramCopyright(), 3);
  ProgVersName = Q(version.Name);
  ProgVersDate = Q(version.BuildDate);
  setWindowTitle(Tr(u"Codeshift") + QStringLiteral(" (") + Q(VersionInfo().Comments) + u')');
  // ReadConfig and LoadHistory read this settings file, and FormClose writes it back.
  IniName = Q(SettingsFileName(paths.AppPath));

  ReadConfig();
  // Taken after ReadConfig, so the sub-folder name matches the stored direction.
  SubDir = rgDirection->itemIndex() == 0 ? QStringLiteral("Unicode") : QStringLiteral("Text");

  LoadHistory(edSourceDir, QStringLiteral("Source"));
  LoadHistory(edTxtFile, QStringLiteral("Files"));
  LoadHistory(edDestDir, QStringLiteral("Dest"));

  // Keep the output apart from the source. Two empty boxes are not a folder to keep apart,
  // and a folder typed without its trailing delimiter still gets its sub-folder.
  const QString source = edSourceDir->currentText();
  const QString dest = edDestDir->currentText();
  if (!source.isEmpty() && SameText(dest, source)) {
    // For example, source and destination both "/home/u/txt" with "to Unicode" give
    // "/home/u/txt/Unicode", with the delimiter added because it was missing.
    const QString apart = Q(util::WithTrailingDelimiter(View(dest))) + SubDir;
    edDestDir->setEditText(apart);
    edDestDir->AddItem(apart);
  }
}

void TfrmMain::ReadConfig() {
  const platform::IniFile ini(View(IniName));
  const std::u16string_view config = u"Config";
  cbSubdir->setChecked(ini.ReadBool(config, u"SubDirs", false));
  // Kept until FormShow has filled the code-page list, where it is applied.
  CpIndex = ini.ReadInteger(config, u"CodePage", 0);
  // A negative stored item would leave a run without a direction or a form: item 0 instead.
  rgDirection->setItemIndex(std::max(0, ini.ReadInteger(config, u"Mode", 0)));
  // Called directly for item 1 so that the BOM box is hidden and SubDir becomes "Text"; for item 0
  // the controls as created already match.
  if (rgDirection->itemIndex() == 1) rgDirectionClick();
  rgFormat->setItemIndex(std::max(0, ini.ReadInteger(config, u"Format", 0)));
  cbBom->setChecked(ini.ReadBool(config, u"UseBom", true));

  // The window's place and size from the last time, when it lies on a screen now.
  const int width = ini.ReadInteger(config, u"Width", 0);
  const int height = ini.ReadInteger(config, u"Height", 0);
  // A width or height of 0 means no size was stored, so the window keeps its designed 496 by 522.
  if (width > 0 && height > 0) {
    const QRect place(ini.ReadInteger(config, u"Left", 0), ini.ReadInteger(config, u"Top", 0), width, height);
    // The point 20 pixels inside the stored corner must lie on a current screen. A position left
    // over from a screen no longer attached keeps only the size.
    if (ini.ValueExists(config, u"Left") && QGuiApplication::screenAt(place.topLeft() + QPoint(20, 20)))
      setGeometry(place);
    else
      resize(place.size());
  }
  // Maximized after the geometry is set, so that restoring returns to the stored place and size.
  if (ini.ReadBool(config, u"Maximized", false)) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::LoadHistory(ui::THistoryCombo* box, const QString& section) {
  box->LoadFromIni(IniName, section);
  // The box shows its most recent text; the style follows from the history (UpdateList).
  if (box->HistoryList().Count() > 0) box->setCurrentIndex(0);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again after hiding or minimizing; the code-page list is filled only on the
  // first.
  if (shown_) return;
  shown_ = true;
  ui::RunGuarded(this, [this] { FormShow(); });
}

void TfrmMain::FormShow() {
  std::vector<CodePageEntry> entries;
  // Without code pages no run can name one, so the program ends instead of showing an empty list.
  if (!ListCodePages(entries, EnumerateCodePages)) {
    ui::ShowError(Tr(u"Error reading code pages"), ui::dmActiveForm);
    // Closed once the showing is over, which ends the program.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  // Filling the list would emit currentIndexChanged, which clears the status through
  // edTxtFileChange; signals stay blocked until the end of the method.
  const QSignalBlocker blocker(cbCodePage);
  cbCodePage->clear();
  for (const CodePageEntry& entry : entries) cbCodePage->addItem(Q(entry.text), entry.number);
  // A stored index beyond the list, for example 40 when fewer pages exist now, selects nothing.
  // SettingsFromControls then leaves the run's code page unset.
  cbCodePage->setCurrentIndex(CpIndex >= 0 && CpIndex < cbCodePage->count() ? CpIndex : -1);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (Running()) {
    // closeAfterRun_ means a close is already waiting for the cancelled run, so a further close
    // request is refused without asking again.
    if (closeAfterRun_ ||
        !ui::AskYesNo(windowTitle(), Tr(u"A conversion is running. Cancel it and quit?"), ui::dmActiveForm)) {
      event->ignore();
      return;
    }
    // The run may have ended while the question was open; otherwise the settings are saved
    // and the window closes once the cancelled run has ended.
    if (Running()) {
      closeAfterRun_ = true;
      CancelRun();
      event->ignore();
      return;
    }
  }
  // Reached only with no run going, either at once or through the close() in RunFinished; only
  // then are the settings saved.
  ui::RunGuarded(this, [this] { FormClose(); });
  event->accept();
}

// Writes the same keys ReadConfig reads, in the same "Config" section.
void TfrmMain::FormClose() {
  platform::IniFile ini(View(IniName));
  const std::u16string_view config = u"Config";
  ini.WriteBool(config, u"SubDirs", cbSubdir->isChecked());
  ini.WriteInteger(config, u"CodePage", cbCodePage->currentIndex());
  ini.WriteInteger(config, u"Mode", rgDirection->itemIndex());
  ini.WriteInteger(config, u"Format", rgFormat->itemIndex());
  ini.WriteBool(config, u"UseBom", cbBom->isChecked());
  const bool maximized = isMaximized();
  // When maximized, the restored geometry is stored rather than the screen-filling one, and
  // "Maximized" brings the full size back.
  const QRect place = maximized ? normalGeometry() : geometry();
  ini.WriteInteger(config, u"Left", place.x());
  ini.WriteInteger(config, u"Top", place.y());
  ini.WriteInteger(config, u"Width", place.width());
  ini.WriteInteger(config, u"Height", place.height());
  ini.WriteBool(config, u"Maximized", maximized);
}

// The BOM choice applies only to Unicode output. The destination text already in its box keeps its
// old sub-folder name; only later choices use the new SubDir.
void TfrmMain::rgDirectionClick() {
  const bool toUnicode = rgDirection->itemIndex() == 0;
  cbBom->setVisible(toUnicode);
  SubDir = toUnicode ? QStringLiteral("Unicode") : QStringLiteral("Text");
  laStatus->clear();
}

void TfrmMain::edTxtFileChange() { laStatus->clear(); }

void TfrmMain::bbExitClick() { close(); }

void TfrmMain::bbInfoClick() {
  const QPoint point = ui::ButtonCornerPoint(bbInfo);
  QString text = ProgVersName + QStringLiteral(" - ") + ProgVersDate + u'\n' + Q(ProgramCopyright());
  // A build without a contact address shows no empty "E-Mail:" line.
  const QString contact = Q(ProgramContact());
  if (!contact.isEmpty()) text += u'\n' + Tr(u"E-Mail: ") + contact;
  ui::ShowInfoAt(point, text, ui::dmActiveForm);
}

// An empty source box starts the dialog at the user folder.
void TfrmMain::sbSourceDirClick() {
  QString folder = edSourceDir->currentText();
  if (folder.isEmpty()) folder = UserPath;
  if (!ChooseDirectory(Tr(u"Folder to source text files"), true, true, true, QString(), folder)) return;
  SourceFolderChosen(folder);
}

// The destination follows the source only when it is empty or names the same folder. For example,
// a dropped "/home/u/txt" arrives as "/home/u/txt/" and, going to Unicode, gives
// "/home/u/txt/Unicode".
void TfrmMain::SourceFolderChosen(const QString& folder) {
  edSourceDir->setEditText(folder);
  edSourceDir->AddItem(folder);
  const QString dest = edDestDir->currentText();
  if (dest.isEmpty() || SameText(dest, folder)) {
    const QString apart = folder + SubDir;
    edDestDir->setEditText(apart);
    edDestDir->AddItem(apart);
  }
}

// The dialog starts at the destination, else the source, else the user folder. A choice equal to
// the source gets SubDir appended, so output never lands beside its input.
void TfrmMain::sbDestDirClick() {
  const QString source = edSourceDir->currentText();
  QString folder = edDestDir->currentText();
  if (folder.isEmpty()) folder = source;
  if (folder.isEmpty()) folder = UserPath;
  if (!ChooseDirectory(Tr(u"Folder for converted text"), true, true, true, source, folder)) return;
  if (SameText(folder, source)) folder += SubDir;
  edDestDir->setEditText(folder);
  edDestDir->AddItem(folder);
}

void TfrmMain::sbTextFileClick() {
  OpenDialog.directory = edSourceDir->currentText();
  OpenDialog.fileName.clear();
  OpenDialog.title = Tr(u"Select text files");
  // Built as pairs of description and pattern separated by "|": text files, HTML files, then all
  // files.
  OpenDialog.filter = Tr(u"Text files") + QStringLiteral("|*.") + QStringLiteral("txt") + u'|' +
                      Tr(u"HTML files") + u'|' + QStringLiteral("*.html;*.htt") + QStringLiteral("|all|*.*");
  const QStringList files = ui::Desktop().runFileDialog(this, OpenDialog);
  if (files.isEmpty()) return;
  TextFilesChosen(files);
}

// The source folder is taken from the first file only, up to and including its last "/". For
// example, "/home/u/a.txt" and "/home/u/b.txt" give the source "/home/u/" and the patterns
// "a.txt;b.txt".
void TfrmMain::TextFilesChosen(const QStringList& files) {
  const QString& first = files.first();
  const QString folder = first.left(first.lastIndexOf(u'/') + 1);
  if (folder != edSourceDir->currentText()) {
    edSourceDir->setEditText(folder);
    edSourceDir->AddItem(folder);
  }
  QStringList names;
  for (const QString& file : files) names << file.mid(file.lastIndexOf(u'/') + 1);
  const QString patterns = names.join(u';');
  edTxtFile->setEditText(patterns);
  edTxtFile->AddItem(patterns);
  laStatus->clear();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  // No drop is offered while a run is going, since the controls it would change are locked.
  if (Running() || !event->mimeData()->hasUrls()) return;
  const QList<QUrl> urls = event->mimeData()->urls();
  if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
    event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
  if (Running()) return;
  QStringList folders;
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    (QFileInfo(path).isDir() ? folders : files) << path;
  }
  // Only non-local URLs were dropped: the drop is left unaccepted.
  if (folders.isEmpty() && files.isEmpty()) return;
  event->acceptProposedAction();
  ui::RunGuarded(this, [&] {
    // A folder names the source; files name the patterns (and their folder the source).
    if (!files.isEmpty())
      TextFilesChosen(files);
    else
      SourceFolderChosen(Q(util::WithTrailingDelimiter(View(folders.first()))));
  });
}

void TfrmMain::itmCopyClick() {
  // Rows come in the order they were selected; they are sorted so the copy keeps the log's order.
  QModelIndexList rows = lbLog->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;  // the clipboard keeps what it holds
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& row : rows) lines << row.data().toString();
  ui::Desktop().setClipboardText(lines.join(u'\n'));
}

// Reads the controls into one value for the run, which works from that copy and not from the
// controls. With no code page selected, CodePage stays as RunSettings leaves it; otherwise the
// item's data holds the number stored in FormShow.
RunSettings TfrmMain::SettingsFromControls() const {
  RunSettings settings;
  settings.Patterns = U(edTxtFile->currentText());
  settings.SourceRoot = U(edSourceDir->currentText());
  settings.DestRoot = U(edDestDir->currentText());
  settings.Subdirectories = cbSubdir->isChecked();
  settings.DirectionIndex = rgDirection->itemIndex();
  settings.FormatIndex = rgFormat->itemIndex();
  if (cbCodePage->currentIndex() >= 0)
    settings.CodePage = CodePageChoice{cbCodePage->currentData().toUInt(), U(cbCodePage->currentText())};
  settings.WriteBom = cbBom->isChecked();
  return settings;
}

// The same button starts a run and, while one is going, cancels it.
void TfrmMain::bbConvertClick() {
  if (Running()) {
    CancelRun();
    return;
  }
  RunSettings settings = SettingsFromControls();
  if (settings.Patterns.empty()) return;  // nothing is logged or shown
  StartRun(std::move(settings));
}

// The handlers tie the run back to this window. SetRunning locks the controls before start(), so
// no batch can find them still editable.
void TfrmMain::StartRun(RunSettings settings) {
  TRunHandlers handlers;
  handlers.deliver = [this](TRunBatch&& batch) { ApplyBatch(std::move(batch)); };
  // The run's questions come while the window is closing only when a close cancelled it:
  // then nothing more is asked or shown.
  handlers.askYesNo = [this](const QString& message) {
    // Answers "no" without asking once a close is waiting.
    return !closeAfterRun_ && ui::AskYesNo(windowTitle(), message, ui::dmActiveForm);
  };
  handlers.showError = [this](const QString& message) {
    if (!closeAfterRun_) ui::ShowError(windowTitle(), message, ui::dmActiveForm);
  };
  handlers.finished = [this](const RunResult& result, std::exception_ptr error) { RunFinished(result, error); };
  // A child of this window, so it is also freed with it if still present.
  run_ = new TRunWorker(std::move(settings), std::move(handlers), this);
  SetRunning(true);
  run_->start();
}

void TfrmMain::CancelRun() {
  if (!run_) return;
  run_->cancel();
  // Pressed once is enough; the button comes back when the run has stopped.
  bbConvert->setEnabled(false);
  escape_->setEnabled(false);
}

// The convert button is enabled in both states, undoing CancelRun's disabling once a run has
// ended. The progress bar is reset at the start and keeps its last values after the run.
void TfrmMain::SetRunning(bool running) {
  paFiles->setEnabled(!running);
  rgDirection->setEnabled(!running);
  cbBom->setEnabled(!running);
  rgFormat->setEnabled(!running);
  escape_->setEnabled(running);
  bbConvert->setEnabled(true);
  if (running) {
    bbConvert->setText(Tr(u"Cancel"));
    bbConvert->setToolTip(Tr(u"Stop the conversion"));
    ui::SetButtonIcon(bbConvert, "process-stop", QStyle::SP_BrowserStop);
    pbProgress->setRange(0, 1);
    pbProgress->setValue(0);
    pbProgress->setFormat(QString());
    pbProgress->show();
  } else {
    bbConvert->setText(Tr(u"Convert"));
    bbConvert->setToolTip(Tr(u"Start conversion"));
    ui::SetButtonIcon(bbConvert, "media-playback-start", QStyle::SP_MediaPlay);
  }
}

// Each part of a batch is optional. Clearing comes first, so a batch can start a fresh log and
// fill it at once.
void TfrmMain::ApplyBatch(TRunBatch&& batch) {
  if (batch.clearLog) lbLog->clear();
  if (!batch.lines.isEmpty()) {
    lbLog->addItems(batch.lines);
    lbLog->scrollToBottom();
  }
  if (batch.status) laStatus->setText(*batch.status);
  if (batch.progress) ShowProgress(*batch.progress);
}

// For example, FilesTotal 4, FilesDone 1, BytesDone 250 and BytesTotal 1000 give a range of 400, a
// value of 100 + 25 = 125 and the text "1 / 4 (25%)". The file count is capped at INT_MAX / 100 so
// that total × 100 stays within int.
void TfrmMain::ShowProgress(const RunProgress& progress) {
  // Whole files, and the share of the file in progress that has been read.
  const int total = static_cast<int>(std::min<unsigned>(progress.FilesTotal, INT_MAX / kProgressPerFile));
  int done = static_cast<int>(std::min<unsigned>(progress.FilesDone, total)) * kProgressPerFile;
  if (progress.BytesTotal > 0)
    done += static_cast<int>(std::min(progress.BytesDone, progress.BytesTotal) * kProgressPerFile / progress.BytesTotal);
  pbProgress->setRange(0, std::max(1, total * kProgressPerFile));
  // Clamped, since finished files plus the current file's share can exceed the range once the last
  // file is counted.
  pbProgress->setValue(std::min(done, pbProgress->maximum()));
  QString text = QString::number(progress.FilesDone) + QStringLiteral(" / ") + QString::number(progress.FilesTotal);
  if (progress.BytesTotal > 0)
    text += QStringLiteral(" (") + QString::number(progress.BytesDone * 100 / progress.BytesTotal) + QStringLiteral("%)");
  pbProgress->setFormat(text);
}

void TfrmMain::RunFinished(const RunResult& result, std::exception_ptr error) {
  // The worker calls this handler, so it is deleted later, once control has left it.
  run_->deleteLater();
  run_ = nullptr;
  SetRunning(false);
  (void)result;
  // An error that ended the run reaches the user as an error escaping the click would.
  if (error) ui::RunGuarded(this, [&] { std::rethrow_exception(error); });
  // Running() is now false, so this close saves the settings and is accepted.
  if (closeAfterRun_) close();
}

}  // namespace codeshift
