// The translation instance: where catalogues are found and in which order, the charset
// rule and its report, line breaks, and lookups from several threads.
#include "l10n/GettextInstance.h"

#include "tests/support/MoWriter.h"
#include "tests/support/TempDir.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace l10n;
using l10ntest::MakeMo;

namespace {

// This key has bare LFs only; the LineBreaks test relies on it to show that CRs are dropped from a
// lookup key.
const std::string BuiltInDefault = MakeMo({{"", l10ntest::Utf8Header},
                                           {"Convert", "Konvertiere"},
                                           {"Destination directory: \n %s \ndoes not exist - Create?",
                                            "Ziel-Verzeichnis:\n %s\nexistiert noch nicht - Anlegen?"}});
const std::string BuiltInDialogs = MakeMo({{"", l10ntest::Utf8Header}, {"Cancel", "Abbrechen"}});
// The paths are relative to the catalogue folder. Only "de" catalogues exist, so "de_DE" and
// "de_AT" must fall back to the bare language.
const BuiltInFile BuiltIns[] = {{"de/LC_MESSAGES/default.mo", BuiltInDefault},
                                {"de/LC_MESSAGES/dialogs.mo", BuiltInDialogs}};

const std::string DiskDefault = MakeMo({{"", l10ntest::Utf8Header}, {"Convert", "Umwandeln"}});
const std::string Latin1Default = MakeMo({{"", l10ntest::Latin1Header}, {"Convert", "Umwandeln"}});

// Returns a copy of DiskDefault with a little-endian 32-bit value written at `at`, to spoil its
// magic or one of its descriptors.
std::string Damaged(std::size_t at, std::uint32_t value) {
  std::string bytes = DiskDefault;
  l10ntest::Put32(bytes, at, value, false);
  return bytes;
}

// Collects each report. It is not synchronized, so it serves only tests whose reports come from
// one thread.
struct Reports {
  std::vector<std::u16string> titles, texts;
  ProblemReporter Reporter() {
    return [this](const std::u16string& title, const std::u16string& text) {
      titles.push_back(title);
      texts.push_back(text);
    };
  }
};

// Each case builds a fresh folder and instance, then checks "Convert" in the default domain,
// "Cancel" in dialogs and the number of reports. The "empty file" case shows that a disk file that
// fails to parse still takes the place of its built-in twin.
TEST(GettextInstance, WhereCataloguesAreFound) {
  const struct {
    const char* name;
    std::string language;
    std::vector<std::pair<std::string, std::string>> disk;  // below the catalogue folder
    bool builtIn;
    std::u16string convert, cancel;
    std::size_t reports;
  } cases[] = {
      {"de_DE finds the de catalogues", "de_DE", {}, true, u"Konvertiere", u"Abbrechen", 0},
      {"de_AT finds the de catalogues", "de_AT", {}, true, u"Konvertiere", u"Abbrechen", 0},
      {"de alone", "de", {}, true, u"Konvertiere", u"Abbrechen", 0},
      {"en_US has none", "en_US", {}, true, u"Convert", u"Cancel", 0},
      {"C has none", "C", {}, true, u"Convert", u"Cancel", 0},
      {"disk default replaces the built-in one, built-in dialogs still serve",
       "de_DE",
       {{"de/LC_MESSAGES/default.mo", DiskDefault}},
       true,
       u"Umwandeln",
       u"Abbrechen",
       0},
      {"de_DE on disk comes before the built-in de",
       "de_DE",
       {{"de_DE/LC_MESSAGES/default.mo", DiskDefault}},
       true,
       u"Umwandeln",
       u"Abbrechen",
       0},
      {"ISO-8859-1 header: that domain English, the other not",
       "de_DE",
       {{"de/LC_MESSAGES/default.mo", Latin1Default}},
       true,
       u"Convert",
       u"Abbrechen",
       1},
      {"truncated disk catalogue",
       "de_DE",
       {{"de/LC_MESSAGES/default.mo", DiskDefault.substr(0, 40)}},
       true,
       u"Convert",
       u"Abbrechen",
       0},
      {"offsets past the end",
       "de_DE",
       {{"de/LC_MESSAGES/default.mo", Damaged(28 + 4, 0x7FFFFFF0)}},
       true,
       u"Convert",
       u"Abbrechen",
       0},
      {"wrong magic",
       "de_DE",
       {{"de/LC_MESSAGES/default.mo", Damaged(0, 0x12345678)}},
       true,
       u"Convert",
       u"Abbrechen",
       0},
      {"empty file", "de_DE", {{"de/LC_MESSAGES/dialogs.mo", ""}}, true, u"Konvertiere", u"Cancel", 0},
      {"no built-in catalogues", "de_DE", {}, false, u"Convert", u"Cancel", 0},
      {"no built-in catalogues, catalogues on disk",
       "de_DE",
       {{"de/LC_MESSAGES/default.mo", DiskDefault}, {"de/LC_MESSAGES/dialogs.mo", BuiltInDialogs}},
       false,
       u"Umwandeln",
       u"Abbrechen",
       0},
      {"a language code never leaves the folder",
       "../outside",
       {{"../outside/LC_MESSAGES/default.mo", DiskDefault}},
       false,
       u"Convert",
       u"Cancel",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    // Disk files go below "locale/", the folder handed to the instance.
    for (const auto& [path, bytes] : c.disk) tmp.write("locale/" + path, bytes);
    Reports reports;
    // An empty span stands for a program with no built-in catalogues.
    TGnuGettextInstance instance(tmp.file("locale"), c.builtIn ? std::span(BuiltIns) : std::span<const BuiltInFile>(),
                                 c.language, reports.Reporter());
    EXPECT_EQ(instance.dgettext("default", u"Convert"), c.convert);
    EXPECT_EQ(instance.dgettext("dialogs", u"Cancel"), c.cancel);
    // A key that is missing from an open catalogue comes back unchanged.
    EXPECT_EQ(instance.dgettext("default", u"Include subdirectories"), u"Include subdirectories");
    EXPECT_EQ(instance.dgettext("dialogs", u"Convert"), u"Convert");  // domains do not mix
    // Only the ISO-8859-1 case expects a report. Truncated, damaged and empty files fall back to
    // English without any report.
    EXPECT_EQ(reports.texts.size(), c.reports);
  }
}

// Both disk catalogues have ISO-8859-1 headers. Three lookups and three HasCatalogue calls on
// "default" must give exactly one report, and the first "dialogs" lookup adds exactly one more.
TEST(GettextInstance, CharsetProblemIsReportedOncePerDomain) {
  testsupport::TempDir tmp;
  tmp.write("locale/de/LC_MESSAGES/default.mo", Latin1Default);
  tmp.write("locale/de/LC_MESSAGES/dialogs.mo", MakeMo({{"", l10ntest::Latin1Header}}));
  Reports reports;
  TGnuGettextInstance instance(tmp.file("locale"), BuiltIns, "de_DE", reports.Reporter());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(instance.dgettext("default", u"Convert"), u"Convert");
    EXPECT_FALSE(instance.HasCatalogue("default"));
  }
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.titles[0], u"Localization problem");
  // The message names the language code and the full disk path of the rejected file.
  EXPECT_EQ(reports.texts[0], u"The translation for the language code de_DE (in " +
                                  util::FromUtf8(tmp.file("locale/de/LC_MESSAGES/default.mo")) +
                                  u") does not have charset=utf-8 in its Content-Type. "
                                  u"Translations are turned off.");
  instance.dgettext("dialogs", u"Cancel");
  instance.dgettext("dialogs", u"Cancel");
  EXPECT_EQ(reports.texts.size(), 2u);
}

