// Block kernels: every dispatch level this processor has against the scalar reference, on
// random texts of every length 0-300 and split between blocks anywhere; errors and their
// offsets; the line-end rule at block edges.
#include "text/kernels/Transcode.h"

#include "tests/support/SimdLevels.h"
#include "tests/support/TestUtils.h"
#include "text/CodePages.h"
#include "text/SbcsTables.h"
#include "text/kernels/TranscodeScalar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace text;
using testsupport::Hex;
using util::SimdLevel;

namespace {

// One conversion direction: a kernel, the form (or page) it writes and whether its input can
// hold a character split between blocks.
struct Direction {
  std::string name;
  std::function<BlockResult(std::string_view, bool, LineEnds&, char*, SimdLevel)> kernel;
  std::function<size_t(LineEnds&, char*)> finish;
  int inputKind;  // 0 single-byte, 1 UTF-8, 2 UTF-16LE, 3 UTF-16BE
};

struct Outcome {
  std::string bytes;
  bool valid = true;
  size_t errorOffset = 0;  // of the whole input
  // The line state after each block (the next block and the end of the text go on from it);
  // the same cuts give the same states at every level.
  std::string states;
};

std::string StateText(const LineEnds& lines) {
  return testing::PrintToString(std::make_tuple(lines.afterCR, lines.openLine, lines.replaced, lines.firstReplaced)) +
         " ";
}

// Feeds the input in blocks cut at `cuts`, carrying what a block leaves unread to the next.
Outcome Stream(const Direction& dir, const std::string& input, const std::vector<size_t>& cuts, SimdLevel level,
               LineEndMode mode = LineEndMode::CrLf) {
  Outcome outcome;
  LineEnds lines;
  lines.mode = mode;
  std::string carry;
  size_t from = 0, carryStart = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (size_t k = 0; k < ends.size(); ++k) {
    const size_t to = std::max(ends[k], from);
    const std::string block = carry + input.substr(from, to - from);
    const bool last = k + 1 == ends.size();
    std::string out(KernelOutputBound(block.size()), '\0');
    const BlockResult r = dir.kernel(block, last, lines, out.data(), level);
    if (r.read > block.size() || r.written > out.size()) {
      ADD_FAILURE() << dir.name << " " << util::SimdLevelName(level) << ": read " << r.read << " of " << block.size()
                    << ", wrote " << r.written << " of " << out.size();
      return outcome;
    }
    outcome.bytes.append(out.data(), r.written);
    outcome.states += StateText(lines);
    if (!r.valid) {
      outcome.valid = false;
      outcome.errorOffset = carryStart + r.read;
      return outcome;
    }
    carry = block.substr(r.read);
    carryStart += r.read;
    from = to;
    if (last && !carry.empty()) {
      ADD_FAILURE() << dir.name << ": " << carry.size() << " bytes left unread at the end";
    }
  }
  char tail[8];
  outcome.bytes.append(tail, dir.finish(lines, tail));
  return outcome;
}

const LineEndMode kEveryMode[] = {LineEndMode::CrLf, LineEndMode::Lf, LineEndMode::Keep};

std::string ModeName(LineEndMode mode) {
  return mode == LineEndMode::CrLf ? "crlf" : mode == LineEndMode::Lf ? "lf" : "keep";
}

// The level's outcome with `cuts` against the reference's: the bytes, validity and error
// offset of the whole text (`whole`, the reference's unsplit), and the line state after each
// block of the reference's run with the same cuts.
testing::AssertionResult AgreesWithReference(const Direction& dir, const std::string& input,
                                             const std::vector<size_t>& cuts, SimdLevel level, LineEndMode mode,
                                             const Outcome& whole) {
  const Outcome got = Stream(dir, input, cuts, level, mode);
  const std::string states = Stream(dir, input, cuts, SimdLevel::Scalar, mode).states;
  if (got.valid == whole.valid && got.bytes == whole.bytes && got.errorOffset == whole.errorOffset &&
      got.states == states)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "input " << Hex(input) << "\n  valid " << got.valid << ", expected "
                                     << whole.valid << "\n  bytes    " << Hex(got.bytes) << "\n  expected "
                                     << Hex(whole.bytes) << "\n  error at " << got.errorOffset << ", expected "
                                     << whole.errorOffset << "\n  states   " << got.states << "\n  expected " << states;
}

std::vector<Direction> Directions() {
  std::vector<Direction> dirs;
  const TextForm forms[] = {TextForm::Utf8, TextForm::Utf16LE, TextForm::Utf16BE};
  const char* formNames[] = {"UTF-8", "UTF-16LE", "UTF-16BE"};
  for (unsigned cp : {1252u, 437u, 864u, 1251u, 37u, 20127u, 20838u}) {
    const SbcsTable* table = FindSbcsTable(cp);
    for (int f = 0; f < 3; ++f) {
      const TextForm form = forms[f];
      dirs.push_back({std::to_string(cp) + " -> " + formNames[f],
                      [table, form](std::string_view in, bool, LineEnds& l, char* out, SimdLevel level) {
                        return SbcsToUnicode(*table, in, form, l, out, level);
                      },
                      [form](LineEnds& l, char* out) { return FinishLines(l, form, out); }, 0});
      dirs.push_back({std::string(formNames[f]) + " -> " + std::to_string(cp),
                      [table, form](std::string_view in, bool last, LineEnds& l, char* out, SimdLevel level) {
                        return UnicodeToSbcs(form, in, last, *table, l, out, level);
                      },
                      [table](LineEnds& l, char* out) { return FinishLines(l, *table, out); }, 1 + f});
    }
  }
  for (int f = 0; f < 3; ++f)
    for (int g = 0; g < 3; ++g) {
      const TextForm from = forms[f], to = forms[g];
      dirs.push_back({std::string(formNames[f]) + " -> " + formNames[g],
                      [from, to](std::string_view in, bool last, LineEnds& l, char* out, SimdLevel level) {
                        return UnicodeToUnicode(from, in, last, to, l, out, level);
                      },
                      [to](LineEnds& l, char* out) { return FinishLines(l, to, out); }, 1 + f});
    }
  return dirs;
}

// Random text that hits every path: runs of ASCII (so that whole vector chunks are plain),
// line ends of all three kinds, Latin-1, three- and four-byte characters, U+0000.
std::u32string RandomText(std::mt19937& random, size_t units) {
  static const char32_t kSamples[] = {0x00E4, 0x00DF, 0x00A0, 0x00FF, 0x0080, 0x20AC, 0x201C, 0x0416, 0x03B1, 0x05D0,
                                      0x0627, 0x066A, 0x65E5, 0xFFFD, 0xFEFF, 0x1F600, 0x10FFFF, 0x0000, 0x007F, 0x0085,
                                      0x00B5, 0x03BC, 0x200B,
                                      // best fits, separators, characters written as "?" not CR/LF
                                      0x0100, 0x221E, 0xFF21, 0x2028, 0x2029, 0x25D9, 0x266A, 0x2554};
  std::u32string text;
  const int style = static_cast<int>(random() % 3);  // mostly ASCII, mixed, mostly non-ASCII
  while (text.size() < units) {
    const unsigned pick = random() % 20;
    if (pick == 19 && random() % 3 == 0) {  // a run that fills whole vector chunks
      for (int k = 0; k < 70; ++k) text += static_cast<char32_t>('a' + random() % 26);
    } else if (pick < 2) {
      text += U'\r';
    } else if (pick < 4) {
      text += U'\n';
    } else if (pick < 5) {
      text += U"\r\n";
    } else if (pick < 8u + 4u * static_cast<unsigned>(2 - style)) {
      text += static_cast<char32_t>('a' + random() % 26);
    } else {
      text += kSamples[random() % std::size(kSamples)];
    }
  }
  return text;
}

std::string ToUtf8(const std::u32string& text) {
  std::string s;
  for (char32_t c : text) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6)), s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12)), s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18)), s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

