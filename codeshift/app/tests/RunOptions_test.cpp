// The run's options in the window: the "Automatic" code page, the option boxes, the line ends,
// the Check button and the list of failed files at the end of a run.
#include "WindowTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace codeshift::testing {
namespace {

namespace stdfs = std::filesystem;

class RunOptionsTest : public WindowTest {
 protected:
  // Fills the inputs for a run over data/src into data/out.
  void prepare(int direction, unsigned codePage) {
    open();
    ctl.edSourceDir->setEditText(Q(data.file("src/")));
    ctl.edTxtFile->setEditText(u"*.txt"_qs);
    ctl.edDestDir->setEditText(Q(data.file("out")));
    ctl.cbSubdir->setChecked(true);
    select(ctl.rgDirection, direction);
    if (codePage == AutomaticCodePage)
      ctl.cbCodePage->setCurrentIndex(ctl.cbCodePage->count() - 1);
    else
      selectCodePage(codePage);
  }
  void run(QAbstractButton* button) {
    click(button);
    waitForRun();
  }
  // A log line holds the text.
  bool logHas(const QString& text) const {
    const QStringList lines = log();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
  }
  std::string dump() const { return log().join(u'\n').toStdString(); }

  testsupport::TempDir data;
};

struct OptionCase {
  const char* name;
  int direction;
  QCheckBox* TWindowControls::*option;
  const char* source;  // src/a.txt
  const char* lineOn;  // a log line with the option set
  const char* lineOff;
  bool writtenOn;  // out/a.txt exists with the option set
};

class OptionReachesRunTest : public RunOptionsTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionReachesRunTest, RunFollowsTheBox) {
  const OptionCase& c = GetParam();
  data.write("src/a.txt", c.source);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    stdfs::remove_all(data.file("out"));
    prepare(c.direction, 1252);
    (ctl.*c.option)->setChecked(on);
    run(ctl.bbConvert);
    EXPECT_TRUE(logHas(Q(on ? c.lineOn : c.lineOff))) << dump();
    EXPECT_EQ(stdfs::exists(data.file("out/a.txt")), on ? c.writtenOn : true);
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'|').toStdString();
    closeAndDestroy();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, OptionReachesRunTest,
    ::testing::Values(
        // UTF-8 without mark: found by content, or read as the page when only a mark counts.
        OptionCase{"BomOnly", 0, &TWindowControls::cbBomOnly,
                   "Gr\xc3\xbc\xc3\x9f"
                   "e\n",
                   "      Converted to 65001 (UTF-8)!", "      Is already coded with 65001 (UTF-8) - copied!", true},
        // Omega is not in 1252.
        OptionCase{"Strict", 1, &TWindowControls::cbStrict, "\xce\xa9 omega\n", "      Not written (strict).",
                   "characters had no equivalent in 1252  (ANSI - Latin I) and were replaced", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunOptionsTest, KeepGoingListsTheFailedFilesWithFullPathsAndTheSummary) {
  data.write("src/a.txt", "bad \xc3( utf-8\n");
  data.write("src/b.txt", "fine\n");
  data.write("src/sub/c.txt", "\xff\n");
  prepare(1, 1252);  // from Unicode: UTF-8 input is decoded strictly
  ctl.cbKeepGoing->setChecked(true);
  run(ctl.bbConvert);
  EXPECT_TRUE(errors().isEmpty()) << errors().join(u'|').toStdString();
  EXPECT_EQ(data.read("out/b.txt"), "fine\r\n");
  EXPECT_FALSE(stdfs::exists(data.file("out/a.txt")));
  EXPECT_FALSE(stdfs::exists(data.file("out/sub/c.txt")));
  const QStringList lines = log();
  ASSERT_GE(lines.size(), 3);
  const QString summary = u"1 files converted (0 with replaced characters), 0 skipped, 2 failed."_qs;
  EXPECT_EQ(ctl.laStatus->text(), summary);
  // The failed files, then the summary, close the log.
  EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{u"Failed: "_qs + Q(data.file("src/a.txt")),
                                                      u"Failed: "_qs + Q(data.file("src/sub/c.txt")), summary}))
      << dump();
}

