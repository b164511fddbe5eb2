// The program's lookups with the catalogues that ship: the German texts as designed, and
// start-up from the environment.
#include "l10n/Translate.h"

#include "locale/CodeshiftCatalogues.h"
#include "tests/support/MoWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace l10n;

namespace {

// TearDown stops translation so that no test inherits a started language or catalogues from
// another, and each test gets its own temporary folder.
class ShippedCatalogues : public ::testing::Test {
 protected:
  void TearDown() override { StopTranslation(); }
  testsupport::TempDir tmp;
};

// Before any start, lookups hand back the text itself, even with a trailing "\r\n", in either
// domain; the language reads "C" and no domain has a catalogue.
TEST_F(ShippedCatalogues, LookupsAreTheTextsThemselvesUntilStarted) {
  EXPECT_EQ(gettext(u"Convert"), u"Convert");
  EXPECT_EQ(dgettext("dialogs", u"Cancel\r\n"), u"Cancel\r\n");
  EXPECT_EQ(CurrentLanguage(), "C");
  EXPECT_FALSE(HasCatalogue("default"));
}

TEST_F(ShippedCatalogues, DefaultDomain) {
  // Nothing has been written to the temporary folder, so the German expected below can only come
  // from the built-in catalogues; the language is forced to de_DE instead of being read from the
  // environment.
  StartTranslation(tmp.path(), CodeshiftCatalogues(), "de_DE");
  // Where english and german are equal, the shipped catalogue is expected to give the text back
  // unchanged.
  const struct {
    std::u16string_view english, german;
  } entries[] = {
      {u"Text code page:", u"Text-Kodierung:"},
      {u"Destination directory", u"Ziel-Verzeichnis"},
      {u"Source directory", u"Quell-Verzeichnis"},
      {u"Text files to convert", u"Zu konvertierende Textdateien"},
      {u"Select source text file", u"Ordner der Quelltexte auswählen"},
      {u"Include subdirectories", u"Include subdirectories"},
      {u"Write BOM", u"Schreibe BOM"},
      {u"Convert", u"Konvertiere"},
      {u"to Unicode", u"nach Unicode"},
      {u"from Unicode", u"von Unicode"},
      {u"Unicode format", u"Unicodeformat"},
      {u"UTF-8 (Linux)", u"UTF-8 (Linux)"},
      {u"UTF-16LE (Windows)", u"UTF-16LE (Windows)"},
      {u"UTF-16BE (IBM)", u"UTF-16BE (IBM)"},
      {u"Quit program", u"Programm beenden"},
      {u"About the program", u"Über das Programm"},
      {u"Start conversion", u"Konvertierung starten"},
      {u"Error reading code pages", u"Fehler beim Lesen der Kodierungen"},
      {u"Folder to source text files", u"Ordner der Quelltexte"},
      {u"Folder for converted text", u"Ordner für konvertierten Text"},
      {u"Select text files", u"Textdateien auswählen"},
      {u"Text files", u"Textdateien"},
      {u"HTML files", u"HTML-Dateien"},
      {u"=> File: ", u"=> Datei: "},
      {u"      Converted to %s!", u"      Konvertiert nach %s!"},
      {u"      Is already coded with %s - copied!", u"      Ist bereits als %s kodiert - kopiert!"},
      {u"Destination directory: \r\n %s \r\ndoes not exist - Create?",
       u"Ziel-Verzeichnis:\r\n %s\r\nexistiert noch nicht - Anlegen?"},
      {u"Unicode - ", u"Unicode - "},
      {u"Convert from: ", u"Konvertiere von: "},
      {u" to: ", u" nach: "},
      {u"Converting files to %s", u"Konvertiere Dateien nach %s"},
      {u"File: %s", u"Datei: %s"},
      {u"Error converting:\r\n%s", u"Fehler beim Konvertieren:\r\n%s"},
      {u"No matching files found!", u"Keine passenden Dateien gefunden!"},
      {u"%s converted!", u"%s konvertiert!"},
      {u"%u files converted!", u"%u Dateien konvertieret!"},
      // Looked up here although the dialogs catalogue holds it: it stays English.
      {u"Browsing the network is not supported on this system!",
       u"Browsing the network is not supported on this system!"},
  };
  // The failure message names the entry by its English text, narrowed one code unit per char,
  // which reads correctly for these ASCII keys.
  for (const auto& e : entries)
    EXPECT_EQ(gettext(e.english), e.german) << std::string(e.english.begin(), e.english.end());
  // Only a difference is checked, so the exact German title is not pinned here.
  EXPECT_NE(gettext(u"Codeshift"), u"Codeshift");  // the program's title has a German form
}

TEST_F(ShippedCatalogues, DialogsDomain) {
  // An Austrian code with the same expected German: the test expects the regional code to be
  // served by the German dialogs catalogue.
  StartTranslation(tmp.path(), CodeshiftCatalogues(), "de_AT");
  const struct {
    std::u16string_view english, german;
  } entries[] = {
      {u"Select directory", u"Verzeichnis auswählen"},
      {u"&Network", u"&Netzwerk"},
      {u"Com&puter", u"Com&puter"},
      {u"Des&ktop", u"Des&ktop"},
      {u"&My Documents", u"&Eigene Dokumente"},
      {u"Go to default folder", u"Standardverzeichnis"},
      {u"&Directory:", u"&Verzeichnis:"},
      {u"One folder up", u"Eine Ebene nach oben"},
      {u"Create new folder", u"Neues Verzeichnis erstellen"},
      {u"Show &files", u"&Dateien anzeigen"},
      {u"Cancel", u"Abbrechen"},
      {u"&OK", u"&OK"},
      {u"&Cancel", u"&Abbrechen"},
      {u"Create folder", u"Verzeichnis erstellen"},
      {u"Delete folder", u"Verzeichnis löschen"},
      {u"Update", u"Aktualisieren"},
      {u"Default: ", u"Standard: "},
      {u"Directory not found:\r\n%s!", u"Verzeichnis nicht gefunden:\r\n%s!"},
      {u"&New subdirectory:", u"&Neues Unterverzeichnis:"},
      {u"Could not create directory:\r\n%s!", u"Verzeichnis:\r\n%s\r\nkonnte nicht erstellt werden!"},
      {u"&Definitely", u"&Endgültig"},
      {u"To &recycle bin", u"In &Papierkorb"},
      {u"Delete \"%s\"", u"Lösche \"%s\""},
      {u"Delete directory", u"Verzeichnis löschen"},
      {u"%s moved to Recycle Bin!", u"%s wurde in den Papierkorb verschoben!"},
      {u"%u directories with %u files deleted!", u"%u Verzeichnisse mit %u Dateien gelöscht!"},
      {u"Error deleting directory:\r\n%s!", u"Fehler beim Löschen des Verzeichnisses:\r\n%s!"},
      {u"&Yes", u"&Ja"},
      {u"&No", u"&Nein"},
  };
  // Each key is looked up in the "dialogs" domain by name, not through gettext.
  for (const auto& e : entries)
    EXPECT_EQ(dgettext("dialogs", e.english), e.german) << std::string(e.english.begin(), e.english.end());
}

// The command line has no window: a catalogue problem goes to standard error.
TEST_F(ShippedCatalogues, ProblemsGoToStandardErrorByDefault) {
  // A default.mo on disk holding only a Latin-1 header; the expected message below shows it is
  // read for de_DE in place of the built-in default catalogue.
  tmp.write("de/LC_MESSAGES/default.mo", l10ntest::MakeMo({{"", l10ntest::Latin1Header}}));
  StartTranslation(tmp.path(), CodeshiftCatalogues(), "de_DE");
  ::testing::internal::CaptureStderr();
  // Two lookups in the broken domain: both give the English text, yet the capture is expected to
  // hold the message only once.
  EXPECT_EQ(gettext(u"Convert"), u"Convert");
  EXPECT_EQ(gettext(u"Convert"), u"Convert");
  // The dialogs domain is not affected and still translates from its built-in catalogue.
  EXPECT_EQ(dgettext("dialogs", u"Cancel"), u"Abbrechen");
  // Capture begins after StartTranslation yet must equal the whole message, so the problem is
  // reported at the first lookup in the domain, not at start.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Localization problem: The translation for the language code de_DE (in " + tmp.path() +
                "/de/LC_MESSAGES/default.mo) does not have charset=utf-8 in its Content-Type. "
                "Translations are turned off.\n");
}

