// The recoder's main window (see MainForm.h).
#include "codeshift/app/MainForm.h"

#include "codeshift/app/RunWorker.h"
#include "codeshift/appinfo/ProgramEnv.h"
#include "codeshift/engine/CharsetDetector.h"
#include "l10n/Translate.h"
#include "l10n/widgets/TranslateComponent.h"
#include "settings/IniFile.h"
#include "text/CodePages.h"
#include "ui/HandlerGuard.h"
#include "ui/HistoryCombo.h"
#include "ui/MessageDialogs.h"
#include "ui/RadioGroup.h"
#include "ui/ShellDirDialog.h"
#include "ui/WindowStyle.h"
#include "util/FileUtils.h"
#include "util/StringUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace codeshift {
namespace {

constexpr int kProgressPerFile = 100;

QString Tr(std::u16string_view text) { return QString::fromStdU16String(l10n::gettext(text)); }
QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string U(const QString& text) { return text.toStdU16String(); }
std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}
bool SameText(const QString& a, const QString& b) { return util::SameTextNoCase(View(a), View(b)); }

}  // namespace

TfrmMain::TfrmMain(ui::TShellDirDialog* shellDirDialog, QWidget* parent)
    : QWidget(parent), shellDirDialog_(shellDirDialog) {
  ChooseDirectory = [this](const QString& title, bool hidden, bool fileView, bool zipAsFiles, const QString& homeDir,
                           QString& dir) {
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
  ui::RunGuarded(this, [this] { FormCreate(); });
}

TfrmMain::~TfrmMain() {
  // A run still going is stopped and its thread joined before the controls go; no events run
  // meanwhile.
  delete run_;
  run_ = nullptr;
}

bool TfrmMain::Running() const { return run_ != nullptr; }

void TfrmMain::FormCreate() {
  l10n::TranslateComponent(this);
  ui::SetApplicationTitle(Tr(u"Codeshift"));
  const TProgramPaths paths = InitProgramPaths(true);
  AppPath = Q(paths.AppPath);
  UserPath = Q(paths.UserPath);
  ProgPath = Q(paths.ProgPath);
  const TProgramVersion version = ProgramVersion(U(ui::ApplicationTitle()), u" - Vers. 1.0", ProgramCopyright(), 3);
  ProgVersName = Q(version.Name);
  ProgVersDate = Q(version.BuildDate);
  setWindowTitle(Tr(u"Codeshift") + QStringLiteral(" (") + Q(VersionInfo().Comments) + u')');
  IniName = Q(SettingsFileName(paths.AppPath));

  ReadConfig();
  SubDir = rgDirection->itemIndex() == 0 ? QStringLiteral("Unicode") : QStringLiteral("Text");

  LoadHistory(edSourceDir, QStringLiteral("Source"));
  LoadHistory(edTxtFile, QStringLiteral("Files"));
  LoadHistory(edDestDir, QStringLiteral("Dest"));

  // Keep the output apart from the source. Two empty boxes are not a folder to keep apart,
  // and a folder typed without its trailing delimiter still gets its sub-folder.
  const QString source = edSourceDir->currentText();
  const QString dest = edDestDir->currentText();
  if (!source.isEmpty() && SameText(dest, source)) {
    const QString apart = Q(util::WithTrailingDelimiter(View(dest))) + SubDir;
    edDestDir->setEditText(apart);
    edDestDir->AddItem(apart);
  }
}

void TfrmMain::ReadConfig() {
  const settings::IniFile ini(View(IniName));
  const std::u16string_view config = u"Config";
  cbSubdir->setChecked(ini.ReadBool(config, u"SubDirs", false));
  // "Automatic" has a key of its own: the stored position keeps naming the same page, also
  // for a program that does not know the entry. The page's number beside it still names the
  // page when the list has changed; a position alone is all older files hold (-1: none).
  CpIndex = ini.ReadInteger(config, u"CodePage", -1);
  CpNumber = static_cast<unsigned>(std::max(0, ini.ReadInteger(config, u"CodePageNumber", 0)));
  AutoCodePage = ini.ReadBool(config, u"AutoCodePage", false);
  // A negative stored item would leave a run without a direction or a form: item 0 instead.
  rgDirection->setItemIndex(std::max(0, ini.ReadInteger(config, u"Mode", 0)));
  if (rgDirection->itemIndex() == 1) rgDirectionClick();
  rgFormat->setItemIndex(std::max(0, ini.ReadInteger(config, u"Format", 0)));
  cbBom->setChecked(ini.ReadBool(config, u"UseBom", true));
  cbBomOnly->setChecked(ini.ReadBool(config, u"BomOnly", false));
  cbStrict->setChecked(ini.ReadBool(config, u"Strict", false));
  cbKeepGoing->setChecked(ini.ReadBool(config, u"KeepGoing", false));
  cbTrashReplaced->setChecked(ini.ReadBool(config, u"TrashReplaced", false));
  cbSkipExisting->setChecked(ini.ReadBool(config, u"SkipExisting", false));
  Jobs = static_cast<unsigned>(std::max(0, ini.ReadInteger(config, u"Jobs", 0)));
  // 0 CR LF, 1 LF, 2 as found; anything else is the default.
  const int lineEnds = ini.ReadInteger(config, u"LineEnds", 0);
  cbLineEnds->setCurrentIndex(lineEnds >= 0 && lineEnds < cbLineEnds->count() ? lineEnds : 0);
  UpdateOptions();

  // The window's place and size from the last time, when it lies on a screen now.
  const int width = ini.ReadInteger(config, u"Width", 0);
  const int height = ini.ReadInteger(config, u"Height", 0);
  if (width > 0 && height > 0) {
    const QRect place(ini.ReadInteger(config, u"Left", 0), ini.ReadInteger(config, u"Top", 0), width, height);
    if (ini.ValueExists(config, u"Left") && QGuiApplication::screenAt(place.topLeft() + QPoint(20, 20)))
      setGeometry(place);
    else
      resize(place.size());
  }
  if (width > 0 && height > 0) KeepWithinScreen();
  if (ini.ReadBool(config, u"Maximized", false)) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::KeepWithinScreen() {
  // A place stored at another font, scale or screen can reach past this screen's edges,
  // with Convert out of reach: the window is shrunk (not below its minimum) and moved in.
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = this->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();  // the same as geometry() until the window is shown
  const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                         frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
  if (area.contains(frame)) return;
  const QSize room = area.size().shrunkBy(margins);
  resize(size().boundedTo(room).expandedTo(minimumSize()));
  const QRect outer = frameGeometry();
  const int x = std::max(area.left(), std::min(outer.left(), area.left() + area.width() - outer.width()));
  const int y = std::max(area.top(), std::min(outer.top(), area.top() + area.height() - outer.height()));
  move(x, y);
}

void TfrmMain::LoadHistory(ui::THistoryCombo* box, const QString& section) {
  box->LoadFromIni(IniName, section);
  // The box shows its most recent text; the style follows from the history (UpdateList).
  if (box->HistoryList().Count() > 0) box->setCurrentIndex(0);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  ui::RunGuarded(this, [this] { FormShow(); });
}

void TfrmMain::FormShow() {
  // Now that the window has its frame.
  if (!isMaximized()) KeepWithinScreen();
  // Listing the pages opens every one of them, which held the window back: the box shows the
  // stored page at once and gets its list once the window is on the screen (or when the box is
  // used before that). A position stored without its page's number needs the list at once.
  if (!ShowStoredCodePage()) {
    ListCodePagesInBox();
    return;
  }
  QMetaObject::invokeMethod(
      this, [this] { ui::RunGuarded(this, [this] { ListCodePagesInBox(); }); }, Qt::QueuedConnection);
}

bool TfrmMain::ShowStoredCodePage() {
  QString text;
  unsigned number = AutomaticCodePage;
  if (AutoCodePage) {
    text = Tr(msg::kAutomaticEntry);
  } else {
    if (CpNumber == 0 && CpIndex >= 0) return false;
    std::optional<CodePageEntry> entry = CpNumber != 0 ? FindCodePageEntry(CpNumber) : std::nullopt;
    if (!entry) entry = FindCodePageEntry(text::DefaultAnsiCodePage());
    if (!entry) return false;
    text = Q(entry->text);
    number = entry->number;
  }
  const QSignalBlocker blocker(cbCodePage);
  cbCodePage->addItem(text, number);
  cbCodePage->setCurrentIndex(0);
  return true;
}

bool TfrmMain::ListCodePagesInBox() {
  if (codePagesListed_ || codePageListingFailed_) return codePagesListed_;
  std::vector<CodePageEntry> entries;
  if (!ListCodePages(entries, EnumerateCodePages)) {
    codePageListingFailed_ = true;
    {
      // No page to choose from: the box offers none, and the stored one stays as it was.
      const QSignalBlocker blocker(cbCodePage);
      cbCodePage->clear();
    }
    ui::ShowError(Tr(msg::kErrorReadingCodePages), ui::dmActiveForm);
    // Closed once the showing is over, which ends the program.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return false;
  }
  const QSignalBlocker blocker(cbCodePage);
  cbCodePage->clear();
  for (const CodePageEntry& entry : entries) cbCodePage->addItem(Q(entry.text), entry.number);
  // Last, so that no stored position moves.
  cbCodePage->addItem(Tr(msg::kAutomaticEntry), AutomaticCodePage);
  CpIndex = StoredCodePageIndex(entries);
  cbCodePage->setCurrentIndex(AutoCodePage ? static_cast<int>(entries.size()) : CpIndex);
  codePagesListed_ = true;
  return true;
}

int TfrmMain::StoredCodePageIndex(const std::vector<CodePageEntry>& entries) const {
  const auto position = [&entries](unsigned number) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [number](const CodePageEntry& entry) { return entry.number == number; });
    return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
  };
  const int pages = static_cast<int>(entries.size());
  int index = -1;
  if (CpNumber != 0)
    index = position(CpNumber);
  else if (CpIndex >= 0 && CpIndex < pages)
    index = CpIndex;
  // A first start, or a page the list no longer holds: the locale's legacy page, as the
  // command line takes by default; never no page at all, which no run could use.
  if (index < 0) index = position(text::DefaultAnsiCodePage());
  if (index < 0 && pages > 0) index = 0;
  return index;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (Running()) {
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
  ui::RunGuarded(this, [this] { FormClose(); });
  event->accept();
}

void TfrmMain::FormClose() {
  // Everything goes to the file in one write: each value written on its own would replace
  // and flush the file once per key.
  settings::IniBatch ini(View(IniName));
  const std::u16string_view config = u"Config";
  ini.WriteBool(config, u"SubDirs", cbSubdir->isChecked());
  // A list that was never filled (the listing failed, or the window closed before it came)
  // leaves the stored page as it was.
  if (codePagesListed_ && CpIndex >= 0 && CpIndex < cbCodePage->count()) {
    const bool automatic = AutomaticSelected();
    ini.WriteInteger(config, u"CodePage", CpIndex);
    ini.WriteInteger(config, u"CodePageNumber", static_cast<int>(cbCodePage->itemData(CpIndex).toUInt()));
    ini.WriteBool(config, u"AutoCodePage", automatic);
  }
  ini.WriteInteger(config, u"Mode", rgDirection->itemIndex());
  ini.WriteInteger(config, u"Format", rgFormat->itemIndex());
  ini.WriteBool(config, u"UseBom", cbBom->isChecked());
  ini.WriteBool(config, u"BomOnly", cbBomOnly->isChecked());
  ini.WriteBool(config, u"Strict", cbStrict->isChecked());
  ini.WriteBool(config, u"KeepGoing", cbKeepGoing->isChecked());
  ini.WriteBool(config, u"TrashReplaced", cbTrashReplaced->isChecked());
  ini.WriteBool(config, u"SkipExisting", cbSkipExisting->isChecked());
  if (Jobs != 0) ini.WriteInteger(config, u"Jobs", static_cast<int>(Jobs));  // absent: every processor
  ini.WriteInteger(config, u"LineEnds", cbLineEnds->currentIndex());
  const bool maximized = isMaximized();
  const QRect place = maximized ? normalGeometry() : geometry();
  ini.WriteInteger(config, u"Left", place.x());
  ini.WriteInteger(config, u"Top", place.y());
  ini.WriteInteger(config, u"Width", place.width());
  ini.WriteInteger(config, u"Height", place.height());
  ini.WriteBool(config, u"Maximized", maximized);
  for (ui::THistoryCombo* box : {edSourceDir, edTxtFile, edDestDir}) box->SaveToIni(ini);
  ini.Commit();
}

void TfrmMain::rgDirectionClick() {
  const bool toUnicode = rgDirection->itemIndex() == 0;
  cbBom->setVisible(toUnicode);
  SubDir = toUnicode ? QStringLiteral("Unicode") : QStringLiteral("Text");
  UpdateOptions();
  laStatus->clear();
}

void TfrmMain::UpdateOptions() {
  // Each option acts in one direction only; during a run none can change.
  const bool idle = !Running();
  const bool toUnicode = rgDirection->itemIndex() == 0;
  cbBomOnly->setEnabled(idle && toUnicode);
  cbStrict->setEnabled(idle && !toUnicode);
  cbKeepGoing->setEnabled(idle);
  for (QWidget* w : {static_cast<QWidget*>(cbTrashReplaced), static_cast<QWidget*>(cbSkipExisting),
                     static_cast<QWidget*>(cbLineEnds)})
    w->setEnabled(idle);
  bbCheck->setEnabled(idle);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  QAbstractItemView* list = cbCodePage->view();
  const bool inList = watched == list;
  if (watched != cbCodePage && !inList) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      // Used before its list came: the whole list first, so that the box moves in it.
      ui::RunGuarded(this, [this] { ListCodePagesInBox(); });
      break;
    default: break;
  }
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  if (text.size() != 1 || !text[0].isDigit() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return QWidget::eventFilter(watched, event);
  // The box's own search compares the start of the texts ("ANSI - ..."), which no number
  // matches. Digits typed in quick succession make one number: "437" selects that page, or
  // while it is incomplete the first page whose number begins with the digits.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - typedAt_ > QApplication::keyboardInputInterval()) typedNumber_.clear();
  typedAt_ = now;
  typedNumber_ += text;
  int found = -1;
  for (int i = 0; i < cbCodePage->count(); ++i) {
    const unsigned number = cbCodePage->itemData(i).toUInt();
    if (number == AutomaticCodePage) continue;
    const QString digits = QString::number(number);
    if (digits == typedNumber_) {
      found = i;
      break;
    }
    if (found < 0 && digits.startsWith(typedNumber_)) found = i;
  }
  if (found < 0) return true;
  if (inList) {
    // The open list only moves its highlight: Return takes the page, Escape keeps the old one.
    const QModelIndex index =
        cbCodePage->model()->index(found, cbCodePage->modelColumn(), cbCodePage->rootModelIndex());
    list->setCurrentIndex(index);
    list->scrollTo(index);
  } else {
    cbCodePage->setCurrentIndex(found);
  }
  return true;
}

bool TfrmMain::AutomaticSelected() const {
  return cbCodePage->currentIndex() >= 0 && cbCodePage->currentData().toUInt() == AutomaticCodePage;
}

void TfrmMain::cbCodePageChange() {
  if (cbCodePage->currentIndex() >= 0 && !AutomaticSelected()) CpIndex = cbCodePage->currentIndex();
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

void TfrmMain::sbSourceDirClick() {
  QString folder = edSourceDir->currentText();
  if (folder.isEmpty()) folder = UserPath;
  if (!ChooseDirectory(Tr(u"Folder to source text files"), true, true, true, QString(), folder)) return;
  SourceFolderChosen(folder);
}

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
  OpenDialog.filter = Tr(u"Text files") + QStringLiteral("|*.") + QStringLiteral("txt") + u'|' + Tr(u"HTML files") +
                      u'|' + QStringLiteral("*.html;*.htt") + QStringLiteral("|all|*.*");
  const QStringList files = ui::Desktop().runFileDialog(this, OpenDialog);
  if (files.isEmpty()) return;
  TextFilesChosen(files);
}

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
  QModelIndexList rows = lbLog->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;  // the clipboard keeps what it holds
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& row : rows) lines << row.data().toString();
  ui::Desktop().setClipboardText(lines.join(u'\n'));
}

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
  settings.BomOnly = cbBomOnly->isChecked();
  settings.Strict = cbStrict->isChecked();
  settings.KeepGoing = cbKeepGoing->isChecked();
  settings.TrashReplaced = cbTrashReplaced->isChecked();
  settings.SkipExisting = cbSkipExisting->isChecked();
  settings.Jobs = Jobs == 0 ? AvailableProcessors() : Jobs;
  settings.LineEnds = static_cast<text::LineEndMode>(std::max(0, cbLineEnds->currentIndex()));
  if (AutomaticSelected()) settings.CodePageDetectors = AutomaticPageDetectors();
  return settings;
}