std::string ToUtf16(const std::u32string& text, bool little, std::mt19937* loneSurrogates = nullptr) {
  std::string s;
  const auto put = [&](char32_t unit) {
    s += static_cast<char>(little ? unit & 0xFF : unit >> 8);
    s += static_cast<char>(little ? unit >> 8 : unit & 0xFF);
  };
  for (char32_t c : text) {
    if (loneSurrogates != nullptr && (*loneSurrogates)() % 40 == 0) put(0xD800 + (*loneSurrogates)() % 0x800);
    if (c < 0x10000) {
      put(c);
    } else {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return s;
}

std::string RandomInput(std::mt19937& random, int kind, size_t length) {
  if (kind == 0) {
    std::string s;
    while (s.size() < length) {
      if (random() % 40 == 0) {
        // Whole vector chunks without a lone line end: letters, or any bytes but CR and LF
        // (0x25 is EBCDIC's LF), in CR LF lines.
        const bool letters = random() % 2 == 0;
        for (int k = 1; k <= 70; ++k) {
          unsigned b = letters ? 'a' + random() % 26 : random() % 256;
          if (b == '\r' || b == '\n' || b == 0x25) b = 'x';
          s += k % 30 == 0 ? std::string("\r\n") : std::string(1, static_cast<char>(b));
        }
        continue;
      }
      const unsigned pick = random() % 10;
      s += pick < 1   ? '\r'
           : pick < 2 ? '\n'
           : pick < 6 ? static_cast<char>('a' + random() % 26)
                      : static_cast<char>(random() % 256);
    }
    s.resize(length);
    return s;
  }
  const std::u32string text = RandomText(random, kind == 1 ? length : length / 2 + 1);
  std::string s = kind == 1 ? ToUtf8(text) : ToUtf16(text, kind == 2, &random);
  s.resize(std::min(s.size(), length));  // may cut a character: the end then is incomplete
  if (kind == 1 && random() % 8 == 0 && !s.empty()) s[random() % s.size()] = static_cast<char>(0x80 + random() % 128);
  return s;
}

// Each test once per level, against the scalar reference or fixed bytes.
class TranscodeLevel : public testsupport::SimdLevelTest {};
CS_ON_EVERY_SIMD_LEVEL(TranscodeLevel);

}  // namespace

TEST_P(TranscodeLevel, AgreesWithTheReferenceOnEveryLengthAndBlockSplit) {
  const SimdLevel level = GetParam();
  std::mt19937 random(12);
  for (const Direction& dir : Directions()) {
    SCOPED_TRACE(dir.name);
    for (size_t length = 0; length <= 300; ++length) {
      const std::string input = RandomInput(random, dir.inputKind, length);
      const Outcome expected = Stream(dir, input, {}, SimdLevel::Scalar);
      const size_t size = input.size();
      std::vector<std::vector<size_t>> splits = {{}, {size / 2}, {random() % (size + 1)}};
      std::vector<size_t> several;
      for (size_t at = 0; at < size; at += 1 + random() % 70) several.push_back(at);
      splits.push_back(several);
      for (const auto& cuts : splits)
        ASSERT_TRUE(AgreesWithReference(dir, input, cuts, level, LineEndMode::CrLf, expected)) << "length " << length;
    }
  }
}

TEST_P(TranscodeLevel, EverySplitPointOfALongText) {
  // Line ends (a CR ending one block and its LF starting the next, a lone CR at a block's
  // end), sequences and surrogate pairs land on every block edge, the vector chunk edges
  // included, in every line-end mode.
  std::mt19937 random(5);
  for (const LineEndMode mode : kEveryMode) {
    for (const Direction& dir : Directions()) {
      SCOPED_TRACE(dir.name + " " + ModeName(mode));
      std::string input = RandomInput(random, dir.inputKind, 300);
      if (dir.inputKind == 1) input = ToUtf8(RandomText(random, 150)).substr(0, 290) + "\r";
      const Outcome expected = Stream(dir, input, {}, SimdLevel::Scalar, mode);
      for (size_t at = 0; at <= input.size(); ++at)
        ASSERT_TRUE(AgreesWithReference(dir, input, {at}, GetParam(), mode, expected)) << "split at " << at;
    }
  }
}

TEST_P(TranscodeLevel, InvalidUtf8IsReportedAtItsOffset) {
  const SbcsTable* latin = FindSbcsTable(1252);
  const std::string plain(100, 'x');
  const struct {
    const char* name;
    std::string bytes;
    size_t offset;
  } cases[] = {
      {"lone continuation", plain + "\x80" + plain, 100},
      {"overlong", plain + "\xC0\xAF" + plain, 100},
      {"surrogate", plain + "\xC3\xA4\xED\xA0\x80", 102},
      {"above U+10FFFF", "ab\xF4\x90\x80\x80", 2},
      {"truncated before ASCII", plain + "\xE2\x82z" + plain, 100},
      {"truncated at the end", plain + "\xC3\xA4\xE2\x82", 102},
      {"lead followed by a lead", std::string(70, '\xC3') + "\xF5", 0},
      {"FF in the second chunk", plain + "\xC3\xA4" + std::string(30, 'y') + "\xFF", 132},
      // The second-byte limits inside a vector chunk, text before and after.
      {"surrogate mid-text", plain + "\xED\xA0\x80" + plain, 100},
      {"overlong three-byte", plain + "\xE0\x9F\xBF" + plain, 100},
      {"overlong four-byte", plain + "\xF0\x8F\xBF\xBF" + plain, 100},
      {"above U+10FFFF mid-text", plain + "\xF4\x90\x80\x80" + plain, 100},
      {"four-byte truncated before ASCII", plain + "\xF0\x9F\x98z" + plain, 100},
      {"two-byte lead before a four-byte one", plain + "\xC3\xF0\x9F\x98\x80" + plain, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out(KernelOutputBound(c.bytes.size()), '\0');
    LineEnds lines;
    BlockResult r = UnicodeToUnicode(TextForm::Utf8, c.bytes, true, TextForm::Utf8, lines, out.data(), GetParam());
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.read, c.offset);
    lines = LineEnds();
    r = UnicodeToSbcs(TextForm::Utf8, c.bytes, true, *latin, lines, out.data(), GetParam());
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.read, c.offset);
  }
}