TEST_F(ShippedCatalogues, StartsFromTheEnvironment) {
  // LANG is saved here and put back at the end; EXPECT failures do not return early, so the
  // restore runs even when an expectation fails.
  const char* saved = std::getenv("LANG");
  const std::string savedLang = saved ? saved : "";
  setenv("LANG", "de_DE.UTF-8", 1);
  // Beside an executable that is not installed: <folder>/locale, here empty.
  StartTranslation(tmp.file("codeshift"), CodeshiftCatalogues());
  // The encoding suffix of "de_DE.UTF-8" is expected to be dropped from the language code.
  EXPECT_EQ(CurrentLanguage(), "de_DE");
  // With no locale folder beside the executable, the built-in catalogue answers.
  EXPECT_EQ(gettext(u"Convert"), u"Konvertiere");
  // A catalogue in locale/ beside the executable, written after the first start and picked up only
  // by starting again.
  tmp.write("locale/de/LC_MESSAGES/default.mo",
            l10ntest::MakeMo({{"", l10ntest::Utf8Header}, {"Convert", "Umwandeln"}}));
  StartTranslation(tmp.file("codeshift"), CodeshiftCatalogues());
  // The file on disk now wins over the built-in text for the same key, while the dialogs domain
  // still has its catalogue from the built-ins.
  EXPECT_EQ(gettext(u"Convert"), u"Umwandeln");
  EXPECT_TRUE(HasCatalogue("dialogs"));
  // Restoring an unset LANG means unsetting it, not setting it to an empty value.
  if (saved)
    setenv("LANG", savedLang.c_str(), 1);
  else
    unsetenv("LANG");
}

}  // namespace
