// One file on several threads: every result (bytes, log, replacements and where the first
// one is, errors and their places, restarts) must be that of one thread. Small pieces put the
// cuts on multi-byte characters, CR LF pairs, surrogate pairs and lines longer than a piece.
#include "codeshift/engine/Recoder.h"
#include "codeshift/engine/StreamConversion.h"
#include "codeshift/engine/tests/EngineTestSupport.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "text/CodePages.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

using codeshift::ConvertOptions;
using codeshift::Direction;
using codeshift::FileOutcome;
using codeshift::TextEncoding;
using text::LineEndMode;

namespace {

// A text of short lines with now and then one longer than several pieces, of characters of
// one to four UTF-8 bytes (a surrogate pair in UTF-16); `legacyOnly` keeps to those cp1252 has.
std::u16string MakeText(size_t size, unsigned seed, bool legacyOnly) {
  static const std::u16string kAny = util::FromUtf8("abcdefgh  xyz\u00E9\u20AC\u201C\u00FF\u4E2D\U0001F600\u2028");
  static const std::u16string kLegacy = util::FromUtf8("abcdefgh  xyz\u00E9\u20AC\u201C\u00FF");
  const std::u16string& alphabet = legacyOnly ? kLegacy : kAny;
  std::mt19937 random(seed);
  std::u16string text;
  while (text.size() < size) {
    const size_t length = random() % 23 == 0 ? 300 + random() % 200 : random() % 40;
    for (size_t k = 0; k < length; ++k) {
      const size_t at = random() % alphabet.size();
      if (alphabet[at] >= 0xD800 && alphabet[at] < 0xDC00)
        text.append(alphabet, at, 2);
      else if (alphabet[at] < 0xDC00 || alphabet[at] > 0xDFFF)
        text += alphabet[at];
    }
    static const char16_t* const kEnds[] = {u"\r\n", u"\r\n", u"\n", u"\r", u"\r\r\n", u"\n\n"};
    text += kEnds[random() % std::size(kEnds)];
  }
  return text;
}

std::string Encode(const std::u16string& text, unsigned codePage) { return text::TextToBytes(codePage, text); }

// What one conversion came to, to be compared whole.
struct Result {
  std::string error;  // empty: none raised
  FileOutcome outcome = FileOutcome::Missing;
  std::vector<std::string> log;
  std::string bytes;
  unsigned sourceCodePage = 0;
  std::uint64_t replaced = 0, offset = 0, line = 0, column = 0;
  char32_t character = 0;
  bool written = false;

  bool operator==(const Result&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Result& r) {
    out << "{error '" << r.error << "' outcome " << static_cast<int>(r.outcome) << " page " << r.sourceCodePage
        << " replaced " << r.replaced << " at " << r.offset << ' ' << r.line << ':' << r.column << " U+" << std::hex
        << static_cast<unsigned>(r.character) << std::dec << " written " << r.written << " (" << r.bytes.size()
        << " bytes)";
    for (const std::string& line : r.log) out << "\n  " << line;
    return out << '}';
  }
};

class ParallelRecoding : public ::testing::Test {
 protected:
  enginetest::ScopedLocale locale_{"C"};  // default ANSI code page 1252
  testsupport::TempDir dir_;
  int runs_ = 0;

  // Converts `source` with the options and `threads` into a folder of its own.
  Result Convert(const std::string& source, ConvertOptions options, unsigned unicodeCp, unsigned threads) {
    dir_.write("src/in.txt", source);
    const std::string out = "out" + std::to_string(++runs_);
    std::filesystem::create_directories(dir_.file(out));
    options.threads = threads;
    Result result;
    codeshift::Recoder recoder(TextEncoding::Make(unicodeCp), options);
    try {
      result.outcome =
          recoder.Convert(fs::FromNativePath(dir_.file("src/in.txt")), fs::FromNativePath(dir_.file(out)),
                          [&result](const std::u16string& line) { result.log.push_back(util::ToUtf8(line)); });
    } catch (const util::AppError& e) {
      result.error = e.what();
    } catch (const codeshift::RunCancelled&) {
      result.error = "cancelled";
    }
    const codeshift::FileReport& report = recoder.LastReport();
    result.sourceCodePage = report.sourceCodePage;
    result.replaced = report.replaced;
    result.offset = report.firstReplaced.offset;
    result.line = report.firstReplaced.line;
    result.column = report.firstReplaced.column;
    result.character = report.firstReplaced.character;
    result.written = dir_.exists(out + "/in.txt");
    if (result.written) result.bytes = dir_.read(out + "/in.txt");
    return result;
  }

