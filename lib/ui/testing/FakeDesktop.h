// A desktop for tests: records every file dialog, error box and clipboard change, answers
// file dialogs from a queue, and shows nothing. Install it with ui::TScopedDesktop.
#pragma once

#include "ui/Desktop.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace ui::testing {

class TFakeDesktop : public TDesktop {
 public:
  struct ErrorBox {
    QString title;
    QString text;
  };

  /// Answers for the next file dialogs, in order; an empty list is "cancelled". A dialog
  /// with no answer queued is cancelled.
  std::deque<QStringList> fileAnswers;
  /// Every file dialog asked for, in order.
  std::vector<FileDialogRequest> fileRequests;
  /// Every error box shown, in order.
  std::vector<ErrorBox> errorBoxes;
  /// The clipboard's text.
  QString clipboard;

  QStringList runFileDialog(QWidget*, const FileDialogRequest& request) override {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return {};
    QStringList answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
  QString clipboardText() override { return clipboard; }
  void setClipboardText(const QString& text) override { clipboard = text; }
  void showErrorBox(QWidget*, const QString& title, const QString& text) override {
    errorBoxes.push_back({title, text});
  }
};

}  // namespace ui::testing
