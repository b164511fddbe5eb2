// The base64 program: one window, no settings; the command line takes only --help and --version.
#include "base64/app/Base64Main.h"
#include "ui/AppIdentity.h"
#include "ui/Desktop.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// --help and --version are answered on the terminal, without a window. The window has no
// translation, so neither have these.
bool AnswerCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs("Usage: base64-gui [--help] [--version]\nOpens the MIME Base64 encoder and decoder window.\n", stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("base64-gui " CS_VERSION "\n" CS_COPYRIGHT "\n", stdout);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerCommandLine(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
  ui::PrepareDisplay();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("base64"));
  ui::ApplyApplicationIdentity(app, QStringLiteral("org.codeshift.Base64"));
  ui::SetApplicationTitle(QStringLiteral("Base64"));
  base64::TfrmMain frmMain;
  frmMain.show();
  return QApplication::exec();
}
