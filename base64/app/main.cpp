// The base64 program: one window, no settings, no command-line arguments.
#include "base64/app/Base64Main.h"
#include "ui/AppIdentity.h"
#include "ui/Desktop.h"

#include <QApplication>

int main(int argc, char** argv) {
  ui::PrepareDisplay();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("base64"));
  ui::ApplyApplicationIdentity(app, QStringLiteral("org.codeshift.Base64"));
  ui::SetApplicationTitle(QStringLiteral("Base64"));
  base64::TfrmMain frmMain;
  frmMain.show();
  return QApplication::exec();
}
