// "Paste", "Copy" and "Quit".
#include "WindowTestSupport.h"

#include <QTextCursor>

namespace base64::testing {
namespace {

using ClipboardTest = WindowTest;

TEST_F(ClipboardTest, PasteReplacesTheWholeInputNotJustTheSelection) {
  setInput(u"first line\nsecond line"_qs);
  QTextCursor cursor = form->meInput->textCursor();
  cursor.setPosition(2);
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  form->meInput->setTextCursor(cursor);
  desktop.clipboard = u"pasted\ntext"_qs;
  click(form->bbPaste);
  EXPECT_EQ(input(), u"pasted\ntext"_qs);
}

TEST_F(ClipboardTest, CopyTakesTheWholeOutputAndLeavesItSelected) {
  setInput(u"Zwei\u00A0Zeilen\nmit €"_qs);
  click(form->bbEncode);
  setInput(output());
  click(form->bbDecode);
  click(form->bbCopy);
  EXPECT_EQ(desktop.clipboard, u"Zwei\u00A0Zeilen\nmit €"_qs);
  EXPECT_EQ(form->meOutput->textCursor().selectionStart(), 0);
  EXPECT_EQ(form->meOutput->textCursor().selectionEnd(), output().size());
}

TEST_F(ClipboardTest, QuitClosesTheWindow) {
  click(form->bbQuit);
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace base64::testing
