// "Paste", "Copy" and "Quit".
#include "WindowTestSupport.h"
#include "base64/codec/MimeBase64.h"

#include <QTextCursor>

namespace base64::testing {
namespace {

using ClipboardTest = WindowTest;

// SetBoxText clears the box before setting the text, so a selection inside the old text has no
// effect on what the paste leaves.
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

// In the default UTF-8 mode, each kind of line break becomes its own paragraph in the box, and
// BoxText joins the paragraphs with CR LF before encoding.
TEST_F(ClipboardTest, PastedLineBreaksOfAnyKindAreEncodedAsCrLf) {
  desktop.clipboard = u"a\r\nb\nc\rd"_qs;
  click(form->bbPaste);
  click(form->bbEncode);
  EXPECT_EQ(Base64DecodeBytes(output().toStdString()), "a\r\nb\r\nc\r\nd");
}

// The round trip keeps the no-break space because BoxText reads toRawText. The CR LF that
// TidyDecodedText puts in becomes a paragraph, which Copy joins with LF.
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

// 5000 bytes fill more than one 3648-byte paragraph. Copy must therefore turn both paragraph
// breaks and the U+2028 separators inside paragraphs into LF.
TEST_F(ClipboardTest, CopyOfBase64TextGivesItsLinesAndOfDecodedTextItsCharacters) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  setInput(Latin1Text(data));
  select(Latin1);
  click(form->bbEncode);
  click(form->bbCopy);
  EXPECT_EQ(desktop.clipboard, Latin1Text(Base64EncodeBytes(data)).replace(u"\r\n"_qs, u"\n"_qs));

  // A line separator inside decoded text is a character, not a line end.
  setInput(
      Latin1Text(Base64EncodeBytes("a\xE2\x80\xA8"
                                   "b")));
  // After a decode, outputIsBase64_ is false, so BoxText leaves U+2028 as a character.
  select(Utf8);
  click(form->bbDecode);
  click(form->bbCopy);
  EXPECT_EQ(desktop.clipboard, u"a\u2028b"_qs);
}

// selectAll runs first, but an empty document returns before the clipboard is set.
TEST_F(ClipboardTest, CopyOfAnEmptyOutputLeavesTheClipboardAlone) {
  desktop.clipboard = u"kept"_qs;
  click(form->bbCopy);
  EXPECT_EQ(desktop.clipboard, u"kept"_qs);
}

TEST_F(ClipboardTest, QuitClosesTheWindow) {
  click(form->bbQuit);
  EXPECT_FALSE(form->isVisible());
}

// The window must be active before Ctrl+Q reaches the shortcut that belongs to it.
TEST_F(ClipboardTest, CtrlQClosesTheWindow) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->meInput->setFocus();
  QTest::keyClick(form->meInput, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace base64::testing