  // One thread against four, over several piece sizes (odd ones are taken down to whole
  // UTF-16 units) and a threshold just below the file's size.
  void ExpectSameOnFourThreads(const std::string& source, ConvertOptions options, unsigned unicodeCp,
                               const std::vector<size_t>& pieces = {2, 7, 33, 64, 1000}) {
    const Result one = Convert(source, options, unicodeCp, 1);
    options.parallelFrom = source.size() - 1;
    for (const size_t piece : pieces) {
      SCOPED_TRACE("piece " + std::to_string(piece));
      options.parallelPiece = piece;
      EXPECT_EQ(Convert(source, options, unicodeCp, 4), one);
    }
  }
};

struct Pair {
  const char* name;
  Direction direction;
  unsigned unicodeCp;  // the Unicode side
  unsigned sourceCp;   // how the file is written
  std::string mark;    // the file's byte-order mark
};

const Pair kPairs[] = {
    {"cp1252 to UTF-8", Direction::ToUnicode, 65001, 1252, ""},
    {"cp1252 to UTF-16LE", Direction::ToUnicode, 1200, 1252, ""},
    {"UTF-16BE (marked) to UTF-8", Direction::ToUnicode, 65001, 1201, "\xFE\xFF"},
    {"UTF-8 (marked) to UTF-16LE", Direction::ToUnicode, 1200, 65001, "\xEF\xBB\xBF"},
    {"UTF-16LE (marked) to UTF-16BE", Direction::ToUnicode, 1201, 1200, "\xFF\xFE"},
    {"UTF-8 to cp1252", Direction::FromUnicode, 65001, 65001, ""},
    {"UTF-16LE to cp1252", Direction::FromUnicode, 1200, 1200, ""},
    {"UTF-16BE to cp1252", Direction::FromUnicode, 1201, 1201, ""},
};

const LineEndMode kModes[] = {LineEndMode::CrLf, LineEndMode::Lf, LineEndMode::Keep};

ConvertOptions OptionsFor(const Pair& pair, LineEndMode mode) {
  ConvertOptions options;
  options.direction = pair.direction;
  options.legacyCodePage = 1252;
  options.writeBom = true;
  options.lineEnds = mode;
  return options;
}

}  // namespace

TEST_F(ParallelRecoding, PairsAndLineEndModesGiveTheBytesOfOneThread) {
  for (const Pair& pair : kPairs) {
    const bool legacySource = pair.sourceCp == 1252;
    // Texts that end with a line end, without one, and in a lone CR.
    const std::u16string text = MakeText(3000, pair.sourceCp, legacySource);
    for (const std::u16string& body : {text, text + u"\u00E9nd", text + u"x\r"}) {
      const std::string source = pair.mark + Encode(body, pair.sourceCp);
      for (const LineEndMode mode : kModes) {
        SCOPED_TRACE(std::string(pair.name) + ", mode " + std::to_string(static_cast<int>(mode)) + ", " +
                     std::to_string(source.size()) + " bytes");
        ExpectSameOnFourThreads(source, OptionsFor(pair, mode), pair.unicodeCp);
      }
    }
  }
}

TEST_F(ParallelRecoding, LargerThanOneReadAndLinesLongerThanTheSpan) {
  // More than the first block, so the rest is read round by round; one line without a line
  // feed is longer than all pieces of a round together.
  std::u16string text = MakeText(200000, 7, false);
  text.insert(150000, std::u16string(5000, u'\u4E2D') + u"\r\r\r");
  for (const Pair& pair : {kPairs[3], kPairs[5], kPairs[6]}) {
    SCOPED_TRACE(pair.name);
    ExpectSameOnFourThreads(pair.mark + Encode(text, pair.sourceCp), OptionsFor(pair, LineEndMode::CrLf),
                            pair.unicodeCp, {64, 4096});
  }
}

