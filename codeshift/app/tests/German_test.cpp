// The window in the user's language: the language chosen from the environment at start-up,
// catalogues built in or beside the program, and German texts that fit their controls.
#include "WindowTestSupport.h"
#include "l10n/Translate.h"
#include "locale/CodeshiftCatalogues.h"
#include "tests/support/MoWriter.h"
#include "ui/MessageDialogs.h"
#include "ui/ShellDirDialog.h"
#include "ui/testing/Mnemonics.h"
#include "ui/testing/ModalHelper.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QMap>

namespace codeshift::testing {
namespace {

// Adds a program folder and a check for clipped captions to the window fixture; the destructor
// below undoes what each test may have started.
class GermanWindowTest : public WindowTest {
 protected:
  // The form goes before translation stops, and the problem reporter is cleared because the
  // reporter set in the start-up test captures a local counter by reference that must not be
  // called once that test has returned.
  ~GermanWindowTest() override {
    form.reset();
    l10n::StopTranslation();
    l10n::SetProblemReporter(nullptr);
  }
  // Texts that do not fit their control, as "name: text (needed > width)".
  QStringList clipped() const {
    QStringList result;
    for (QWidget* w : form->findChildren<QWidget*>()) {
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
      // A word-wrapped label gets empty text here, so it is never reported: its text can break
      // over lines instead of being cut.
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->wordWrap() ? QString() : l->text();
      if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
      // Group boxes are measured by their title, not by the size hint, since the hint reflects the
      // contents rather than the caption.
      const int needed =
          qobject_cast<QGroupBox*>(w) ? w->fontMetrics().horizontalAdvance(text) + 16 : w->sizeHint().width();
      if (!text.isEmpty() && w->isVisible() && needed > w->width())
        result << w->objectName() + ": " + text + " (" + QString::number(needed) + " > " + QString::number(w->width()) +
                      ")";
    }
    return result;
  }
  // Stands for the folder beside the program: the start-up test writes catalogues under its locale
  // folder and passes its "codeshift" file as the program path.
  testsupport::TempDir program;  // the program's folder
};

TEST_F(GermanWindowTest, LanguageAndCataloguesAtStartUp) {
  // A UTF-8 catalogue that replaces two default-domain texts, so its case shows disk texts for the
  // window while the dialogs domain keeps its built-in German.
  const std::string diskDefault =
      l10ntest::MakeMo({{"", l10ntest::Utf8Header}, {"&Convert", "&Umwandeln"}, {"Codeshift", "Codeshift DE"}});
  // A catalogue with a Latin-1 header: its case expects one reported problem, English in the
  // default domain and still German dialogs.
  const std::string latin1Default = l10ntest::MakeMo({{"", l10ntest::Latin1Header}, {"&Convert", "&Umwandeln"}});
  // LANG decides before LC_ALL here: the "C" case has German in LC_ALL and still expects English.
  // The damaged case is half a valid file and expects English with no problem reported.
  const struct {
    const char* name;
    const char* lang;    // nullptr: unset
    const char* locale;  // LC_ALL
    std::string diskDefault;
    QString convert, title, cancel;
    // How often the problem reporter was called during the case.
    int problems;
  } cases[] = {
      {"LANG de_DE.UTF-8", "de_DE.UTF-8", nullptr, "", "Konvert&iere", "Codeshift - Textkonverter", "Abbrechen", 0},
      {"no LANG, German (Austria) locale", nullptr, "de_AT.UTF-8", "", "Konvert&iere", "Codeshift - Textkonverter",
       "Abbrechen", 0},
      {"en_US", "en_US.UTF-8", nullptr, "", "&Convert", "Codeshift", "Cancel", 0},
      {"C", "C", "de_DE.UTF-8", "", "&Convert", "Codeshift", "Cancel", 0},
      {"default.mo beside the program, built-in dialogs", "de_DE.UTF-8", nullptr, diskDefault, "&Umwandeln",
       "Codeshift DE", "Abbrechen", 0},
      {"ISO-8859-1 default.mo: told once, that domain English", "de_DE.UTF-8", nullptr, latin1Default, "&Convert",
       "Codeshift", "Abbrechen", 1},
      {"damaged default.mo", "de_DE.UTF-8", nullptr, diskDefault.substr(0, diskDefault.size() / 2), "&Convert",
       "Codeshift", "Abbrechen", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // LC_MESSAGES is unset in every case, so only LANG and LC_ALL choose the language.
    testsupport::ScopedEnv lang("LANG", c.lang), all("LC_ALL", c.locale), messages("LC_MESSAGES", nullptr);
    // Removes the previous case's catalogue, so a case without one sees only the built-in texts.
    std::filesystem::remove_all(program.file("locale"));
    if (!c.diskDefault.empty()) program.write("locale/de/LC_MESSAGES/default.mo", c.diskDefault);
    int problems = 0;
    l10n::SetProblemReporter([&](const std::u16string&, const std::u16string&) { ++problems; });
    l10n::StartTranslation(program.file("codeshift"), l10n::CodeshiftCatalogues());
    open();
    EXPECT_EQ(ctl.bbConvert->text(), c.convert);
    // Only the part before " (" is compared; the rest of the title is not checked.
    EXPECT_TRUE(form->windowTitle().startsWith(c.title + " (")) << form->windowTitle().toStdString();
    EXPECT_EQ(QString::fromStdU16String(l10n::dgettext("dialogs", u"Cancel")), c.cancel);
    EXPECT_EQ(problems, c.problems);
    // The window is rebuilt for each case, so each one reads the language it started with.
    form.reset();
  }
}

// Every label and button with a caption has one mnemonic, none taken twice in one window,
// in English and in German; each label's mnemonic leads to a box. The main window and the
// shared dialogs it opens, each looked at while it is open.
TEST_F(GermanWindowTest, MnemonicsOnEveryCaptionWithoutClashes) {
  using Inspect = std::function<void(QWidget * window, QList<const QWidget*> skip)>;
  // A folder with a file, so the chooser has something to delete; the question is rejected, and
  // the file must survive.
  testsupport::TempDir folders;
  folders.write("Texts/a.txt", "a");
  // Registers the inspection for the next modal window, skipping a message box's body text, then
  // rejects that window so the call that opened it returns.
  const auto modal = [](const Inspect& inspect) {
    uitest::OnNextModal([inspect](QWidget* w) {
      inspect(w, {w->findChild<QLabel*>(u"qt_msgbox_label"_qs)});  // a message box's text
      qobject_cast<QDialog*>(w)->reject();
    });
  };
  // Each entry opens one window and inspects it while it is open; keys is the least number of
  // distinct mnemonics expected there.
  const struct {
    const char* name;
    std::function<void(const Inspect&)> show;
    int keys;  // captions with a mnemonic
  } windows[] = {
      {"main window",
       [this](const Inspect& inspect) {
         open();
         // The status label shows run results, not a caption, so it is left out.
         inspect(form.get(), {ctl.laStatus});
         form.reset();
       },
       15},
      {"directory chooser", [](const Inspect& inspect) { inspect(std::make_unique<ui::TShellDirDialog>().get(), {}); },
       8},
      {"the chooser's delete question",
       [&](const Inspect& inspect) {
         ui::TShellDirDialog chooser;
         chooser.GotoDirectory(QString::fromStdString(folders.file("Texts")));
         // Registered before the click because the question opens modally and blocks until the
         // hook rejects it.
         modal(inspect);
         chooser.itmDeleteClick();
         EXPECT_TRUE(folders.exists("Texts/a.txt"));
       },
       3},
      {"the chooser's new-folder prompt",
       [&](const Inspect& inspect) {
         ui::TShellDirDialog chooser;
         chooser.GotoDirectory(QString::fromStdString(folders.file("Texts")));
         modal(inspect);
         chooser.spbNewClick();
       },
       3},
      {"yes/no question",
       [&](const Inspect& inspect) {
         modal(inspect);
         ui::AskYesNo(u"Codeshift"_qs, u"Create?"_qs, ui::dmActiveForm);
       },
       2},
      {"message",
       [&](const Inspect& inspect) {
         modal(inspect);
         ui::ShowInfo(u"Done"_qs, ui::dmActiveForm);
       },
       1},
  };
  // With no hook the message functions show real boxes, which the modal helper can then inspect.
  ui::SetMessageDialogHook({});  // the message boxes are to be shown, not answered for them
  for (const char* language : {"en_US", "de_DE"}) {
    // The language is given outright, so the environment has no say, and no catalogue is written
    // beside the program.
    l10n::StartTranslation(program.path(), l10n::CodeshiftCatalogues(), language);
    for (const auto& window : windows) {
      SCOPED_TRACE(std::string(language) + ", " + window.name);
      // Fails a window that never reached its inspection, which would otherwise pass with no
      // checks at all.
      bool seen = false;
      window.show([&](QWidget* w, const QList<const QWidget*>& skip) {
        QMap<QChar, QString> keys;
        // MnemonicProblems returns the faults found and fills keys with each mnemonic and its
        // caption; an empty join means none.
        EXPECT_EQ(uitest::MnemonicProblems(w, skip, &keys).join("; ").toStdString(), "");
        // At least, since a window may carry more mnemonics than counted.
        EXPECT_GE(keys.size(), window.keys) << QStringList(keys.values()).join(", ").toStdString();
        seen = true;
      });
      EXPECT_TRUE(seen);
    }
    // Stopped per language, so the second start begins with no translation in place.
    l10n::StopTranslation();
  }
}

// Each German text is compared exactly, then the window is checked for captions that do not fit.
TEST_F(GermanWindowTest, EveryTextInGermanAndNoneClipped) {
  l10n::StartTranslation(program.path(), l10n::CodeshiftCatalogues(), "de_DE");
  open();
  EXPECT_EQ(ctl.Label3->text(), "&Quell-Verzeichnis");
  EXPECT_EQ(ctl.Label5->text(), "Zu konvertierende &Textdateien");
  EXPECT_EQ(ctl.Label2->text(), "&Ziel-Verzeichnis");
  EXPECT_EQ(ctl.Label1->text(), "Text-&Kodierung:");
  EXPECT_EQ(ctl.cbSubdir->text(), "&Unterordner einbeziehen");
  EXPECT_EQ(ctl.cbBom->text(), "Schreibe &BOM");
  EXPECT_EQ(ctl.rgDirection->title(), "Konvertiere");
  EXPECT_EQ(ctl.rgDirection->items(), (QStringList{"&nach Unicode", "&von Unicode"}));
  EXPECT_EQ(ctl.rgFormat->title(), "Unicodeformat");
  EXPECT_EQ(ctl.rgFormat->items(), (QStringList{"UTF-&8 (Linux)", "UTF-16&LE (Windows)", "UTF-16B&E (IBM)"}));
  EXPECT_EQ(ctl.bbConvert->toolTip(), "Konvertierung starten");
  EXPECT_EQ(ctl.bbInfo->toolTip(), "Über das Programm");
  EXPECT_EQ(ctl.bbExit->toolTip(), "Programm beenden");
  EXPECT_EQ(ctl.sbTextFile->toolTip(), "Ordner der Quelltexte auswählen");
  EXPECT_EQ(ctl.sbSourceDir->toolTip(), "Quell-Verzeichnis auswählen");
  EXPECT_EQ(ctl.sbDestDir->toolTip(), "Ziel-Verzeichnis auswählen");
  EXPECT_EQ(ctl.itmCopy->text(), "Kopieren");
  EXPECT_EQ(ctl.itmSelectAll->text(), "Alles auswählen");
  EXPECT_EQ(ctl.cbBomOnly->text(), "Unicode nur am BOM e&rkennen");
  EXPECT_EQ(ctl.cbStrict->text(), "Dateien mit nicht abbildbaren Zeichen nicht &schreiben");
  EXPECT_EQ(ctl.cbKeepGoing->text(), "Nach einer fehlgeschlagenen Datei &weitermachen");
  EXPECT_EQ(ctl.bbCheck->text(), "&Prüfen");
  EXPECT_EQ(ctl.bbCheck->toolTip(), "Zeigen, was eine Konvertierung täte, ohne etwas zu schreiben");
  // The last entry of the code-page box is the automatic choice.
  EXPECT_EQ(ctl.cbCodePage->itemText(ctl.cbCodePage->count() - 1), "Automatisch (je Datei erkennen)");
  EXPECT_EQ(clipped().join("; ").toStdString(), "");
}

}  // namespace
}  // namespace codeshift::testing