TEST_P(TranscodeLevel, EveryTwoByteCharacterToPagesOfEveryScript) {
  // Long texts of two-byte characters (both leads of each page's own block, characters the
  // page writes as a best fit or "?"), general punctuation and ASCII, so that whole vector
  // chunks hold them.
  std::mt19937 random(7);
  for (unsigned cp : {1250u, 1251u, 1252u, 1253u, 1255u, 1256u, 1257u}) {
    SCOPED_TRACE(cp);
    const SbcsTable* table = FindSbcsTable(cp);
    Direction dir{"UTF-8 -> page",
                  [table](std::string_view in, bool last, LineEnds& l, char* out, SimdLevel level) {
                    return UnicodeToSbcs(TextForm::Utf8, in, last, *table, l, out, level);
                  },
                  [table](LineEnds& l, char* out) { return FinishLines(l, *table, out); }, 1};
    std::u32string replaced;
    for (char32_t c = 0x80; c < 0x2100; ++c)
      if (!HasOwnByte(*table, c)) replaced += c;
    ASSERT_FALSE(replaced.empty());
    std::u32string text;
    while (text.size() < 3000) {
      const unsigned pick = random() % 17;
      text += pick == 16  ? replaced[random() % replaced.size()]
              : pick < 10 ? static_cast<char32_t>(0x80 + random() % 0x780)
              : pick < 12 ? static_cast<char32_t>(0x2000 + random() % 0xB0)
              : pick < 15 ? static_cast<char32_t>('a' + random() % 26)
                          : static_cast<char32_t>(random() % 2 ? U'\n' : U'\r');
    }
    const std::string input = ToUtf8(text);
    for (const LineEndMode mode : kEveryMode) {
      const Outcome expected = Stream(dir, input, {}, SimdLevel::Scalar, mode);
      for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, std::vector<size_t>{1001, 2002}})
        ASSERT_TRUE(AgreesWithReference(dir, input, cuts, GetParam(), mode, expected)) << ModeName(mode);
    }
  }
}

