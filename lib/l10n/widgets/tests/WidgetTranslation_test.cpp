// Window translation, the "Localization problem" box and Qt's own translations.
#include "l10n/widgets/WidgetTranslation.h"

#include "l10n/Translate.h"
#include "l10n/widgets/TranslateComponent.h"
#include "tests/support/MoWriter.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace l10n;

namespace {

// Both catalogues are on disk and no built-ins are passed, so every translation below comes from
// these files; "Convert" differs between the domains, which makes the domain used visible in the
// result.
class WidgetTranslation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry for "edSourceDir" exists only to show that object names are left alone even when a
    // translation is available.
    tmp.write("de/LC_MESSAGES/default.mo", l10ntest::MakeMo({{"", l10ntest::Utf8Header},
                                                             {"Codeshift", "Codeshift - Textkonverter"},
                                                             {"Convert", "Konvertiere"},
                                                             {"to Unicode", "nach Unicode"},
                                                             {"Write BOM", "Schreibe BOM"},
                                                             {"Start conversion", "Konvertierung starten"},
                                                             {"Text files", "Textdateien"},
                                                             {"Copy", "Kopieren"},
                                                             {"Source directory", "Quell-Verzeichnis"},
                                                             {"Unicode format", "Unicodeformat"},
                                                             {"edSourceDir", "nicht übersetzen"}}));
    tmp.write("de/LC_MESSAGES/dialogs.mo",
              l10ntest::MakeMo({{"", l10ntest::Utf8Header}, {"Cancel", "Abbrechen"}, {"Convert", "Wandle"}}));
    StartTranslation(tmp.path(), {}, "de_DE");
  }
  void TearDown() override {
    StopTranslation();
    // The reporter is reset so that a box installed by one test does not stay in place for later
    // ones.
    SetProblemReporter(nullptr);
  }
  testsupport::TempDir tmp;
};

TEST_F(WidgetTranslation, EveryKindOfTextOnce) {
  QDialog window;
  window.setWindowTitle("Codeshift");
  auto* label = new QLabel("Source directory", &window);
  auto* button = new QPushButton("Convert", &window);
  button->setToolTip("Start conversion");
  button->setObjectName("Convert");
  // "Include subdirectories" has no entry, so the check box keeps its English text.
  auto* check = new QCheckBox("Include subdirectories", &window);
  auto* group = new QGroupBox("Unicode format", &window);
  auto* radio = new QRadioButton("to Unicode", group);
  auto* list = new QComboBox(&window);
  list->addItems({"Text files", "Convert"});
  auto* history = new QComboBox(&window);
  history->setEditable(true);
  history->addItem("Text files");
  auto* edit = new QLineEdit(&window);
  edit->setObjectName("edSourceDir");
  // Only the placeholder is a candidate for translation; the typed text "Convert" must stay.
  edit->setText("Convert");
  edit->setPlaceholderText("Source directory");
  auto* menu = new QMenu("Convert", &window);
  // No tool tip of its own, so its tip is expected to follow the translated text.
  QAction* copy = menu->addAction("Copy");
  auto* tipped = new QAction("Copy", &window);
  tipped->setToolTip("Write BOM");

  // The title, the child widgets, the group's radio button and the menu's action are all reached
  // through ownership from this one call.
  TranslateComponent(&window);

  EXPECT_EQ(window.windowTitle(), "Codeshift - Textkonverter");
  EXPECT_EQ(label->text(), "Quell-Verzeichnis");
  EXPECT_EQ(button->text(), "Konvertiere");
  EXPECT_EQ(button->toolTip(), "Konvertierung starten");
  EXPECT_EQ(button->objectName(), "Convert");
  EXPECT_EQ(check->text(), "Include subdirectories");
  EXPECT_EQ(group->title(), "Unicodeformat");
  EXPECT_EQ(radio->text(), "nach Unicode");
  EXPECT_EQ(list->itemText(0), "Textdateien");
  EXPECT_EQ(list->itemText(1), "Konvertiere");
  EXPECT_EQ(history->itemText(0), "Text files");  // typed by the user
  EXPECT_EQ(edit->text(), "Convert");
  EXPECT_EQ(edit->placeholderText(), "Quell-Verzeichnis");
  EXPECT_EQ(edit->objectName(), "edSourceDir");
  EXPECT_EQ(menu->title(), "Konvertiere");
  EXPECT_EQ(copy->text(), "Kopieren");
  EXPECT_EQ(copy->toolTip(), "Kopieren");
  EXPECT_EQ(tipped->toolTip(), "Schreibe BOM");

  // A second call does nothing: a text set back to English since stays English.
  button->setText("Convert");
  TranslateComponent(&window);
  EXPECT_EQ(button->text(), "Convert");
}

