// The recoder window's controls, found by their object names: the window keeps them private,
// and the tests and the benchmark reach them through this.
#pragma once

#include "codeshift/app/MainForm.h"
#include "ui/HistoryCombo.h"
#include "ui/RadioGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <stdexcept>
#include <string>

namespace codeshift::testing {

// Collects non-owning pointers to the window's private controls. Each control is looked up once,
// by object name and type, when the struct is constructed. A test then reads and drives the
// controls through these fields rather than through the window's interface.
struct TWindowControls {
  // Leaves every pointer null, so a holder can exist before any window does and can take a filled
  // copy later by assignment, as the tests do after making each new window.
  TWindowControls() = default;
  /// Throws std::logic_error naming a control the window lacks.
  explicit TWindowControls(const TfrmMain& window)
      : paFiles(Find<QFrame>(window, "paFiles")), Label3(Find<QLabel>(window, "Label3")),
        edSourceDir(Find<ui::THistoryCombo>(window, "edSourceDir")),
        sbSourceDir(Find<QToolButton>(window, "sbSourceDir")), cbSubdir(Find<QCheckBox>(window, "cbSubdir")),
        Label5(Find<QLabel>(window, "Label5")), edTxtFile(Find<ui::THistoryCombo>(window, "edTxtFile")),
        sbTextFile(Find<QToolButton>(window, "sbTextFile")), Label2(Find<QLabel>(window, "Label2")),
        edDestDir(Find<ui::THistoryCombo>(window, "edDestDir")), sbDestDir(Find<QToolButton>(window, "sbDestDir")),
        Label1(Find<QLabel>(window, "Label1")), cbCodePage(Find<QComboBox>(window, "cbCodePage")),
        paConvert(Find<QFrame>(window, "paConvert")), rgDirection(Find<ui::TRadioGroup>(window, "rgDirection")),
        cbBom(Find<QCheckBox>(window, "cbBom")), rgFormat(Find<ui::TRadioGroup>(window, "rgFormat")),
        bbInfo(Find<QPushButton>(window, "bbInfo")), bbExit(Find<QPushButton>(window, "bbExit")),
        lbLog(Find<QListWidget>(window, "lbLog")), itmCopy(Find<QAction>(window, "itmCopy")),
        itmSelectAll(Find<QAction>(window, "itmSelectAll")), paOptions(Find<QFrame>(window, "paOptions")),
        cbBomOnly(Find<QCheckBox>(window, "cbBomOnly")), cbStrict(Find<QCheckBox>(window, "cbStrict")),
        cbKeepGoing(Find<QCheckBox>(window, "cbKeepGoing")),
        cbTrashReplaced(Find<QCheckBox>(window, "cbTrashReplaced")),
        cbSkipExisting(Find<QCheckBox>(window, "cbSkipExisting")), cbLineEnds(Find<QComboBox>(window, "cbLineEnds")),
        bbCheck(Find<QPushButton>(window, "bbCheck")), paBottom(Find<QFrame>(window, "paBottom")),
        laStatus(Find<QLabel>(window, "laStatus")), pbProgress(Find<QProgressBar>(window, "pbProgress")),
        bbConvert(Find<QPushButton>(window, "bbConvert")) {}

  // The window owns each control through Qt's parent chain, so these pointers dangle once that
  // window is destroyed. Each new window needs a new TWindowControls built from it.
  QFrame* paFiles = nullptr;
  QLabel* Label3 = nullptr;
  ui::THistoryCombo* edSourceDir = nullptr;
  QToolButton* sbSourceDir = nullptr;
  QCheckBox* cbSubdir = nullptr;
  QLabel* Label5 = nullptr;
  ui::THistoryCombo* edTxtFile = nullptr;
  QToolButton* sbTextFile = nullptr;
  QLabel* Label2 = nullptr;
  ui::THistoryCombo* edDestDir = nullptr;
  QToolButton* sbDestDir = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* cbCodePage = nullptr;
  QFrame* paConvert = nullptr;
  ui::TRadioGroup* rgDirection = nullptr;
  QCheckBox* cbBom = nullptr;
  ui::TRadioGroup* rgFormat = nullptr;
  QPushButton* bbInfo = nullptr;
  QPushButton* bbExit = nullptr;
  QListWidget* lbLog = nullptr;
  QAction* itmCopy = nullptr;
  QAction* itmSelectAll = nullptr;
  QFrame* paOptions = nullptr;
  QCheckBox* cbBomOnly = nullptr;
  QCheckBox* cbStrict = nullptr;
  QCheckBox* cbKeepGoing = nullptr;
  QCheckBox* cbTrashReplaced = nullptr;
  QCheckBox* cbSkipExisting = nullptr;
  QComboBox* cbLineEnds = nullptr;
  QPushButton* bbCheck = nullptr;
  QFrame* paBottom = nullptr;
  QLabel* laStatus = nullptr;
  QProgressBar* pbProgress = nullptr;
  QPushButton* bbConvert = nullptr;

 private:
  // Searches all of the window's descendants, not only its direct children, and returns the first
  // object whose name matches and whose type casts to Control.
  template <typename Control>
  static Control* Find(const QObject& window, const char* name) {
    // The name goes through Latin-1, so object names must stay within it. A control with the right
    // name but another type also comes back null.
    Control* found = window.findChild<Control*>(QString::fromLatin1(name));
    // Throwing here means a renamed or retyped control fails at construction, naming the control,
    // instead of surfacing later as a null dereference inside a test.
    if (!found) throw std::logic_error(std::string("the window has no control ") + name);
    return found;
  }
};

}  // namespace codeshift::testing