TEST_P(TranscodeLevel, IncompleteEndsWaitForTheNextBlock) {
  const SimdLevel level = GetParam();
  char out[512];
  LineEnds lines;
  const std::string utf8 = std::string(64, 'a') + "\xE2\x82";
  BlockResult r = UnicodeToUnicode(TextForm::Utf8, utf8, false, TextForm::Utf8, lines, out, level);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.read, 64u);
  r = UnicodeToUnicode(TextForm::Utf8, utf8, true, TextForm::Utf8, lines, out, level);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.read, 64u);

  lines = LineEnds();
  const std::string utf16 = std::string("a\0\x3D\xD8", 4);  // 'a' and a high surrogate
  r = UnicodeToUnicode(TextForm::Utf16LE, utf16, false, TextForm::Utf8, lines, out, level);
  EXPECT_EQ(r.read, 2u);
  EXPECT_EQ(std::string(out, r.written), "a");
  r = UnicodeToUnicode(TextForm::Utf16LE, utf16.substr(2) + "b", true, TextForm::Utf8, lines, out, level);
  EXPECT_EQ(r.read, 3u);  // alone at the end: U+FFFD; the odd byte is dropped
  EXPECT_EQ(Hex(std::string(out, r.written)), Hex("\xEF\xBF\xBD"));
}

