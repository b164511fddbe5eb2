// The problem box and Qt's own translations (see WidgetTranslation.h).
#include "l10n/widgets/WidgetTranslation.h"

#include "l10n/Translate.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QThread>
#include <QTranslator>

namespace l10n {

void InstallProblemBox() {
  SetProblemReporter([](const std::u16string& title, const std::u16string& text) {
    // The strings are converted into the lambda by value, so a queued call still owns them after
    // the reporter has returned.
    const auto show = [title = QString::fromStdU16String(title), text = QString::fromStdU16String(text)] {
      QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
    };
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no box can be shown and the problem is dropped.
    if (app == nullptr) return;
    // On the GUI thread the modal box opens at once and blocks the caller until it is closed.
    if (QThread::currentThread() == app->thread())
      show();
    else
      QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
  });
}

void StartWidgetTranslation(QCoreApplication& app, std::string_view executablePath,
                            std::span<const BuiltInFile> builtIns) {
  InstallProblemBox();
  StartTranslation(executablePath, builtIns);
  HasCatalogue("default");
  HasCatalogue("dialogs");
  LoadQtTranslations(app);
}

bool LoadQtTranslations(QCoreApplication& app) {
  const std::string language = CurrentLanguage();
  if (!HasCatalogue("default")) return false;
  // The translator is owned by the application; it is deleted here only when the load fails.
  auto* translator = new QTranslator(&app);
  // "de_AT" falls back to qtbase_de.qm by itself.
  if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace l10n
