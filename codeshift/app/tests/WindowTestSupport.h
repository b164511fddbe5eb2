// A recoder window on a settings folder of its own, with a desktop, message boxes and a
// directory chooser that answer without showing anything, for the tests.
#pragma once

#include "codeshift/app/MainForm.h"
#include "codeshift/app/testing/WindowControls.h"
#include "codeshift/appinfo/ProgramEnv.h"
#include "settings/IniFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"
#include "ui/HistoryCombo.h"
#include "ui/MessageDialogs.h"
#include "ui/RadioGroup.h"
#include "ui/testing/FakeDesktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace codeshift::testing {

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::u16string U(const QString& text) { return text.toStdU16String(); }

/// One call of the directory chooser.
struct ChooserCall {
  QString title;
  bool hidden, fileView, zipAsFiles;
  QString homeDir;
  QString dir;
};

class WindowTest : public ::testing::Test {
 protected:
  /// The settings file the window will use (the test program's name with ".ini").
  std::string iniPath() const {
    return config.path() + "/" + QString::fromStdU16String(ProgramName()).toStdString() + ".ini";
  }
  void writeIni(const std::string& text) const { std::ofstream(iniPath(), std::ios::binary) << text; }
  int iniInt(const char16_t* key, int missing = -999) const {
    return settings::IniFile(U(Q(iniPath()))).ReadInteger(u"Config", key, missing);
  }
  std::u16string iniText(const char16_t* section, const char16_t* key) const {
    return settings::IniFile(U(Q(iniPath()))).ReadString(section, key, u"(none)");
  }

  /// Creates and shows the window, as the program does (with `codePages` as its list of
  /// pages when set).
  void open() {
    form = std::make_unique<TfrmMain>();
    if (codePages) form->EnumerateCodePages = codePages;
    form->ChooseDirectory = [this](const QString& title, bool hidden, bool fileView, bool zipAsFiles,
                                   const QString& homeDir, QString& dir) {
      chooserCalls.push_back({title, hidden, fileView, zipAsFiles, homeDir, dir});
      if (chooserAnswers.empty() || !chooserAnswers.front()) {
        if (!chooserAnswers.empty()) chooserAnswers.pop_front();
        return false;
      }
      dir = *chooserAnswers.front();
      chooserAnswers.pop_front();
      return true;
    };
    ctl = TWindowControls(*form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // What the window left for its event loop once shown (its code page list).
    QCoreApplication::sendPostedEvents(form.get());
  }
  /// Closes the window (writing "Config") and destroys it (writing the histories).
  void closeAndDestroy() {
    form->close();
    form.reset();
  }

  void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void select(ui::TRadioGroup* group, int item) {
    QRadioButton* button = group->button(item);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  /// Waits until the run has ended and its last reports are shown.
  void waitForRun() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Running(); }, 60000));
  }

  QStringList log() const {
    QStringList lines;
    for (int i = 0; i < ctl.lbLog->count(); ++i) lines << ctl.lbLog->item(i)->text();
    return lines;
  }
  QStringList history(const ui::THistoryCombo* box) const { return box->HistoryList().Texts(); }
  QStringList errors() const {
    QStringList texts;
    for (const auto& box : desktop.errorBoxes) texts << box.text;
    return texts;
  }
  /// Selects the code page entry of a number.
  void selectCodePage(unsigned number) {
    const int index = ctl.cbCodePage->findData(number);
    ASSERT_GE(index, 0) << number;
    ctl.cbCodePage->setCurrentIndex(index);
  }

  testsupport::TempDir config;
  testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path()};
  ui::testing::TFakeDesktop desktop;
  ui::TScopedDesktop scopedDesktop{desktop};
  /// Every message box asked for; answered by `answer` (Yes to questions, OK otherwise).
  std::vector<ui::MessageDialogRequest> messages;
  std::function<int(const ui::MessageDialogRequest&)> answer;
  ui::ScopedMessageDialogHook messageHook{[this](const ui::MessageDialogRequest& request) {
    messages.push_back(request);
    if (answer) return answer(request);
    return (request.buttons & ui::mbYes) ? ui::mrYes : ui::mrOk;
  }};
  std::deque<std::optional<QString>> chooserAnswers;  // nullopt: cancelled
  std::vector<ChooserCall> chooserCalls;
  CodePageEnumeration codePages;  // empty: the system's
  std::unique_ptr<TfrmMain> form;
  TWindowControls ctl;  // the window's controls, by object name
};

}  // namespace codeshift::testing
