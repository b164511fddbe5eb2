// The error box of the handler guard.
#include "ui/HandlerGuard.h"

#include "l10n/Translate.h"
#include "ui/Desktop.h"
#include "util/Errors.h"

#include <QWidget>

#include <stdexcept>

namespace ui {

QString ErrorBoxText(const QString& message) {
  // "Disk full" becomes "Disk full."; a message ending in a full stop or a closing parenthesis is
  // left as it is.
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

void ShowErrorBox(QWidget* owner, const QString& message) {
  Desktop().showErrorBox(owner, ApplicationTitle(), ErrorBoxText(message));
}

void ShowCurrentException(QWidget* owner) noexcept {
  QString message;
  // Rethrowing the exception being handled lets the catch clauses sort it by type: AppError text
  // goes through translation, other standard exceptions give what() read as UTF-8.
  try {
    throw;
  } catch (const util::AppError& e) {
    message = QString::fromStdU16String(e.Text(l10n::gettext));
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QString::fromStdU16String(l10n::gettext(u"Unknown error"));
  }
  ShowErrorBox(owner, message);
}

}  // namespace ui