TEST(GettextInstance, LineBreaks) {
  testsupport::TempDir tmp;
  // This folder holds no catalogues, so only the built-in ones serve. A null reporter is passed
  // because no catalogue here lacks UTF-8.
  TGnuGettextInstance instance(tmp.path(), BuiltIns, "de", nullptr);
  // Written with CR LF in the program, found under its LF key, shown with CR LF.
  EXPECT_EQ(instance.dgettext("default", u"Destination directory: \r\n %s \r\ndoes not exist - Create?"),
            u"Ziel-Verzeichnis:\r\n %s\r\nexistiert noch nicht - Anlegen?");
  EXPECT_EQ(instance.dgettext("default", u"Destination directory: \n %s \ndoes not exist - Create?"),
            u"Ziel-Verzeichnis:\r\n %s\r\nexistiert noch nicht - Anlegen?");
  // Without a translation the text is given back as it is.
  EXPECT_EQ(instance.dgettext("default", u"a\nb\rc\r\n"), u"a\nb\rc\r\n");
  // The empty key is the header's key, yet looking it up returns the empty text.
  EXPECT_EQ(instance.dgettext("default", u""), u"");  // never the header
  // Lone LFs gain a CR and an existing CR LF is kept. In "\r\r\n" the LF already follows a CR, so
  // it stays as it is.
  EXPECT_EQ(WithCrLf("\na\nb\r\nc\r\r\n"), "\r\na\r\nb\r\nc\r\r\n");
}

// Eight threads with 200 rounds each race to open both domains. The built-in default must
// translate every time, and the ISO-8859-1 dialogs catalogue must be reported exactly once in all.
TEST(GettextInstance, LookupsFromManyThreads) {
  testsupport::TempDir tmp;
  tmp.write("locale/de/LC_MESSAGES/dialogs.mo", MakeMo({{"", l10ntest::Latin1Header}}));
  // Atomic, because the reporter runs on whichever thread opened the domain.
  std::atomic<int> reports = 0;
  TGnuGettextInstance instance(tmp.file("locale"), BuiltIns, "de_DE",
                               [&](const std::u16string&, const std::u16string&) { ++reports; });
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (instance.dgettext("default", u"Convert") != u"Konvertiere") ++wrong;
        if (instance.dgettext("dialogs", u"Cancel") != u"Cancel") ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(reports, 1);
}

// An executable directly inside a folder named "bin" maps to "share/codeshift/locale" beside that
// folder. A folder such as "binary", or any other, gives "locale" beside the executable.
TEST(GettextInstance, CatalogueFolder) {
  const struct {
    const char* executable;
    const char* folder;
  } cases[] = {
      {"/usr/bin/codeshift", "/usr/share/codeshift/locale"},
      {"/usr/local/bin/codeshift-cli", "/usr/local/share/codeshift/locale"},
      {"/opt/codeshift/codeshift", "/opt/codeshift/locale"},
      {"/home/u/build/dev/codeshift/app/codeshift", "/home/u/build/dev/codeshift/app/locale"},
      {"/home/u/binary/codeshift", "/home/u/binary/locale"},
  };
  for (const auto& c : cases) EXPECT_EQ(CatalogueFolder(c.executable), c.folder) << c.executable;
}

}  // namespace
