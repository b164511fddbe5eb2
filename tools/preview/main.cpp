// Shows one of the shared dialogs on its own, for a look at it on a real display:
// ui-preview chooser | select | message | prompt | info, in the environment's language (LANG=de_DE.UTF-8).
#include "l10n/Translate.h"
#include "locale/CodeshiftCatalogues.h"
#include "ui/AppIdentity.h"
#include "ui/Desktop.h"
#include "ui/MessageDialogs.h"
#include "ui/SelectDialog.h"
#include "ui/ShellDirDialog.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace {
QString Dialogs(const char16_t* text) { return QString::fromStdU16String(l10n::dgettext("dialogs", text)); }
}  // namespace

int main(int argc, char** argv) {
  ui::PrepareDisplay();
  QApplication app(argc, argv);
  l10n::StartTranslation(argv[0], l10n::CodeshiftCatalogues());
  ui::ApplyApplicationIdentity(app, QStringLiteral("org.codeshift.Codeshift"));
  ui::SetApplicationTitle(QStringLiteral("Codeshift"));
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const QString home = QDir::homePath();

  if (mode == u"chooser" || mode == u"select") {
    ui::TShellDirDialog chooser;
    if (mode == u"select") {
      // The question the chooser asks before deleting a folder, over the chooser.
      QTimer::singleShot(1000, &chooser, [] {
        ui::RunSelectDialog(QStringLiteral("Delete directory"), QStringLiteral("Delete \"/home/user/Texts\""),
                            ui::mtConfirmation, ui::fsBold, {Dialogs(u"&Definitely"), Dialogs(u"To &recycle bin")},
                            QString(), 0, -1, QString());
      });
    }
    QString dir = home;
    chooser.Execute(QStringLiteral("Select source directory"), false, true, false, home, dir);
    return 0;
  }
  if (mode == u"message") {
    ui::AskYesNo(QStringLiteral("Codeshift"),
                 QStringLiteral("Destination directory: \r\n /home/user/out \r\ndoes not exist - Create?"),
                 ui::dmActiveForm);
    return 0;
  }
  if (mode == u"prompt") {
    // The chooser's question for a new folder's name.
    QString name;
    ui::InputQuery(nullptr, QStringLiteral("/home/user"), Dialogs(u"&New subdirectory:"), name);
    return 0;
  }
  if (mode == u"info") {
    ui::ShowInfo(QStringLiteral("2 files converted!"), ui::dmActiveForm);
    return 0;
  }
  std::fprintf(stderr, "usage: ui-preview chooser|select|message|prompt|info\n");
  return 2;
}