TEST_P(TranscodeLevel, LineEndsAndTheLastLine) {
  const SbcsTable* latin = FindSbcsTable(1252);
  const SbcsTable* ebcdic = FindSbcsTable(37);
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\r\n", "a\r\n"},
      {"a\rb\nc\r\n\n", "a\r\nb\r\nc\r\n\r\n"},
      {"\r\r\n\n", "\r\n\r\n\r\n"},
      {std::string(63, 'x') + "\r\n" + std::string(63, 'y'),
       std::string(63, 'x') + "\r\n" + std::string(63, 'y') + "\r\n"},
      {std::string("\x80\0", 2), std::string("\xE2\x82\xAC\0\r\n", 6)},
  };
  const SimdLevel level = GetParam();
  for (const auto& c : cases) {
    std::string out(KernelOutputBound(c.in.size()), '\0');
    LineEnds lines;
    const BlockResult r = SbcsToUnicode(*latin, c.in, TextForm::Utf8, lines, out.data(), level);
    const size_t tail = FinishLines(lines, TextForm::Utf8, out.data() + r.written);
    EXPECT_EQ(Hex(out.substr(0, r.written + tail)), Hex(c.out));
  }
  // EBCDIC: LF is 0x25, and a CR LF written back is 0D 25.
  char out[64];
  LineEnds lines;
  BlockResult r = SbcsToUnicode(*ebcdic, "\xC1\x25\xC2\x0D\x25", TextForm::Utf8, lines, out, level);
  EXPECT_EQ(std::string(out, r.written), "A\r\nB\r\n");
  lines = LineEnds();
  r = UnicodeToSbcs(TextForm::Utf8, "A\nB", true, *ebcdic, lines, out, level);
  r.written += FinishLines(lines, *ebcdic, out + r.written);
  EXPECT_EQ(Hex(std::string(out, r.written)), Hex("\xC1\x0D\x25\xC2\x0D\x25"));
}