// A window owned by another one but translated in its own domain keeps that domain.
TEST_F(WidgetTranslation, OwnedWindowKeepsItsDomain) {
  QWidget owner;
  auto* ownerButton = new QPushButton("Convert", &owner);
  auto* dialog = new QDialog(&owner);
  auto* dialogButton = new QPushButton("Convert", dialog);
  auto* cancel = new QPushButton("Cancel", dialog);
  // The dialog is translated first, in "dialogs", so that the owner's later walk finds it marked
  // and leaves its buttons alone.
  TranslateComponent(dialog, "dialogs");
  TranslateComponent(&owner);
  EXPECT_EQ(ownerButton->text(), "Konvertiere");
  // "Wandle" comes from dialogs; the default domain has "Konvertiere" for the same key.
  EXPECT_EQ(dialogButton->text(), "Wandle");
  EXPECT_EQ(cancel->text(), "Abbrechen");
}

// Closes the next modal message box and tells its title and text.
void CloseNextBox(QString& title, QString& text, int& shown) {
  // The timer fires only once an event loop runs, which the modal box provides; the captures are
  // references, so the caller's variables must outlive the box.
  QTimer::singleShot(0, [&] {
    // Any other active modal widget, or none, leaves the outputs untouched.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->text();
      ++shown;
      box->accept();
    }
  });
}

TEST_F(WidgetTranslation, ProblemBoxOncePerDomain) {
  // Replaces the fixture's default catalogue with one whose Latin-1 header gets rejected.
  tmp.write("de/LC_MESSAGES/default.mo", l10ntest::MakeMo({{"", l10ntest::Latin1Header}, {"Convert", "X"}}));
  InstallProblemBox();
  StartTranslation(tmp.path(), {}, "de_DE");
  QString title, text;
  int shown = 0;
  // Armed before the first lookup, because the box opens during that lookup and blocks it until it
  // is closed.
  CloseNextBox(title, text, shown);
  EXPECT_EQ(gettext(u"Convert"), u"Convert");
  EXPECT_EQ(gettext(u"Convert"), u"Convert");
  EXPECT_EQ(dgettext("dialogs", u"Cancel"), u"Abbrechen");
  // Three lookups, one box: the default domain reports its problem once, and dialogs raises none.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(title, "Localization problem");
  // The box text is the standard error message without its prefix and trailing newline.
  EXPECT_EQ(text, "The translation for the language code de_DE (in " + QString::fromStdString(tmp.path()) +
                      "/de/LC_MESSAGES/default.mo) does not have charset=utf-8 in its Content-Type. "
                      "Translations are turned off.");
}

// Qt's own buttons speak German only together with the program's own German catalogue.
TEST_F(WidgetTranslation, QtTranslations) {
  // A fresh box each time, so the button text reflects the translators installed at that moment.
  const auto yesText = [] {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes);
    return box.button(QMessageBox::Yes)->text();
  };
  // Precondition: no Qt translation is installed yet.
  ASSERT_EQ(yesText(), "&Yes");
  StartTranslation(tmp.path(), {}, "en_US");
  // There is no "en" catalogue on disk, so Qt's translation is not even tried.
  EXPECT_FALSE(LoadQtTranslations(*qApp));
  StartTranslation(tmp.path(), {}, "de_AT");
  // This needs qtbase_de.qm in Qt's translations folder on the test machine; de_AT is expected to
  // find it.
  ASSERT_TRUE(LoadQtTranslations(*qApp));
  EXPECT_EQ(yesText(), "&Ja");
  // Deleting the installed translators is expected to bring the English texts back.
  qDeleteAll(qApp->findChildren<QTranslator*>());
  EXPECT_EQ(yesText(), "&Yes");
}

}  // namespace