void TfrmMain::bbConvertClick() {
  if (Running()) {
    CancelRun();
    return;
  }
  // No run without a page to run with.
  if (!PatternsGiven() || !ListCodePagesInBox()) return;
  StartRun(SettingsFromControls());
}

void TfrmMain::bbCheckClick() {
  if (Running() || !PatternsGiven() || !ListCodePagesInBox()) return;
  RunSettings settings = SettingsFromControls();
  settings.CheckOnly = true;
  StartRun(std::move(settings));
}

bool TfrmMain::PatternsGiven() {
  const QString patterns = edTxtFile->currentText();
  if (std::any_of(patterns.begin(), patterns.end(), [](QChar c) { return c != u';' && !c.isSpace(); })) return true;
  // A run without a mask would do nothing at all; the user is told what is missing.
  ui::ShowError(windowTitle(),
                Tr(u"Enter the text files to convert: file names or masks such as *.txt, separated by \";\"."),
                ui::dmActiveForm);
  edTxtFile->setFocus(Qt::OtherFocusReason);
  return false;
}

void TfrmMain::StartRun(RunSettings settings) {
  TRunHandlers handlers;
  handlers.deliver = [this](TRunBatch&& batch) { ApplyBatch(std::move(batch)); };
  // A cancelled run (a close cancels it too) asks nothing more: the worker drops its questions.
  handlers.askYesNo = [this](const QString& message) { return ui::AskYesNo(windowTitle(), message, ui::dmActiveForm); };
  handlers.showError = [this](const QString& message) { ui::ShowError(windowTitle(), message, ui::dmActiveForm); };
  handlers.finished = [this](const RunResult& result, std::exception_ptr error) { RunFinished(result, error); };
  checking_ = settings.CheckOnly;
  runDestination_ = Q(settings.DestRoot);
  run_ = new TRunWorker(std::move(settings), std::move(handlers), this);
  SetRunning(true);
  run_->start();
}

