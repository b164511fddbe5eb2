// The real desktop services: QFileDialog, QClipboard and QMessageBox.
#include "ui/Desktop.h"

#include "l10n/Translate.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

namespace ui {
namespace {

TDesktop realDesktop;
TDesktop* current = &realDesktop;
QString applicationTitle;

// The first of `files` whose folder does not exist, empty when every folder does.
QString FirstMissingFolder(const QStringList& files) {
  for (const QString& file : files) {
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir()) return folder;
  }
  return {};
}

}  // namespace

QString ApplicationTitle() {
  return applicationTitle.isEmpty() ? QGuiApplication::applicationDisplayName() : applicationTitle;
}

void SetApplicationTitle(const QString& title) { applicationTitle = title; }

QStringList QtNameFilters(const QString& filter) {
  QStringList result;
  const QStringList parts = filter.split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList masks = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    // On Linux "*.*" would only match names with a dot; the dialogs mean every file.
    for (QString& mask : masks) {
      mask = mask.trimmed();
      if (mask == u"*.*") mask = QStringLiteral("*");
    }
    result << parts[i].trimmed() + QStringLiteral(" (") + masks.join(u' ') + u')';
  }
  return result;
}

QStringList TDesktop::runFileDialog(QWidget* parent, const FileDialogRequest& request) {
  QFileDialog dialog(parent, request.title, request.directory);
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  switch (request.kind) {
    case FileDialogRequest::Kind::Open:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
      break;
    case FileDialogRequest::Kind::OpenMany:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFiles);
      break;
    case FileDialogRequest::Kind::Save:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
      break;
  }
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    // Qt's dialog accepts a typed name in a folder that does not exist; such a pick is
    // refused here and the dialog asked again, as it stands.
    const QString missing = request.pathMustExist ? FirstMissingFolder(files) : QString();
    if (missing.isEmpty()) return files;
    QMessageBox::warning(parent, request.title,
                         missing + u'\n' + QString::fromStdU16String(l10n::gettext(u"The folder does not exist.")) +
                             u'\n' + QString::fromStdU16String(l10n::gettext(u"Check the path and try again.")));
  }
}

QString TDesktop::clipboardText() { return QGuiApplication::clipboard()->text(); }

void TDesktop::setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void TDesktop::showErrorBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

TDesktop& Desktop() { return *current; }

TScopedDesktop::TScopedDesktop(TDesktop& desktop) : previous_(current) { current = &desktop; }

TScopedDesktop::~TScopedDesktop() { current = previous_; }

}  // namespace ui
