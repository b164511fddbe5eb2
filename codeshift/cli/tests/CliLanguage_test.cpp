// The built command line in the user's language: German log lines and messages from the
// built-in catalogues, a catalogue on disk beside the program, and catalogue problems on
// standard error. The usage text stays English.
#include "tests/support/MoWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace {

class CliLanguageTest : public ::testing::Test {
 protected:
  // Two source files, each holding one byte above 0x7F, so every run in these tests converts both
  // and the closing line of the log counts two.
  void SetUp() override {
    tmp.write("src/a.txt", "caf\xE9\n");
    tmp.write("src/b.txt", "ol\xE9\n");
  }
  // Runs the program (by default the built one) in the language given by "LANG".
  int Program(const std::string& lang, const std::string& args, const std::string& program = CODESHIFT_CLI_PATH) {
    // LC_ALL and LC_MESSAGES are removed because either would override LANG in choosing the
    // message language. Standard input is /dev/null, so a question can never wait on a terminal.
    const std::string command = "env -u LC_ALL -u LC_MESSAGES LANG='" + lang + "' '" + program + "' " + args + " >'" +
                                tmp.file("stdout") + "' 2>'" + tmp.file("stderr") + "' </dev/null";
    const int raw = std::system(command.c_str());
    // A program ended by a signal gives -1, which matches no status these tests expect.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // A copy of the program in a folder of its own, with catalogues beside it as given.
  std::string CopiedProgram() {
    std::filesystem::create_directories(tmp.file("app"));
    // The copy has nothing beside it until a test writes a catalogue under app/locale. That is the
    // folder the program then looks in, as the message checked below shows.
    std::filesystem::copy_file(CODESHIFT_CLI_PATH, tmp.file("app/codeshift-cli"));
    return tmp.file("app/codeshift-cli");
  }
  // -y answers the missing-destination question, so the run needs no terminal. The folder and
  // pattern operands are single-quoted for the shell.
  std::string Run() const { return "-c 1252 -y '" + tmp.file("src") + "' '*.txt' '" + tmp.file("out") + "'"; }
  testsupport::TempDir tmp;
};

TEST_F(CliLanguageTest, LogFollowsTheLanguage) {
  ASSERT_EQ(Program("de_DE.UTF-8", Run()), 0);
  const std::string log = tmp.read("stdout");
  EXPECT_EQ(log.rfind("Konvertiere von: ", 0), 0u) << log;
  EXPECT_NE(log.find(" nach: Unicode - UTF-8 (Linux)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("=> Datei: " + tmp.file("src/a.txt") + "\n      Konvertiert nach "), std::string::npos) << log;
  EXPECT_NE(log.find("\n2 Dateien konvertieret!\n"), std::string::npos) << log;
  EXPECT_EQ(tmp.read("stderr"), "");

  ASSERT_EQ(Program("en_US.UTF-8", Run()), 0);
  EXPECT_NE(tmp.read("stdout").find("\n2 files converted!\n"), std::string::npos);

  // Without -y and with no terminal, the missing destination is refused with status 1, and the
  // message that begins standard error is in German too.
  EXPECT_EQ(Program("de_DE.UTF-8", "-c 1252 '" + tmp.file("src") + "' '*.txt' '" + tmp.file("new") + "'"), 1);
  EXPECT_EQ(tmp.read("stderr").rfind("Ziel-Verzeichnis " + tmp.file("new") + " existiert nicht; ", 0), 0u)
      << tmp.read("stderr");

  // Only the usage text stays English when the language is German.
  EXPECT_EQ(Program("de_DE.UTF-8", "--help"), 0);
  EXPECT_EQ(tmp.read("stdout").rfind("Usage: codeshift-cli [options]", 0), 0u);
}

TEST_F(CliLanguageTest, CatalogueBesideTheProgram) {
  const std::string program = CopiedProgram();
  // The disk catalogue translates only the closing line, so the file lines come out English. It
  // takes the place of the built-in German; it does not add to it. de_AT finds the catalogue in
  // the de folder.
  tmp.write("app/locale/de/LC_MESSAGES/default.mo",
            l10ntest::MakeMo({{"", l10ntest::Utf8Header}, {"%u files converted!", "%u Dateien umgewandelt."}}));
  ASSERT_EQ(Program("de_AT.UTF-8", Run(), program), 0);
  const std::string log = tmp.read("stdout");
  EXPECT_NE(log.find("=> File: "), std::string::npos) << "the disk catalogue replaces the built-in one";
  EXPECT_NE(log.find("\n2 Dateien umgewandelt.\n"), std::string::npos) << log;
}

TEST_F(CliLanguageTest, CatalogueProblemOnStandardError) {
  const std::string program = CopiedProgram();
  // The same catalogue with a header lacking charset=utf-8 is refused with a message on standard
  // error. Translation then goes off entirely, so the built-in German is not used either.
  tmp.write("app/locale/de/LC_MESSAGES/default.mo",
            l10ntest::MakeMo({{"", l10ntest::Latin1Header}, {"%u files converted!", "%u Dateien umgewandelt."}}));
  ASSERT_EQ(Program("de_DE.UTF-8", Run(), program), 0);
  EXPECT_NE(tmp.read("stdout").find("\n2 files converted!\n"), std::string::npos) << tmp.read("stdout");
  EXPECT_EQ(tmp.read("stderr"), "Localization problem: The translation for the language code de_DE (in " +
                                    tmp.file("app/locale") +
                                    "/de/LC_MESSAGES/default.mo) does not have charset=utf-8 in its Content-Type. "
                                    "Translations are turned off.\n");

  // A file that is no readable catalogue is passed over silently: English output, and nothing on
  // standard error, unlike the charset case.
  tmp.write("app/locale/de/LC_MESSAGES/default.mo", std::string("\xDE\x12\x04\x95garbage", 11));
  ASSERT_EQ(Program("de_DE.UTF-8", Run(), program), 0);
  EXPECT_NE(tmp.read("stdout").find("\n2 files converted!\n"), std::string::npos) << "damaged: English";
  EXPECT_EQ(tmp.read("stderr"), "");
}

}  // namespace