void TfrmMain::CancelRun() {
  if (!run_) return;
  run_->cancel();
  refocusConvert_ = true;
  // Pressed once is enough; the button comes back when the run has stopped.
  bbConvert->setEnabled(false);
  escape_->setEnabled(false);
}

void TfrmMain::SetRunning(bool running) {
  paFiles->setEnabled(!running);
  rgDirection->setEnabled(!running);
  cbBom->setEnabled(!running);
  rgFormat->setEnabled(!running);
  UpdateOptions();
  escape_->setEnabled(running);
  bbConvert->setEnabled(true);
  if (running) {
    bbConvert->setText(Tr(u"&Cancel"));
    bbConvert->setToolTip(Tr(u"Stop the conversion"));
    ui::SetButtonIcon(bbConvert, "process-stop", QStyle::SP_BrowserStop);
  } else {
    bbConvert->setText(Tr(u"&Convert"));
    bbConvert->setToolTip(Tr(u"Start conversion"));
    ui::SetButtonIcon(bbConvert, "media-playback-start", QStyle::SP_MediaPlay);
  }
  // The bar shows only the run going on: no figures of a run that has ended (or was never
  // started, after a declined question) stay behind. The status tells how it ended.
  pbProgress->setRange(0, 1);
  pbProgress->setValue(0);
  pbProgress->setFormat(QString());
  pbProgress->setVisible(running);
  laStatus->resize(laStatus->width(), running ? kStatusRunningHeight : kStatusIdleHeight);
}

