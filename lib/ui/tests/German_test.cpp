// The dialogs in German from the built-in catalogues: every text translated, none clipped.
#include "l10n/Translate.h"
#include "locale/CodeshiftCatalogues.h"
#include "tests/support/TempDir.h"
#include "ui/MessageDialogs.h"
#include "ui/SelectDialog.h"
#include "ui/ShellDirDialog.h"
#include "ui/testing/ModalHelper.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Each test runs with the built-in catalogues switched to German, with the temporary directory as
// the path that StartTranslation is given. The destructor stops translation so that later tests
// see the untranslated texts.
class GermanDialogs : public ::testing::Test {
 protected:
  GermanDialogs() { l10n::StartTranslation(tmp.path(), l10n::CodeshiftCatalogues(), "de_DE"); }
  ~GermanDialogs() override { l10n::StopTranslation(); }

  // Texts that do not fit their control, as "name: text".
  static QStringList Clipped(QWidget* form) {
    QStringList clipped;
    for (QWidget* w : form->findChildren<QWidget*>()) {
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->wordWrap() ? QString() : l->text();
      if (!text.isEmpty() && w->sizeHint().width() > w->width())
        clipped << w->objectName() + ": " + text + " (" + QString::number(w->sizeHint().width()) + " > " +
                       QString::number(w->width()) + ")";
    }
    return clipped;
  }

  // As a member, the directory exists before the constructor body uses its path, and it is removed
  // only after the destructor body has stopped translation.
  testsupport::TempDir tmp;
};

TEST_F(GermanDialogs, DirectoryChooser) {
  ui::TShellDirDialog dialog;
  // Each '&' in the expected captions marks the accelerator letter and is part of the text.
  EXPECT_EQ(dialog.windowTitle(), "Verzeichnis auswählen");
  EXPECT_EQ(dialog.Label1->text(), "&Verzeichnis:");
  EXPECT_EQ(dialog.cbxFiles->text(), "&Dateien anzeigen");
  EXPECT_EQ(dialog.btbOK->text(), "&OK");
  EXPECT_EQ(dialog.btbCancel->text(), "&Abbrechen");
  EXPECT_EQ(dialog.spbDesktop->text(), "Des&ktop");
  EXPECT_EQ(dialog.spbMyFiles->text(), "&Eigene Dokumente");
  EXPECT_EQ(dialog.spbComputer->text(), "Com&puter");
  EXPECT_EQ(dialog.spbNetwork->text(), "&Netzwerk");
  EXPECT_EQ(dialog.spbHome->toolTip(), "Standardverzeichnis");
  EXPECT_EQ(dialog.spbUp->toolTip(), "Eine Ebene nach oben");
  EXPECT_EQ(dialog.spbNew->toolTip(), "Neues Verzeichnis erstellen");
  EXPECT_EQ(dialog.itmCreate->text(), "Verzeichnis erstellen");
  EXPECT_EQ(dialog.itmDelete->text(), "Verzeichnis löschen");
  EXPECT_EQ(dialog.itmUpdate->text(), "Aktualisieren");
  EXPECT_EQ(dialog.cancel1->text(), "Abbrechen");
  // Joining the entries into one string makes a failure print every clipped entry.
  EXPECT_EQ(Clipped(&dialog).join("; ").toStdString(), "");
}

TEST_F(GermanDialogs, SelectionDialogAndMessageBoxes) {
  ui::TSelectDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Dialog");
  QStringList captions;
  QStringList clipped;
  uitest::OnNextModal([&](QWidget* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>()) captions << b->text();
    clipped = Clipped(w);
    qobject_cast<QDialog*>(w)->reject();
  });
  // The two custom captions are shown as given, and a translated cancel button is added after
  // them, as the expected captions show.
  dialog.Execute(ui::NoPosition, "Verzeichnis löschen", "Lösche \"/tmp/x\"", ui::mtConfirmation, ui::fsBold,
                 {"Endgültig", "In Papierkorb"}, QString(), 0, -1, QString());
  EXPECT_EQ(captions, QStringList({"Endgültig", "In Papierkorb", "&Abbrechen"}));
  EXPECT_EQ(clipped.join("; ").toStdString(), "");

  captions.clear();
  uitest::OnNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    for (QAbstractButton* b : box->buttons()) captions << b->text();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(ui::AskYesNo("Codeshift", "Anlegen?", ui::dmActiveForm));
  // The captions are sorted because a message box orders its buttons by the platform's button
  // layout.
  captions.sort();
  EXPECT_EQ(captions, QStringList({"&Ja", "&Nein"}));
}

}  // namespace