// LF and "keep" on random texts of many lengths, whole and split anywhere: every level gives
// the reference's bytes and line state. Kept line ends survive a round trip through one form
// unchanged.
TEST_P(TranscodeLevel, EveryLineEndModeAgreesWithTheReference) {
  const SimdLevel level = GetParam();
  std::mt19937 random(34);
  for (const LineEndMode mode : {LineEndMode::Lf, LineEndMode::Keep}) {
    for (const Direction& dir : Directions()) {
      SCOPED_TRACE(dir.name + " " + ModeName(mode));
      for (size_t length = 0; length <= 300; length += 1 + random() % 4) {
        const std::string input = RandomInput(random, dir.inputKind, length);
        const Outcome expected = Stream(dir, input, {}, SimdLevel::Scalar, mode);
        if (mode == LineEndMode::Keep && expected.valid && dir.name == "UTF-8 -> UTF-8") {
          ASSERT_EQ(expected.bytes, input);
        }
        std::vector<size_t> several;
        for (size_t at = 0; at < input.size(); at += 1 + random() % 70) several.push_back(at);
        for (const auto& cuts : {std::vector<size_t>{}, several})
          ASSERT_TRUE(AgreesWithReference(dir, input, cuts, level, mode, expected)) << "length " << length;
      }
    }
  }
}

TEST_P(TranscodeLevel, LineEndModes) {
  const SbcsTable* latin = FindSbcsTable(1252);
  const SbcsTable* ebcdic = FindSbcsTable(37);
  const std::string longLine(70, 'x');  // whole vector chunks on either side of a line end
  const struct {
    LineEndMode mode;
    std::string in;
    std::string out;
  } cases[] = {
      {LineEndMode::CrLf, "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
      {LineEndMode::Lf, "a\rb\nc\r\nd", "a\nb\nc\nd\n"},
      {LineEndMode::Keep, "a\rb\nc\r\nd", "a\rb\nc\r\nd"},
      {LineEndMode::Lf, "", ""},
      {LineEndMode::Lf, "\r\r\n\n", "\n\n\n"},
      {LineEndMode::Keep, "\n\r\n\r", "\n\r\n\r"},
      {LineEndMode::Lf, longLine + "\r\n" + longLine + "\r" + longLine,
       longLine + "\n" + longLine + "\n" + longLine + "\n"},
      {LineEndMode::Keep, longLine + "\r\n\xE9" + longLine + "\r", longLine + "\r\n\xC3\xA9" + longLine + "\r"},
  };
  const SimdLevel level = GetParam();
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    std::string out(KernelOutputBound(c.in.size()), '\0');
    LineEnds lines;
    lines.mode = c.mode;
    const BlockResult r = SbcsToUnicode(*latin, c.in, TextForm::Utf8, lines, out.data(), level);
    const size_t tail = FinishLines(lines, TextForm::Utf8, out.data() + r.written);
    EXPECT_EQ(Hex(out.substr(0, r.written + tail)), Hex(c.out));
    EXPECT_EQ(lines.mode, c.mode) << "kept for the next text";
  }
  // UTF-16 and a page whose LF is not 0x0A, both ways.
  char out[64];
  LineEnds lines;
  lines.mode = LineEndMode::Lf;
  BlockResult r = UnicodeToUnicode(TextForm::Utf8, "A\r\nB", true, TextForm::Utf16BE, lines, out, level);
  r.written += FinishLines(lines, TextForm::Utf16BE, out + r.written);
  EXPECT_EQ(Hex(std::string(out, r.written)), Hex(std::string("\0A\0\n\0B\0\n", 8)));
  r = SbcsToUnicode(*ebcdic, "\xC1\x0D\x25\xC2\x0D", TextForm::Utf8, lines, out, level);
  EXPECT_EQ(std::string(out, r.written), "A\nB\n");
  lines = LineEnds();
  lines.mode = LineEndMode::Keep;
  r = UnicodeToSbcs(TextForm::Utf16LE, std::string("A\0\r\0B\0\n\0", 8), true, *ebcdic, lines, out, level);
  r.written += FinishLines(lines, *ebcdic, out + r.written);
  EXPECT_EQ(Hex(std::string(out, r.written)), Hex("\xC1\x0D\xC2\x25"));
  // A LINE SEPARATOR, which the page lacks, ends its line as the mode writes line ends.
  lines = LineEnds();
  lines.mode = LineEndMode::Lf;
  const std::string separated = longLine + "\xE2\x80\xA8" + longLine;
  std::string wide(KernelOutputBound(separated.size()), '\0');
  r = UnicodeToSbcs(TextForm::Utf8, separated, true, *latin, lines, wide.data(), level);
  EXPECT_EQ(wide.substr(0, r.written), longLine + "\n" + longLine);
  EXPECT_EQ(lines.replaced, 0u);
}