void TfrmMain::ApplyBatch(TRunBatch&& batch) {
  if (batch.clearLog) lbLog->clear();
  if (!batch.lines.isEmpty()) {
    lbLog->addItems(batch.lines);
    lbLog->scrollToBottom();
  }
  if (batch.status) laStatus->setText(*batch.status);
  if (batch.progress) ShowProgress(*batch.progress);
}

void TfrmMain::ShowProgress(const RunProgress& progress) {
  // Whole files, and the share of the file in progress that has been read.
  const int total = static_cast<int>(std::min<unsigned>(progress.FilesTotal, INT_MAX / kProgressPerFile));
  int done = static_cast<int>(std::min<unsigned>(progress.FilesDone, total)) * kProgressPerFile;
  if (progress.BytesTotal > 0)
    done +=
        static_cast<int>(std::min(progress.BytesDone, progress.BytesTotal) * kProgressPerFile / progress.BytesTotal);
  pbProgress->setRange(0, std::max(1, total * kProgressPerFile));
  pbProgress->setValue(std::min(done, pbProgress->maximum()));
  QString text = QString::number(progress.FilesDone) + QStringLiteral(" / ") + QString::number(progress.FilesTotal);
  if (progress.BytesTotal > 0)
    text +=
        QStringLiteral(" (") + QString::number(progress.BytesDone * 100 / progress.BytesTotal) + QStringLiteral("%)");
  pbProgress->setFormat(text);
}