TEST_F(ParallelRecoding, ErrorsAreThoseOfOneThread) {
  const std::string lines = Encode(MakeText(4000, 3, false), 65001);
  const Pair& marked = kPairs[3];    // UTF-8 with its mark: the first bad byte is an error
  const Pair& unmarked = kPairs[5];  // UTF-8 to cp1252
  const struct Case {
    const char* name;
    std::string source;
  } cases[] = {
      {"invalid late", lines + "ab\xC3(cd\r\n" + lines},
      {"two invalid, the first one counts", lines.substr(0, 2000) + "\xFF" + lines + "\xC0\xAF\n"},
      {"a sequence cut by the end", lines + "\xE2\x82"},
      {"a sequence cut by a line feed", lines + "\xE2\x82\n" + lines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameOnFourThreads(marked.mark + c.source, OptionsFor(marked, LineEndMode::CrLf), marked.unicodeCp);
    ExpectSameOnFourThreads(c.source, OptionsFor(unmarked, LineEndMode::Lf), unmarked.unicodeCp);
  }
  // A lone byte after a UTF-16 text: dropped, not an error.
  ExpectSameOnFourThreads(kPairs[6].mark + Encode(MakeText(3000, 4, false), 1200) + "A",
                          OptionsFor(kPairs[6], LineEndMode::CrLf), kPairs[6].unicodeCp);
}

TEST_F(ParallelRecoding, DecisionsOfLaterBlocksAreThoseOfOneThread) {
  // Read as UTF-8 on its first block (no mark), then a byte that is no UTF-8: a legacy text.
  const std::string utf8 = Encode(MakeText(140000, 5, true), 65001);
  ConvertOptions options = OptionsFor(kPairs[3], LineEndMode::CrLf);
  ExpectSameOnFourThreads(utf8, options, 1200, {4096});
  ExpectSameOnFourThreads(utf8 + "caf\xE9\r\n" + utf8.substr(0, 5000), options, 1200, {4096});
  // ASCII in the first block, then UTF-8 or cp1252 text; and ASCII throughout.
  const std::string ascii = Encode(MakeText(140000, 6, true), 1252);
  std::string plain;
  for (const char c : ascii) plain += static_cast<unsigned char>(c) < 0x80 ? c : 'a';
  ExpectSameOnFourThreads(plain + utf8.substr(0, 20000), options, 1200, {4096});
  ExpectSameOnFourThreads(plain + ascii.substr(0, 20000), options, 1200, {4096});
  ExpectSameOnFourThreads(plain, options, 1200, {4096});
  // The same with the page found by content; the sample it is found from is the block that
  // decides.
  options.legacyCodePage = 0;
  options.detectPage = [](std::string_view sample) -> unsigned {
    return sample.find('\xE9') != std::string_view::npos ? 1250 : 0;
  };
  options.fallbackCodePage = 1252;
  ExpectSameOnFourThreads(plain + ascii.substr(0, 20000), options, 1200, {4096});
  ExpectSameOnFourThreads(utf8 + "caf\xE9\r\n", options, 1200, {4096});
}

TEST_F(ParallelRecoding, StrictCheckOnlyAndCancel) {
  const std::string source = Encode(MakeText(5000, 8, false), 65001);
  ConvertOptions options = OptionsFor(kPairs[5], LineEndMode::CrLf);
  options.strict = true;
  ExpectSameOnFourThreads(source, options, 65001, {33});
  options.strict = false;
  options.checkOnly = true;
  ExpectSameOnFourThreads(source, options, 65001, {33});
  options.checkOnly = false;

  // Cancelled between rounds: nothing written; the progress seen never goes back.
  const std::string big(300000, 'a');
  std::vector<std::uint64_t> seen;
  options.progress = [&seen](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, 300000u);
    seen.push_back(done);
    return seen.size() < 3;
  };
  options.parallelFrom = 0;
  options.parallelPiece = 1000;
  const Result cancelled = Convert(big, options, 65001, 4);
  EXPECT_EQ(cancelled.error, "cancelled");
  EXPECT_FALSE(cancelled.written);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::filesystem::directory_iterator(dir_.file("out" + std::to_string(runs_))),
            std::filesystem::directory_iterator());
}

// Bytes the faulty calls below let through before they fail.
std::atomic<long> faultBudget;

