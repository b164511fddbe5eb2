// Translation start-up of a program with windows: the problem box and Qt's own texts.
#pragma once

#include "l10n/GettextInstance.h"

#include <span>
#include <string_view>

class QCoreApplication;

namespace l10n {

/// Start-up of a program with windows, before its first window: the problem box, the
/// language and catalogues (StartTranslation) and Qt's own translation. Both domains are
/// opened here, so that a catalogue problem is shown now and not in the middle of a run.
void StartWidgetTranslation(QCoreApplication& app, std::string_view executablePath,
                            std::span<const BuiltInFile> builtIns);

/// Catalogue problems are shown in a message box titled "Localization problem" (from a
/// worker thread: queued to the GUI thread). Call before StartTranslation.
void InstallProblemBox();

/// Loads Qt's own translation (qtbase_<language>.qm from Qt's translations folder) for the
/// current language into the application, so that file dialogs, input dialogs and standard
/// buttons speak it too. Only when the program's "default" domain has a catalogue for the
/// language: Qt's buttons never speak a language the rest of the window does not.
/// Returns true when a translation was installed.
bool LoadQtTranslations(QCoreApplication& app);

}  // namespace l10n
