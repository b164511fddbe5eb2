// The codeshift program: the recoder's main window and its directory chooser.
#include "codeshift/app/MainForm.h"
#include "codeshift/appinfo/ProgramEnv.h"
#include "fs/Descriptors.h"
#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "l10n/widgets/WidgetTranslation.h"
#include "locale/CodeshiftCatalogues.h"
#include "ui/AppIdentity.h"
#include "util/Utf.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// --help and --version are answered on the terminal, without a window (and without a display).
// Returns the exit status when one of them was given.
std::optional<int> AnswerCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
    if (!help && std::strcmp(argv[i], "--version") != 0) continue;
    l10n::StartTranslation(fs::ToNativePath(codeshift::RunningExecutable()), l10n::CodeshiftCatalogues());
    std::string text;
    if (help) {
      text =
          util::ToUtf8(l10n::gettext(u"Usage: codeshift [--help] [--version]\n"
                                     u"Opens the recoder window; codeshift-cli converts from the command line.\n"));
    } else {
      const codeshift::TProgramVersion version =
          codeshift::ProgramVersion(u"Codeshift", u"", codeshift::ProgramCopyright(), 3);
      text = util::ToUtf8(version.Name + u"\n" + codeshift::VersionInfo().Copyright + u"\n");
    }
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor must not be taken by a file.
  fs::KeepStandardDescriptors();
  fs::RaiseOpenFileLimit();
  codeshift::InitProgramEnvironment();
  if (const std::optional<int> status = AnswerCommandLine(argc, argv)) return *status;
  ui::PrepareDisplay();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("codeshift"));
  ui::ApplyApplicationIdentity(app, QStringLiteral("org.codeshift.Codeshift"));
  // Language, catalogues (beside the program or built in) and Qt's own translation, before
  // the first window.
  l10n::StartWidgetTranslation(app, fs::ToNativePath(codeshift::RunningExecutable()), l10n::CodeshiftCatalogues());
  // The window makes its folder chooser when it is first used: building the chooser (its
  // folder model, views and icons) was the largest part of the start before the window showed.
  codeshift::TfrmMain frmMain;
  frmMain.show();
  return QApplication::exec();
}