// Every BMP character in one text, through the kernel of each input form: each is written as
// its page's table says (best fit and "?" included), the separators as line ends, and every
// character without a byte of its own is counted.
TEST_P(TranscodeLevel, EveryBmpCharacterIsWrittenAsThePageTableSays) {
  for (unsigned cp : {1252u, 1250u, 874u, 1258u, 437u, 864u, 37u}) {
    SCOPED_TRACE(cp);
    const SbcsTable* table = FindSbcsTable(cp);
    ASSERT_NE(table, nullptr);
    std::u32string text;
    std::string expected;
    size_t replaced = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c == u'\r' || c == u'\n' || (c >= 0xD800 && c <= 0xDFFF)) continue;
      text += c;
      if (c == 0x2028 || c == 0x2029) {
        expected += static_cast<char>(table->crByte);
        expected += static_cast<char>(table->lfByte);
        continue;
      }
      expected += static_cast<char>(table->fromUnicode[c]);
      replaced += !HasOwnByte(*table, c);
    }
    expected += static_cast<char>(table->crByte);
    expected += static_cast<char>(table->lfByte);
    for (TextForm form : {TextForm::Utf8, TextForm::Utf16LE, TextForm::Utf16BE}) {
      const std::string in = form == TextForm::Utf8 ? ToUtf8(text) : ToUtf16(text, form == TextForm::Utf16LE);
      std::string out(KernelOutputBound(in.size()), '\0');
      LineEnds lines;
      const BlockResult r = UnicodeToSbcs(form, in, true, *table, lines, out.data(), GetParam());
      EXPECT_EQ(lines.replaced, replaced);
      const size_t tail = FinishLines(lines, *table, out.data() + r.written);
      ASSERT_EQ(out.substr(0, r.written + tail), expected) << static_cast<int>(form);
    }
  }
}

// Where the tables would write a bare CR or LF byte, a control byte, or nothing at all, and
// what each page writes instead (counted as replaced, but for the separators, which end a line).
TEST_P(TranscodeLevel, StrayByteMends) {
  const struct {
    unsigned cp;
    char32_t c;
    std::string bytes;
    size_t replaced;
  } cases[] = {
      {437, 0x25D9, "?", 1},     {437, 0x266A, "?", 1},    {850, 0x25D9, "?", 1},   {866, 0x266A, "?", 1},
      {874, 0x25D9, "?", 1},     {874, 0x266A, "?", 1},    {28592, 0x25D9, "?", 1}, {28592, 0x266A, "?", 1},
      {864, 0x2554, "?", 1},     {864, 0x2560, "?", 1},    {37, 0x25D9, "\x6F", 1}, {1252, 0x2028, "\r\n", 0},
      {1252, 0x2029, "\r\n", 0}, {437, 0x2028, "\r\n", 0}, {1252, 0x200B, "?", 1},  {1252, 0x200F, "?", 1},
      {1252, 0x202E, "?", 1},    {1252, 0x2060, "?", 1},   {1252, 0xFE0F, "?", 1},  {1252, 0xFEFF, "?", 1},
      {1251, 0x200D, "?", 1},    {437, 0x200B, "?", 1},    {437, 0x00AD, "?", 1},   {1252, 0x00AD, "\xAD", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cp << " U+" << std::hex << static_cast<unsigned>(c.c));
    const SbcsTable* table = FindSbcsTable(c.cp);
    ASSERT_NE(table, nullptr);
    // Long enough for whole vector chunks around it.
    const std::u32string text = std::u32string(40, U'a') + c.c + std::u32string(40, U'b');
    const std::string expected =
        TextToBytes(c.cp, std::u16string(40, u'a')) + c.bytes + TextToBytes(c.cp, std::u16string(40, u'b'));
    for (TextForm form : {TextForm::Utf8, TextForm::Utf16LE}) {
      const std::string in = form == TextForm::Utf8 ? ToUtf8(text) : ToUtf16(text, true);
      std::string out(KernelOutputBound(in.size()), '\0');
      LineEnds lines;
      const BlockResult r = UnicodeToSbcs(form, in, true, *table, lines, out.data(), GetParam());
      EXPECT_EQ(Hex(out.substr(0, r.written)), Hex(expected));
      EXPECT_EQ(lines.replaced, c.replaced);
    }
  }
}

