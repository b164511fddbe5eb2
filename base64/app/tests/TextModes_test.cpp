// "Encode" and "Decode" with a character set: the six code pages, round trips, trimming and
// line breaks, and the failures.
#include "WindowTestSupport.h"
#include "base64/codec/MimeBase64.h"
#include "util/Errors.h"

namespace base64::testing {
namespace {

using TextModeTest = WindowTest;

struct CharsetCase {
  const char* name;
  Item item;
  QString text;
  const char* base64;  // of the text's bytes in the item's character set
};

const CharsetCase kCharsetCases[] = {
    {"abc-UTF-8", Utf8, u"abc"_qs, "YWJj"},
    {"abc-ISO-8859-1", Iso8859_1, u"abc"_qs, "YWJj"},
    {"abc-Latin-1", Latin1, u"abc"_qs, "YWJj"},
    {"€-UTF-8", Utf8, u"€"_qs, "4oKs"},                      // E2 82 AC
    {"€-Latin-1", Latin1, u"€"_qs, "gA=="},                  // 80
    {"€-ISO-8859-15", Iso8859_15, u"€"_qs, "pA=="},          // A4
    {"ő-ISO-8859-2", Iso8859_2, u"ő"_qs, "9Q=="},            // F5
    {"Ж-ISO-8859-5", Iso8859_5, u"Ж"_qs, "tg=="},            // B6
    {"nbsp-ISO-8859-1", Iso8859_1, u"a\u00A0b"_qs, "YaBi"},  // 61 A0 62: a no-break space stays one
};

TEST_F(TextModeTest, EachCharacterSetEncodesAndDecodesWithItsOwnCodePage) {
  for (const CharsetCase& c : kCharsetCases) {
    SCOPED_TRACE(c.name);
    select(c.item);
    setInput(c.text);
    click(form->bbEncode);
    EXPECT_EQ(output(), QString::fromLatin1(c.base64));

    setInput(QString::fromLatin1(c.base64));
    click(form->bbDecode);
    EXPECT_EQ(output(), c.text);
  }
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(TextModeTest, CharactersASetCannotHoldAreReplacedWithoutAMessage) {
  select(Iso8859_1);
  setInput(u"x€"_qs);
  click(form->bbEncode);
  EXPECT_EQ(output(), u"eD8="_qs);  // "x?"
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(TextModeTest, SameBytesReadDifferentlyInLatin1AndIso8859_1) {
  setInput(u"gA=="_qs);  // byte 0x80
  select(Latin1);
  click(form->bbDecode);
  EXPECT_EQ(output(), u"€"_qs);
  select(Iso8859_1);
  click(form->bbDecode);
  EXPECT_EQ(output(), QString(QChar(0x80)));
}

TEST_F(TextModeTest, EncodingThenDecodingGivesTheTextBack) {
  const QString text = u"Grüße aus Köln €\nzweite Zeile\n\ndritte – Ende"_qs;
  setInput(text);
  click(form->bbEncode);
  const QString encoded = output();
  // Lines of the box are joined by CR LF before encoding.
  EXPECT_EQ(Base64DecodeBytes(encoded.toStdString()), QString(text).replace(u'\n', u"\r\n"_qs).toStdString());
  setInput(encoded);
  click(form->bbDecode);
  EXPECT_EQ(output(), text);
}

// Encoding an empty box gives the empty Base64 text; decoding one is refused (below).
TEST_F(TextModeTest, EmptyBoxEncodesToAnEmptyResult) {
  form->meOutput->setPlainText(u"old"_qs);
  click(form->bbEncode);
  EXPECT_TRUE(output().isEmpty());
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(TextModeTest, DecodedTextLosesBlankEndsAndGetsOneBreakPerLineEnd) {
  const std::string decoded = "\r\n \t\x01line1\nline2\rline3\r\nline4\n\r\nline6 \r\n\n";
  setInput(Latin1Text(Base64EncodeBytes(decoded)));
  click(form->bbDecode);
  EXPECT_EQ(output(), u"line1\nline2\nline3\nline4\n\nline6"_qs);  // LF + CR LF: an empty line
  EXPECT_EQ(form->meOutput->document()->blockCount(), 6);
}

TEST(TidyDecodedText, TrimsAndTurnsEveryLineEndIntoCrLf) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u" \r\n\t", u""},
      {u"a\r\nb", u"a\r\nb"},
      {u"a\nb", u"a\r\nb"},
      {u"a\rb", u"a\r\nb"},
      {u"a\n\rb", u"a\r\n\r\nb"},
      {u"a\r\r\nb", u"a\r\n\r\nb"},
      {u"a\r\n\r\nb", u"a\r\n\r\nb"},
      {u"\x01x\x1F \x20", u"x"},
      {u"\u00A0x\u00A0", u"\u00A0x\u00A0"},  // only codes up to the blank are trimmed
      {u"a \r\n b", u"a \r\n b"},
  };
  for (const Case& c : cases) EXPECT_EQ(TidyDecodedText(c.in), c.out);
}

TEST_F(TextModeTest, InvalidUtf8IsAnErrorThatLeavesTheOutputAlone) {
  form->meOutput->setPlainText(u"before"_qs);
  setInput(u"/w=="_qs);  // byte 0xFF
  click(form->bbDecode);
  EXPECT_EQ(errors(),
            QStringList{u"No mapping for the Unicode character exists in the target multi-byte code page."_qs});
  EXPECT_EQ(desktop.errorBoxes.at(0).title, ui::ApplicationTitle());
  EXPECT_EQ(output(), u"before"_qs);
  EXPECT_TRUE(form->isVisible());

  select(Latin1);  // the same bytes are fine in a single-byte set
  click(form->bbDecode);
  EXPECT_EQ(output(), u"ÿ"_qs);
}

TEST(CodePageHelpers, EmptyInputNeedsNoCodePageAndAnUnknownPageIsAnError) {
  EXPECT_EQ(TextToCodePageBytes(u"", 99999), "");
  EXPECT_EQ(CodePageBytesToText("", 99999), u"");
  try {
    TextToCodePageBytes(u"x", 99999);
    ADD_FAILURE() << "no error";
  } catch (const util::AppError& e) {
    EXPECT_EQ(e.message(), u"Invalid code page");
  }
  EXPECT_THROW(CodePageBytesToText("x", 99999), util::AppError);
  EXPECT_EQ(CodePageBytesToText("\xEF\xBB\xBFx", 65001), u"\uFEFFx");  // the mark is kept
  EXPECT_EQ(TextToCodePageBytes(u"x", 65001), "x");                    // and none is added
}

// An empty upper box (or one of blanks and line breaks) is nothing to decode: the window
// says so, and the result of the last decoding stays; in binary mode no file is asked for.
TEST_F(TextModeTest, DecodingAnEmptyBoxSaysSoAndKeepsThePreviousResult) {
  select(Utf8);
  setInput(u"YWJj"_qs);
  click(form->bbDecode);
  ASSERT_EQ(output(), u"abc"_qs);
  for (const QString& empty : {QString(), u"  \n\t\n"_qs}) {
    setInput(empty);
    click(form->bbDecode);
    EXPECT_EQ(output(), u"abc"_qs);
  }
  select(Binary);
  click(form->bbDecode);
  EXPECT_TRUE(desktop.fileRequests.empty());
  EXPECT_EQ(output(), u"abc"_qs);
  ASSERT_EQ(messages.size(), 3u);
  for (const ui::MessageDialogRequest& r : messages) {
    EXPECT_EQ(r.message, u"There is nothing to decode: the upper box is empty."_qs);
    EXPECT_EQ(r.type, ui::mtInformation);
  }
  EXPECT_TRUE(errors().isEmpty());
}

}  // namespace
}  // namespace base64::testing
