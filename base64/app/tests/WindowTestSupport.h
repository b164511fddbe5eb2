// A shown encoder/decoder window with a desktop that answers its dialogs, for the tests.
#pragma once

#include "base64/app/Base64Main.h"
#include "ui/MessageDialogs.h"
#include "ui/RadioGroup.h"
#include "ui/testing/FakeDesktop.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace base64::testing {

enum Item { Binary = 0, Utf8, Iso8859_1, Iso8859_2, Iso8859_5, Iso8859_15, Latin1 };

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TfrmMain>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  // Clicks the item's round indicator, as a user would.
  void select(Item item) {
    QRadioButton* button = form->rgCodePage->button(item);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void setInput(const QString& text) { form->meInput->setPlainText(text); }
  QString input() const { return Text(form->meInput); }
  QString output() const { return Text(form->meOutput); }
  // The box's text as it shows: lines ended by LF, no-break spaces kept (toPlainText turns
  // them into blanks).
  static QString Text(const QPlainTextEdit* box) {
    return box->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
  }
  QStringList errors() const {
    QStringList texts;
    for (const auto& box : desktop.errorBoxes) texts << box.text;
    return texts;
  }

  ui::testing::TFakeDesktop desktop;
  ui::TScopedDesktop scoped{desktop};
  /// Every message box asked for, answered with OK without showing it.
  std::vector<ui::MessageDialogRequest> messages;
  ui::ScopedMessageDialogHook messageHook{[this](const ui::MessageDialogRequest& request) {
    messages.push_back(request);
    return ui::mrOk;
  }};
  std::unique_ptr<TfrmMain> form;
};

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
inline QString Latin1Text(const std::string& ascii) {
  return QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size()));
}

}  // namespace base64::testing