TEST(Transcode, ARequestRunsNoHigherThanTheProcessAllows) {
  // CTest also runs these tests with CODESHIFT_SIMD=scalar and =avx2, as on processors
  // without AVX or AVX-512: an explicit request for a higher level must run the highest
  // one allowed, never instructions the processor may lack.
  const SimdLevel active = util::ActiveSimdLevel();
  ASSERT_LE(active, util::DetectedSimdLevel());
  if (const char* forced = std::getenv("CODESHIFT_SIMD")) {
    ASSERT_LE(active, util::ParseSimdLevel(forced, active));
  }
  const std::string euros = std::string(70, '\x80') + "\n";
  std::string expected;
  for (int k = 0; k < 70; ++k) expected += "\xE2\x82\xAC";
  expected += "\r\n";
  for (SimdLevel requested : testsupport::kEverySimdLevel) {
    SCOPED_TRACE(util::SimdLevelName(requested));
    EXPECT_EQ(kernels::ChooseKernels(requested).level, std::min(requested, active));
    std::string out(KernelOutputBound(euros.size()), '\0');
    LineEnds lines;
    const BlockResult r = SbcsToUnicode(*FindSbcsTable(1252), euros, TextForm::Utf8, lines, out.data(), requested);
    EXPECT_EQ(out.substr(0, r.written), expected);
  }
  EXPECT_EQ(kernels::ChooseKernels(SimdLevel::Avx512Vbmi).level, active);  // the default level's kernels
}

TEST_P(TranscodeLevel, AHighSurrogateEndingAWholeVectorChunkWaitsForTheNextBlock) {
  // Fifteen units and a high surrogate: 32 bytes, one whole AVX2 chunk of UTF-16.
  std::string utf16;
  for (int k = 0; k < 15; ++k) utf16 += std::string("a\0", 2);
  utf16 += std::string("\x3D\xD8", 2);
  const SbcsTable* latin = FindSbcsTable(1252);
  for (TextForm to : {TextForm::Utf8, TextForm::Utf16LE, TextForm::Utf16BE}) {
    char out[256];
    LineEnds lines;
    const BlockResult r = UnicodeToUnicode(TextForm::Utf16LE, utf16, false, to, lines, out, GetParam());
    EXPECT_EQ(r.read, 30u) << "to form " << static_cast<int>(to);
    EXPECT_EQ(r.written, to == TextForm::Utf8 ? 15u : 30u);
  }
  char out[256];
  LineEnds lines;
  const BlockResult r = UnicodeToSbcs(TextForm::Utf16LE, utf16, false, *latin, lines, out, GetParam());
  EXPECT_EQ(r.read, 30u);
  EXPECT_EQ(std::string(out, r.written), std::string(15, 'a'));
}