void TfrmMain::RunFinished(const RunResult& result, std::exception_ptr error) {
  // The status and progress tell how the run ended. A summary of counts (a check, failed,
  // replaced or not-text files) closes the log too, after the list of failed files, so that
  // the log copied from the window tells the whole run.
  if (!error && result.Outcome == RunOutcome::Completed &&
      (checking_ || result.Failed > 0 || result.WithReplacements > 0 || result.NotText > 0)) {
    lbLog->addItem(laStatus->text());
    lbLog->scrollToBottom();
  }
  run_->deleteLater();
  run_ = nullptr;
  SetRunning(false);
  // Cancel disabled the button, which sent the focus elsewhere; it comes back for the next run.
  if (std::exchange(refocusConvert_, false)) bbConvert->setFocus(Qt::OtherFocusReason);
  // An error that ended the run reaches the user as an error escaping the click would.
  if (error) ui::RunGuarded(this, [&] { std::rethrow_exception(error); });
  if (!error && result.Outcome == RunOutcome::DestinationFailed) {
    QString message =
        Tr(u"Cannot create the destination directory:\r\n%s").replace(QStringLiteral("%s"), runDestination_);
    if (result.DestinationError != 0)
      message += QStringLiteral("\r\n") + QString::fromLocal8Bit(std::strerror(result.DestinationError));
    ui::ShowError(windowTitle(), message, ui::dmActiveForm);
  }
  if (closeAfterRun_) close();
}

}  // namespace codeshift
