// The recoder's main window: gathers the choices of a conversion run, helps fill them in,
// keeps them in the settings file, and runs the conversion on a thread of its own while
// its log and status show the progress.
#pragma once

#include "codeshift/engine/CodePageCatalogue.h"
#include "codeshift/engine/ConversionRun.h"
#include "ui/Desktop.h"

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QShortcut;
class QToolButton;

namespace ui {
class TAnchors;
class TRadioGroup;
class THistoryCombo;
class TShellDirDialog;
}  // namespace ui

namespace codeshift {

class TRunWorker;
struct TRunBatch;

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  /// The directory chooser's Execute (title, hidden, file view, archives as files, home
  /// folder, folder in and out) -> chosen.
  using TChooseDirectory = std::function<bool(const QString& title, bool hidden, bool fileView, bool zipAsFiles,
                                              const QString& homeDir, QString& dir)>;

  /// `shellDirDialog` is the program's directory chooser (created on first use when null).
  explicit TfrmMain(ui::TShellDirDialog* shellDirDialog = nullptr, QWidget* parent = nullptr);
  ~TfrmMain() override;

  /// Where the code page list comes from (tests replace the system's enumeration).
  CodePageEnumeration EnumerateCodePages = EnumerateSystemCodePages;
  /// The directory chooser in use; by default the program's TShellDirDialog.
  TChooseDirectory ChooseDirectory;

  // Read-only views of the window's state.
  const QString& progVersName() const { return ProgVersName; }
  const QString& progVersDate() const { return ProgVersDate; }
  const QString& appPath() const { return AppPath; }
  const QString& userPath() const { return UserPath; }
  const QString& iniName() const { return IniName; }
  const QString& subDir() const { return SubDir; }
  int cpIndex() const { return CpIndex; }
  /// True while a conversion run goes on.
  bool Running() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  /// Digits typed into the code page box select the page of that number (in its open list:
  /// highlight it, for Return to take).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Event handlers.
  void FormCreate();
  void FormShow();
  void FormClose();
  void rgDirectionClick();
  void edTxtFileChange();
  void bbExitClick();
  void bbInfoClick();
  void sbSourceDirClick();
  void sbDestDirClick();
  void sbTextFileClick();
  /// Starts a run; while one goes on the button is "Cancel" and stops it.
  void bbConvertClick();
  /// Starts a check run: reads as a run would and writes nothing.
  void bbCheckClick();
  void cbCodePageChange();
  /// Copies the selected log lines to the clipboard, one per line.
  void itmCopyClick();

  void CreateControls();
  /// The status label's height while a run goes on (above the progress bar) and otherwise.
  static constexpr int kStatusRunningHeight = 32;
  static constexpr int kStatusIdleHeight = 51;
  /// Moves and shrinks the window into the available area of its screen.
  void KeepWithinScreen();
  void ReadConfig();
  /// Puts only the page the box is to show into it; false when that takes the whole list
  /// (a position stored without its page's number, or no such page).
  bool ShowStoredCodePage();
  /// Fills the code page box with every page and selects the stored one, once; a listing
  /// that fails is reported and closes the window. True when the box holds the list.
  bool ListCodePagesInBox();
  /// The position of the page the settings name in the list (see ListCodePagesInBox).
  int StoredCodePageIndex(const std::vector<CodePageEntry>& entries) const;
  void LoadHistory(ui::THistoryCombo* box, const QString& section);
  /// A folder chosen as source (it ends in a delimiter): the source box and its history
  /// take it, and an empty destination or one equal to it becomes folder + SubDir.
  void SourceFolderChosen(const QString& folder);
  /// Files chosen to convert: their folder becomes the source, their names the patterns.
  void TextFilesChosen(const QStringList& files);
  RunSettings SettingsFromControls() const;
  /// True when the patterns box names files; otherwise the user is told so.
  bool PatternsGiven();
  /// True when the code page box shows its "Automatic" entry.
  bool AutomaticSelected() const;
  /// Enables the options that matter for the direction (and not during a run).
  void UpdateOptions();
  void StartRun(RunSettings settings);
  void CancelRun();
  void SetRunning(bool running);
  void ApplyBatch(TRunBatch&& batch);
  void ShowProgress(const RunProgress& progress);
  void RunFinished(const RunResult& result, std::exception_ptr error);

  // Controls, each with its name as object name: the tests and the benchmark find them by
  // that (codeshift/app/testing/WindowControls.h).
  QFrame* paFiles;
  QLabel* Label3;
  ui::THistoryCombo* edSourceDir;
  QToolButton* sbSourceDir;
  QCheckBox* cbSubdir;
  QLabel* Label5;
  ui::THistoryCombo* edTxtFile;
  QToolButton* sbTextFile;
  QLabel* Label2;
  ui::THistoryCombo* edDestDir;
  QToolButton* sbDestDir;
  QLabel* Label1;
  QComboBox* cbCodePage;
  QFrame* paConvert;
  ui::TRadioGroup* rgDirection;
  QCheckBox* cbBom;
  ui::TRadioGroup* rgFormat;
  QPushButton* bbInfo;
  QPushButton* bbExit;
  QListWidget* lbLog;
  QAction* itmCopy;
  QAction* itmSelectAll;
  QFrame* paOptions;
  QCheckBox* cbBomOnly;
  QCheckBox* cbStrict;
  QCheckBox* cbKeepGoing;
  QCheckBox* cbTrashReplaced;
  QCheckBox* cbSkipExisting;
  QLabel* laLineEnds;
  QComboBox* cbLineEnds;  ///< items in the order of text::LineEndMode
  QPushButton* bbCheck;
  QFrame* paBottom;
  QLabel* laStatus;
  QProgressBar* pbProgress;
  QPushButton* bbConvert;
  ui::FileDialogRequest OpenDialog;

  QString ProgVersName;
  QString ProgVersDate;
  QString AppPath;
  QString UserPath;
  QString IniName;
  QString ProgPath;
  QString SubDir;
  int CpIndex = 0;        ///< the position of the code page last chosen (not "Automatic")
  unsigned CpNumber = 0;  ///< the number of the stored code page; 0 when none was stored
  bool AutoCodePage = false;
  /// "Jobs" of the settings file: files converted at once; 0 (or none stored): one per processor.
  unsigned Jobs = 0;

  ui::TShellDirDialog* shellDirDialog_;
  std::unique_ptr<ui::TShellDirDialog> ownDirDialog_;
  QShortcut* escape_ = nullptr;
  TRunWorker* run_ = nullptr;
  bool shown_ = false;
  bool checking_ = false;        // the run is a check run
  QString runDestination_;       // the destination folder of the run
  bool closeAfterRun_ = false;   // a close waits for the cancelled run to end
  bool refocusConvert_ = false;  // the user cancelled: Convert gets the focus back
  QString typedNumber_;          // digits typed into the code page box
  qint64 typedAt_ = 0;           // when the last of them came (ms)

  bool codePagesListed_ = false;        // the code page box holds the whole list
  bool codePageListingFailed_ = false;  // and never will: the listing failed
};

}  // namespace codeshift
