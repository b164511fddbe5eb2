// The real desktop services: QFileDialog, QClipboard and QMessageBox.
#include "ui/Desktop.h"

#include "l10n/Translate.h"
#include "ui/NameOnlyIconProvider.h"
#include "ui/WindowStyle.h"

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

QString MissingFolderText(const QString& folder) {
  return folder + u'\n' + QString::fromStdU16String(l10n::gettext(u"The folder does not exist.")) + u'\n' +
         QString::fromStdU16String(l10n::gettext(u"Check the path and try again."));
}

void ShowWarning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.setFont(WindowFont());
  box.exec();
}

// Qt's own file dialog, refusing a typed name in a missing folder while it stays open, the
// way it refuses a missing file itself. A native dialog has closed by the time accept()
// runs; then the pick is refused afterwards and the dialog asked again.
class FileDialog : public QFileDialog {
 public:
  FileDialog(QWidget* parent, const FileDialogRequest& request)
      : QFileDialog(parent, request.title, request.directory), request_(request) {
    // Qt's pictures for the listed files come from reading each file's first bytes, which
    // blocks or crawls in folders such as /proc.
    setIconProvider(NameOnlyIconProvider());
  }

  /// The folder that made a native dialog's pick unusable; empty when the pick is good.
  QString refusedFolder;

  void accept() override {
    refusedFolder.clear();
    const QString missing = request_.pathMustExist ? FirstMissingFolder(selectedFiles()) : QString();
    if (!missing.isEmpty()) {
      // A native dialog stands in for this widget, which Qt then keeps off the screen.
      if (isVisible() && !testAttribute(Qt::WA_DontShowOnScreen)) {
        ShowWarning(this, request_.title, MissingFolderText(missing));
        return;
      }
      refusedFolder = missing;
    }
    QFileDialog::accept();
  }

 private:
  const FileDialogRequest& request_;
};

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
  FileDialog dialog(parent, request);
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
    if (dialog.refusedFolder.isEmpty()) return dialog.selectedFiles();
    ShowWarning(parent, request.title, MissingFolderText(dialog.refusedFolder));
  }
}

QString TDesktop::clipboardText() { return QGuiApplication::clipboard()->text(); }

void TDesktop::setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void TDesktop::showErrorBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  box.setFont(WindowFont());
  box.exec();
}

TDesktop& Desktop() { return *current; }

TScopedDesktop::TScopedDesktop(TDesktop& desktop) : previous_(current) { current = &desktop; }

TScopedDesktop::~TScopedDesktop() { current = previous_; }

}  // namespace ui
