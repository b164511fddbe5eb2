// The base64 program: one window, no settings, no command-line arguments.
#include "base64/app/Base64Main.h"
#include "ui/Desktop.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("base64"));
  ui::SetApplicationTitle(QStringLiteral("Base64"));
  base64::TfrmMain frmMain;
  frmMain.show();
  return QApplication::exec();
}
