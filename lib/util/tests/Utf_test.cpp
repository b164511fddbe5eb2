// UTF-8 <-> UTF-16 for messages and logs: each ill-formed part is one U+FFFD, as ICU's
// conversion (which these replace) gives it.
#include "util/Utf.h"

#include "tests/support/TestUtils.h"

#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace util;

namespace {

// Each input byte gives at most one UTF-16 unit (a four-byte sequence gives two units, an
// ill-formed part one U+FFFD for at least one byte), so bytes.size() + 1 leaves room for the
// terminator too.
std::u16string IcuFromUtf8(const std::string& bytes) {
  std::u16string out(bytes.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  // Cuts the buffer to the units ICU reports as written.
  out.resize(static_cast<size_t>(length));
  return out;
}

// Each UTF-16 unit gives at most three bytes (a surrogate pair gives four for two units, a lone
// surrogate a three-byte U+FFFD), plus one for the terminator.
std::string IcuToUtf8(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace

TEST(Utf, IllFormedPartsBecomeOneReplacementEach) {
  const struct {
    const char* name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"all lengths", "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E4\u20AC\U0001F600"},
      {"Unicode's example of maximal parts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut off at the end", "x\xF0\x9F\x98", u"x\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUtf8(c.bytes), c.text) << c.name;
    EXPECT_EQ(FromUtf8(c.bytes), IcuFromUtf8(c.bytes)) << c.name;
  }
  // The literals are split because 'b' is a hex digit and would otherwise extend the escape before
  // it; each lone surrogate becomes EF BF BD while the pair gives four bytes.
  EXPECT_EQ(ToUtf8(u"a\xD800"
                   u"b\xDC00\U0001F600"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80");
  EXPECT_EQ(ToUtf8(u"\xD83D"), "\xEF\xBF\xBD");  // a high surrogate at the end
}

// Random bytes drawn mostly from lead and continuation bytes meet every kind of fault.
TEST(Utf, AgreesWithIcuOnRandomInput) {
  // A fixed seed makes every run check the same inputs, and a failing round number can be
  // replayed.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = testsupport::RandomUtf8Edges(random, 9);
    ASSERT_EQ(FromUtf8(bytes), IcuFromUtf8(bytes)) << round;
    std::u16string units(random() % 6, u'\0');
    // The pool holds the edges of each UTF-8 length class and of both surrogate ranges.
    const char16_t unitPool[] = {u'a',   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF,
                                 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    for (char16_t& u : units) u = unitPool[random() % std::size(unitPool)];
    ASSERT_EQ(ToUtf8(units), IcuToUtf8(units)) << round;
  }
}
