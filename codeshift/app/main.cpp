// The codeshift program: the recoder's main window and its directory chooser.
#include "codeshift/app/MainForm.h"
#include "codeshift/appinfo/ProgramEnv.h"
#include "fs/Descriptors.h"
#include "fs/NativePath.h"
#include "l10n/widgets/WidgetTranslation.h"
#include "locale/CodeshiftCatalogues.h"
#include "ui/AppIdentity.h"
#include "ui/ShellDirDialog.h"

#include <QApplication>

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor must not be taken by a file.
  fs::KeepStandardDescriptors();
  fs::RaiseOpenFileLimit();
  codeshift::InitProgramEnvironment();
  ui::PrepareDisplay();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("codeshift"));
  ui::ApplyApplicationIdentity(app, QStringLiteral("org.codeshift.Codeshift"));
  // Language, catalogues (beside the program or built in) and Qt's own translation, before
  // the first window.
  l10n::StartWidgetTranslation(app, fs::ToNativePath(codeshift::RunningExecutable()), l10n::CodeshiftCatalogues());
  // The chooser lives, hidden until used, as long as the program.
  ui::TShellDirDialog shellDirDialog;
  codeshift::TfrmMain frmMain(&shellDirDialog);
  frmMain.show();
  return QApplication::exec();
}