ssize_t ReadThenFail(int fd, void* buffer, size_t count) {
  if (faultBudget <= 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t n = fs::RealFileSystemCalls().read(fd, buffer, std::min<size_t>(count, faultBudget));
  if (n > 0) faultBudget -= n;
  return n;
}

ssize_t WriteThenFail(int fd, const void* buffer, size_t count) {
  if (faultBudget <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t n = fs::RealFileSystemCalls().write(fd, buffer, std::min<size_t>(count, faultBudget));
  if (n > 0) faultBudget -= n;
  return n;
}

TEST_F(ParallelRecoding, ReadAndWriteFailuresAreThoseOfOneThread) {
  // Reads go on on the workers while this thread writes: a failure of either, early or late,
  // ends the file as on one thread, with nothing written.
  const std::string source = Encode(MakeText(600000, 11, true), 1252);
  ConvertOptions options = OptionsFor(kPairs[0], LineEndMode::CrLf);
  options.parallelFrom = 0;
  options.parallelPiece = 4096;
  const struct Case {
    const char* name;
    ssize_t (*read)(int, void*, size_t);
    ssize_t (*write)(int, const void*, size_t);
    long budget;
  } cases[] = {
      {"read fails after the first block", ReadThenFail, nullptr, 200000},
      {"read fails near the end", ReadThenFail, nullptr, 590000},
      {"write fails at once", nullptr, WriteThenFail, 0},
      {"write fails late", nullptr, WriteThenFail, 500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result results[2];
    for (const unsigned threads : {1u, 4u}) {
      fs::FileSystemCallsGuard guard;
      if (c.read != nullptr) fs::FileSystem().read = c.read;
      if (c.write != nullptr) fs::FileSystem().write = c.write;
      faultBudget = c.budget;
      Result& result = results[threads == 1 ? 0 : 1];
      result = Convert(source, options, 65001, threads);
      result.error = std::regex_replace(result.error, std::regex("/out[0-9]+/"), "/out/");  // each run's own
    }
    EXPECT_NE(results[0].error, "");
    EXPECT_FALSE(results[0].written);
    EXPECT_EQ(results[1], results[0]);
  }
}

TEST_F(ParallelRecoding, OneRecoderConvertsFileAfterFile) {
  // The pool and the pieces' converters are kept from file to file, also after a failure.
  ConvertOptions options = OptionsFor(kPairs[5], LineEndMode::CrLf);
  options.threads = 3;
  options.parallelFrom = 0;
  options.parallelPiece = 50;
  const std::string good = Encode(MakeText(4000, 9, false), 65001);
  const std::string bad = good + "\xF5\n" + good;
  codeshift::Recoder recoder(TextEncoding::Make(65001), options);
  codeshift::Recoder single(TextEncoding::Make(65001), OptionsFor(kPairs[5], LineEndMode::CrLf));
  std::filesystem::create_directories(dir_.file("a"));
  std::filesystem::create_directories(dir_.file("b"));
  const auto run = [this](codeshift::Recoder& r, const std::string& name, const std::string& out) {
    try {
      r.Convert(fs::FromNativePath(dir_.file(name)), fs::FromNativePath(dir_.file(out)), [](const std::u16string&) {});
    } catch (const util::AppError& e) {
      return std::string(e.what());
    }
    return dir_.read(out + "/" + name);
  };
  for (const auto& [name, bytes] : {std::pair{"1.txt", good}, {"2.txt", bad}, {"3.txt", good + good}}) {
    dir_.write(name, bytes);
    EXPECT_EQ(run(recoder, name, "a"), run(single, name, "b")) << name;
  }
}

TEST_F(ParallelRecoding, FilterFormTakesThreads) {
  // Just above the size from which a file is cut, with the run's own piece size.
  const ConvertOptions defaults;
  std::string source;
  const std::string lines = Encode(MakeText(20000, 10, true), 1252);
  while (source.size() <= defaults.parallelFrom) source += lines;
  dir_.write("big.txt", source);
  codeshift::RunSettings settings;
  settings.CodePage = codeshift::CodePageChoice{1252, u"1252"};
  settings.FormatIndex = 0;  // UTF-8
  const auto convert = [&](unsigned threads) {
    std::string out;
    const codeshift::StreamResult result = codeshift::ConvertToStream(
        settings, fs::FromNativePath(dir_.file("big.txt")), -1,
        [&out](std::string_view bytes) {
          out += bytes;
          return true;
        },
        threads);
    EXPECT_EQ(result.Outcome, FileOutcome::Converted);
    return out;
  };
  const std::string one = convert(1);
  EXPECT_GT(one.size(), source.size());
  EXPECT_TRUE(one == convert(4));
}