// Line ends, the Trash and existing files: each reaches the run and lasts in "Config".
TEST_F(RunOptionsTest, LineEndsTrashAndExistingFilesReachTheRunAndLast) {
  const std::optional<std::string> savedData =
      std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
  setenv("XDG_DATA_HOME", data.file("home").c_str(), 1);
  data.write("src/a.txt", "caf\xe9\r\nx\n");
  data.write("out/a.txt", "old");
  prepare(0, 1252);
  ctl.cbBom->setChecked(false);
  ctl.cbLineEnds->setCurrentIndex(2);  // as found
  ctl.cbTrashReplaced->setChecked(true);
  run(ctl.bbConvert);
  EXPECT_TRUE(errors().isEmpty()) << errors().join(u'|').toStdString();
  EXPECT_EQ(data.read("out/a.txt"), "caf\xc3\xa9\r\nx\n");
  EXPECT_EQ(data.read("home/Trash/files/a.txt"), "old");
  closeAndDestroy();
  EXPECT_EQ(iniInt(u"LineEnds"), 2);
  EXPECT_EQ(iniInt(u"TrashReplaced"), 1);
  EXPECT_EQ(iniInt(u"SkipExisting"), 0);

  prepare(0, 1252);  // the boxes as stored
  EXPECT_EQ(ctl.cbLineEnds->currentIndex(), 2);
  EXPECT_TRUE(ctl.cbTrashReplaced->isChecked());
  EXPECT_FALSE(ctl.cbSkipExisting->isChecked());
  ctl.cbSkipExisting->setChecked(true);
  data.write("out/a.txt", "keep me");
  run(ctl.bbConvert);
  EXPECT_EQ(data.read("out/a.txt"), "keep me");
  EXPECT_TRUE(logHas(u"      The destination exists - skipped!"_qs)) << dump();
  ctl.cbSkipExisting->setChecked(false);
  ctl.cbTrashReplaced->setChecked(false);
  ctl.cbLineEnds->setCurrentIndex(1);  // LF
  run(ctl.bbConvert);
  EXPECT_EQ(data.read("out/a.txt"), "caf\xc3\xa9\nx\n");
  closeAndDestroy();
  // A stored mode that does not exist is the default.
  writeIni("[Config]\nLineEnds=7\n");
  open();
  EXPECT_EQ(ctl.cbLineEnds->currentIndex(), 0);
  closeAndDestroy();
  if (savedData)
    setenv("XDG_DATA_HOME", savedData->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST_F(RunOptionsTest, CheckWritesNothingCreatesNoFolderAndAsksNothing) {
  data.write("src/a.txt", "caf\xe9\n");
  data.write("src/sub/b.txt",
             "Gr\xc3\xbc\xc3\x9f"
             "e\n");
  prepare(0, 1252);
  run(ctl.bbCheck);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(stdfs::exists(data.file("out")));
  EXPECT_TRUE(logHas(u"      Would be converted from 1252  (ANSI - Latin I) to 65001 (UTF-8)."_qs)) << dump();
  EXPECT_TRUE(logHas(u"      Is already coded with 65001 (UTF-8) - would be copied."_qs)) << dump();
  const QString summary =
      u"Check: 2 files would be converted (0 with replaced characters), 0 skipped, 0 would fail."_qs;
  EXPECT_EQ(ctl.laStatus->text(), summary);
  EXPECT_EQ(log().last(), summary);
  EXPECT_EQ(ctl.bbConvert->text(), u"&Convert"_qs);
  EXPECT_TRUE(ctl.bbCheck->isEnabled());

  // In place, too, the sources stay as they were.
  ctl.edDestDir->setEditText(Q(data.file("src/")));
  run(ctl.bbCheck);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(data.read("src/a.txt"), "caf\xe9\n");
  EXPECT_EQ(data.read("src/sub/b.txt"),
            "Gr\xc3\xbc\xc3\x9f"
            "e\n");
  EXPECT_EQ(log().last(), summary);
}

TEST_F(RunOptionsTest, AutomaticFindsThePagePerFileAndIsRefusedFromUnicode) {
  // German in 1252 and Russian in 1251: each file gets its own page.
  const std::string german =
      "Sehr geehrte Damen und Herren, f\xfcr die \xdc"
      "berpr\xfc"
      "fung der Unterlagen ben\xf6tigen wir noch "
      "die Gr\xf6\xdf"
      "e und das Gewicht der Ger\xe4te. Bitte schicken Sie uns au\xdf"
      "erdem die "
      "Rechnung f\xfcr den M\xe4rz. Mit freundlichen Gr\xfc\xdf"
      "en\r\n";
  const std::string russian =
      "\xc7\xe4\xf0\xe0\xe2\xf1\xf2\xe2\xf3\xe9\xf2\xe5, \xe4\xee\xf0\xee\xe3\xe8\xe5 \xe4\xf0\xf3\xe7\xfc\xff! "
      "\xcc\xfb \xef\xee\xeb\xf3\xf7\xe8\xeb\xe8 \xe2\xe0\xf8\xe5 \xef\xe8\xf1\xfc\xec\xee \xe8 \xee\xf2\xe2\xe5"
      "\xf2\xe8\xec \xe2 \xe1\xeb\xe8\xe6\xe0\xe9\xf8\xe5\xe5 \xe2\xf0\xe5\xec\xff. \xd1 \xf3\xe2\xe0\xe6\xe5"
      "\xed\xe8\xe5\xec, \xe2\xe0\xf8\xe0 \xea\xee\xec\xe0\xed\xe4\xe0.\n";
  data.write("src/de.txt", german);
  data.write("src/ru.txt", russian);
  prepare(0, AutomaticCodePage);
  ctl.cbBom->setChecked(false);
  run(ctl.bbConvert);
  EXPECT_TRUE(errors().isEmpty()) << errors().join(u'|').toStdString();
  EXPECT_TRUE(logHas(u"      Code page found: ANSI - Latin I - (1252)"_qs)) << dump();
  EXPECT_TRUE(logHas(u"      Code page found: ANSI - Cyrillic - (1251)"_qs)) << dump();
  EXPECT_EQ(data.read("out/de.txt"), QString::fromLatin1(german).toStdString()) << dump();
  EXPECT_EQ(QString::fromUtf8(data.read("out/ru.txt")).left(13), u"Здравствуйте,"_qs);

  // From Unicode the page cannot be found: refused before anything is asked or created.
  stdfs::remove_all(data.file("out"));
  messages.clear();
  select(ctl.rgDirection, 1);
  run(ctl.bbConvert);
  EXPECT_EQ(errors(), QStringList{u"The code page is found automatically only for a conversion to Unicode."_qs});
  for (const auto& message : messages) EXPECT_EQ(message.type, ui::mtError) << message.message.toStdString();
  EXPECT_FALSE(stdfs::exists(data.file("out")));
}

}  // namespace
}  // namespace codeshift::testing
