// The recoder on mixed trees: Unicode found by content, files that are not text, the
// automatic code page, characters the page lacks, strict and check-only conversions, and
// files whose later blocks overturn what the first one said.
#include "codeshift/engine/Recoder.h"
#include "codeshift/engine/tests/EngineTestSupport.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "util/FileUtils.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

using codeshift::ConvertOptions;
using codeshift::Direction;
using codeshift::FileOutcome;
using codeshift::TextEncoding;
using enginetest::Hex;

namespace {

// Short names for the two conversion directions used in the cases.
constexpr Direction To = Direction::ToUnicode;
constexpr Direction From = Direction::FromUnicode;

// Builds a string with an explicit length, so the embedded NUL bytes of the UTF-16 and binary
// samples are kept instead of ending the string.
std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

// Each test runs under the "C" locale in a temporary folder. It gathers the recoder's log lines as
// UTF-8 and the report of the last conversion.
class ContentRecoding : public ::testing::Test {
 protected:
  enginetest::ScopedLocale locale_{"C"};
  testsupport::TempDir dir_;
  std::vector<std::string> log_;
  codeshift::FileReport report_;

  // Run writes into "dst" by default, so the folder must exist before any case.
  void SetUp() override { std::filesystem::create_directories(dir_.file("dst")); }

  // A fresh Recoder is built on each call, so no state carries over between runs. The log is
  // cleared first, so log_ holds only this conversion's lines. A target of "src" converts in
  // place.
  FileOutcome Run(unsigned unicodeCp, const ConvertOptions& options, const std::string& target = "dst") {
    log_.clear();
    codeshift::Recoder recoder(TextEncoding::Make(unicodeCp), options);
    const FileOutcome outcome =
        recoder.Convert(fs::FromNativePath(dir_.file("src/in.txt")), fs::FromNativePath(dir_.file(target)),
                        [this](const std::u16string& line) { log_.push_back(util::ToUtf8(line)); });
    report_ = recoder.LastReport();
    return outcome;
  }

  // No byte-order mark is written, so the expected destinations carry none unless a case sets
  // writeBom itself.
  static ConvertOptions Options(Direction direction, unsigned legacy) {
    ConvertOptions options;
    options.direction = direction;
    options.legacyCodePage = legacy;
    options.writeBom = false;
    return options;
  }
};

// A UTF-8 text with a non-ASCII character every line, over more than one read block.
std::string BigUtf8(size_t size) {
  // Each line holds ü, ß, ö and € as multi-byte UTF-8, so every line has something non-ASCII up to
  // the requested size.
  std::string text;
  while (text.size() < size)
    text +=
        "Gr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln, mit \xE2\x82\xAC\r\n";
  return text;
}

// All cases use 1252 as the legacy page, so any Unicode reading here comes from content alone.
// Line ends become CRLF, and a missing last one is added. ASCII is logged as converted, not
// copied. Unmarked UTF-16LE that already matches the selected 1200 is copied byte for byte, and a
// UTF-32 mark is refused without writing.
TEST_F(ContentRecoding, ToUnicodeSourcesAreKnownByContent) {
  const struct Case {
    const char* name;
    unsigned unicodeCp;
    std::string source;
    FileOutcome outcome;
    std::string expected;  // the destination ("" when none is written)
    const char* logLine;
  } cases[] = {
      {"legacy 1252", 65001,
       "Gr\xFC\xDF"
       "e \x80",
       FileOutcome::Converted,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC\r\n",
       "      Converted to 65001 (UTF-8)!"},
      {"ASCII stays on the legacy path", 65001, "plain\n", FileOutcome::Converted, "plain\r\n",
       "      Converted to 65001 (UTF-8)!"},
      {"UTF-8 without mark", 65001,
       "Gr\xC3\xBC\xC3\x9F"
       "e\n",
       FileOutcome::Converted,
       "Gr\xC3\xBC\xC3\x9F"
       "e\r\n",
       "      Is already coded with 65001 (UTF-8) - copied!"},
      {"UTF-8 without mark to UTF-16LE", 1200, "\xC3\xBC", FileOutcome::Converted, S("\xFC\0\r\0\n\0", 6),
       "      Converted from 65001 (UTF-8) to 1200  (Unicode)!"},
      {"UTF-16LE without mark", 65001, S("G\0r\0\xFC\0\n\0", 8), FileOutcome::Converted, "Gr\xC3\xBC\r\n",
       "      Converted from 1200  (Unicode) to 65001 (UTF-8)!"},
      {"UTF-16BE without mark", 65001, S("\0G\0r\0\xFC\0\n", 8), FileOutcome::Converted, "Gr\xC3\xBC\r\n",
       "      Converted from 1201  (Unicode - Big-Endian) to 65001 (UTF-8)!"},
      {"UTF-16LE without mark, selected", 1200, S("a\0b\0c\0\x00\x01\r\0\n\0", 12), FileOutcome::Converted,
       S("a\0b\0c\0\x00\x01\r\0\n\0", 12), "      Is already coded with 1200  (Unicode) - copied!"},
      {"binary", 65001, S("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0", 20), FileOutcome::NotText, "",
       "      Not a text file - skipped!"},
      {"UTF-32LE", 65001, S("\xFF\xFE\0\0a\0\0\0", 8), FileOutcome::Unsupported, "",
       "      Coded in UTF-32LE, which is not supported - not converted!"},
      {"UTF-32BE", 1200, S("\0\0\xFE\xFF\0\0\0a", 8), FileOutcome::Unsupported, "",
       "      Coded in UTF-32BE, which is not supported - not converted!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("src/in.txt", c.source);
    // The previous case's destination is removed, so the existence check below tests only this
    // case.
    std::filesystem::remove(dir_.file("dst/in.txt"));
    EXPECT_EQ(Run(c.unicodeCp, Options(To, 1252)), c.outcome);
    EXPECT_EQ(log_.back(), c.logLine);
    if (c.outcome == FileOutcome::Converted)
      EXPECT_EQ(Hex(dir_.read("dst/in.txt")), Hex(c.expected));
    else
      EXPECT_FALSE(dir_.exists("dst/in.txt"));
  }
}

// With bomOnly, every unmarked source is read as 1252. "\xC3\xA4" becomes two characters, and a
// NUL no longer marks the file as binary.
TEST_F(ContentRecoding, BomOnlyReadsEveryUnmarkedSourceInThePage) {
  ConvertOptions options = Options(To, 1252);
  options.bomOnly = true;
  for (const std::string& source : {std::string("\xC3\xA4"), S("a\0b\nc", 5)}) {
    dir_.write("src/in.txt", source);
    EXPECT_EQ(Run(65001, options), FileOutcome::Converted);
    EXPECT_EQ(log_.back(), "      Converted to 65001 (UTF-8)!");
  }
  EXPECT_EQ(Hex(dir_.read("dst/in.txt")), Hex(S("a\0b\r\nc\r\n", 8)));  // NUL is a character of the page
}

// The second run reads the first run's output. Each Unicode page, with and without a mark, must
// recognise its own output and leave the bytes as they were.
TEST_F(ContentRecoding, InPlaceTwiceGivesTheBytesOfOnce) {
  const std::string sources[] = {
      "Gr\xFC\xDF"
      "e \x80\n",
      "Gr\xC3\xBC\xC3\x9F"
      "e\n",
      S("G\0\xFC\0\n\0", 6), "plain\n"};
  for (const unsigned unicodeCp : {65001u, 1200u, 1201u}) {
    for (const bool bom : {false, true}) {
      for (const std::string& source : sources) {
        SCOPED_TRACE(std::to_string(unicodeCp) + (bom ? " mark " : " ") + Hex(source));
        dir_.write("src/in.txt", source);
        ConvertOptions options = Options(To, 1252);
        options.writeBom = bom;
        ASSERT_EQ(Run(unicodeCp, options, "src"), FileOutcome::Converted);
        const std::string once = dir_.read("src/in.txt");
        ASSERT_EQ(Run(unicodeCp, options, "src"), FileOutcome::Converted);
        EXPECT_EQ(Hex(dir_.read("src/in.txt")), Hex(once));
      }
    }
  }
}

// 300 << 10 is 307200 bytes of valid UTF-8, so only a late block holds the lone 0xFC.
TEST_F(ContentRecoding, LaterBlocksOverturnTheFirstBlocksWord) {
  // UTF-8 in the first block, a legacy byte far behind it: read again as legacy text.
  std::string text = BigUtf8(300 << 10) + "\xFC\r\n";
  dir_.write("src/in.txt", text);
  EXPECT_EQ(Run(65001, Options(To, 1252)), FileOutcome::Converted);
  EXPECT_EQ(log_.back(), "      Converted to 65001 (UTF-8)!");
  // Read again as 1252, the UTF-8 pair C3 BC is two characters, Ã and ¼, written as C3 83 and C2
  // BC.
  EXPECT_EQ(dir_.read("dst/in.txt").substr(0, 6), "Gr\xC3\x83\xC2\xBC");  // each byte a character
  EXPECT_EQ(report_.sourceCodePage, 1252u);

  // ASCII first, UTF-8 behind it: UTF-8 after all.
  text = std::string(200 << 10, 'a') + "\r\n" + BigUtf8(1000);
  dir_.write("src/in.txt", text);
  EXPECT_EQ(Run(65001, Options(To, 1252)), FileOutcome::Converted);
  EXPECT_EQ(log_.back(), "      Is already coded with 65001 (UTF-8) - copied!");
  EXPECT_EQ(dir_.read("dst/in.txt"), text);

  // ASCII first, a legacy byte behind it: stays legacy (no second reading needed).
  text = std::string(200 << 10, 'a') + "\r\n\xFC\r\n";
  dir_.write("src/in.txt", text);
  EXPECT_EQ(Run(65001, Options(To, 1252)), FileOutcome::Converted);
  // The offset skips the 204800 'a' bytes and their CRLF, leaving 0xFC re-encoded as ü (C3 BC).
  EXPECT_EQ(dir_.read("dst/in.txt").substr((200 << 10) + 2), "\xC3\xBC\r\n");
}

// A legacy page of 0 hands the choice to detectPage. The lambda records each sample it receives
// and answers the current value of answer.
TEST_F(ContentRecoding, AutomaticCodePageFromTheDetector) {
  ConvertOptions options = Options(To, 0);
  std::vector<std::string> samples;
  unsigned answer = 1251;
  options.detectPage = [&](std::string_view sample) {
    samples.emplace_back(sample);
    return answer;
  };
  dir_.write("src/in.txt", "\xCF\xF0\xE8\xE2\xE5\xF2\n");
  EXPECT_EQ(Run(65001, options), FileOutcome::Converted);
  // log_[0] is compared with itself, so only the lines after the first are checked.
  EXPECT_EQ(log_, (std::vector<std::string>{log_[0], "      Code page found: ANSI - Cyrillic - (1251)",
                                            "      Converted to 65001 (UTF-8)!"}));
  EXPECT_EQ(dir_.read("dst/in.txt"), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n");
  // The file is short, so the sample passed to the detector is the whole file.
  EXPECT_EQ(samples, std::vector<std::string>{"\xCF\xF0\xE8\xE2\xE5\xF2\n"});

  // Unicode and ASCII sources never ask.
  for (const std::string& source : {std::string("\xC3\xA4"), std::string("abc")}) {
    dir_.write("src/in.txt", source);
    EXPECT_EQ(Run(65001, options), FileOutcome::Converted);
  }
  EXPECT_EQ(samples.size(), 1u);

  // Not found: nothing written, unless a fallback is named.
  answer = 0;
  dir_.write("src/in.txt", "\xE9t\xE9");
  dir_.write("dst/in.txt", "earlier");
  EXPECT_EQ(Run(65001, options), FileOutcome::PageNotFound);
  EXPECT_EQ(log_.back(), "      Code page not found - not converted!");
  EXPECT_EQ(dir_.read("dst/in.txt"), "earlier");
  options.fallbackCodePage = 1252;
  EXPECT_EQ(Run(65001, options), FileOutcome::Converted);
  EXPECT_EQ(log_[1], "      Code page not found - read as ANSI - Latin I - (1252)");
  EXPECT_EQ(dir_.read("dst/in.txt"), "\xC3\xA9t\xC3\xA9\r\n");
}

TEST_F(ContentRecoding, ReplacedCharactersAreCountedAndPlaced) {
  const struct Case {
    const char* name;
    unsigned unicodeCp;
    unsigned page;
    std::string source;    // without a last line end
    std::string expected;  // its bytes in the page, without the last line end
    std::string line;      // "" when nothing is replaced
  } cases[] = {
      {"clean", 65001, 1252,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xE2\x80\x9Ez\xE2\x80\x9C",
       "Gr\xFC\xDF"
       "e \x80 \x84z\x93",
       ""},
      {"euro lacking in 28591", 65001, 28591, "a\n\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC", "a\r\n\xE9??",
       "      2 characters had no equivalent in 28591 (ISO 8859-1 Latin I) and were replaced (first: U+20AC at "
       "line 2, column 2)"},
      {"supplementary and invisible", 65001, 1252, "x\xF0\x9F\x98\x80y\xE2\x80\x8Bz", "x?y?z",
       "      2 characters had no equivalent in 1252  (ANSI - Latin I) and were replaced (first: U+1F600 at line "
       "1, column 2)"},
      {"Cyrillic to 1251 (a best fit)", 65001, 1251, "\xD0\x9F\xD1\x80\xD0\xB8 \xC3\xA9", "\xCF\xF0\xE8 e",
       "      1 characters had no equivalent in 1251  (ANSI - Cyrillic) and were replaced (first: U+00E9 at line 1, "
       "column 5)"},
      {"no byte in the page, from UTF-16LE (a best fit)", 1200, 1252, S("a\0\r\0\n\0b\0\x00\x01", 10), "a\r\nbA",
       "      1 characters had no equivalent in 1252  (ANSI - Latin I) and were replaced (first: U+0100 at line 2, "
       "column 2)"},
      {"clean UTF-16BE", 1201, 1252, S("\0\xE9\x20\xAC", 4), "\xE9\x80", ""},
  };
  for (const Case& c : cases) {
    for (const bool padded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (padded ? ", padded for the vector kernels" : ""));
      // The padding comes after the case, in lines of its own.
      std::string pad = padded ? "\n" + std::string(150, 'p') : "";
      std::string source = c.source;
      if (c.unicodeCp != 65001)
        for (const char ch : pad) source += c.unicodeCp == 1200 ? S(&ch, 1) + S("\0", 1) : S("\0", 1) + S(&ch, 1);
      else
        source += pad;
      dir_.write("src/in.txt", source);
      EXPECT_EQ(Run(c.unicodeCp, Options(From, c.page)), FileOutcome::Converted);
      EXPECT_EQ(Hex(dir_.read("dst/in.txt")),
                Hex(c.expected + "\r\n" + (padded ? std::string(150, 'p') + "\r\n" : std::string())));
      if (c.line.empty()) {
        // A conversion with nothing replaced logs exactly two lines and reports zero replacements.
        EXPECT_EQ(log_.size(), 2u);
        EXPECT_EQ(report_.replaced, 0u);
      } else {
        EXPECT_EQ(log_.back(), c.line);
        EXPECT_GT(report_.replaced, 0u);
      }
    }
  }
}

// With strict set, one unmappable euro leaves the old destination untouched. The folder still
// holds only its single file, so nothing else is left in "dst". The same text without the euro
// then converts, since é exists in 28591.
TEST_F(ContentRecoding, StrictLeavesAFileWithReplacementsUnwritten) {
  ConvertOptions options = Options(From, 28591);
  options.strict = true;
  dir_.write("src/in.txt", "caf\xC3\xA9 \xE2\x82\xAC");
  dir_.write("dst/in.txt", "earlier");
  EXPECT_EQ(Run(65001, options), FileOutcome::Replaced);
  EXPECT_EQ(log_.back(), "      Not written (strict).");
  EXPECT_EQ(dir_.read("dst/in.txt"), "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("dst")), {}), 1);
  dir_.write("src/in.txt", "caf\xC3\xA9");
  EXPECT_EQ(Run(65001, options), FileOutcome::Converted);
  EXPECT_EQ(dir_.read("dst/in.txt"), "caf\xE9\r\n");
}

TEST_F(ContentRecoding, CheckOnlyReadsButWritesNothing) {
  fs::FileSystemCallsGuard guard;
  // The counter is static so the capture-less hook lambdas can reach it. Any open for writing or
  // creating counts, and every write counts and fails.
  static int writes;
  writes = 0;
  fs::FileSystem().open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0) ++writes;
    return fs::RealFileSystemCalls().open(path, flags, mode);
  };
  fs::FileSystem().openat = [](int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0) ++writes;
    return fs::RealFileSystemCalls().openat(dir, path, flags, mode);
  };
  fs::FileSystem().write = [](int, const void*, size_t) -> ssize_t {
    ++writes;
    return -1;
  };
  const struct Case {
    Direction direction;
    std::string source;
    FileOutcome outcome;
    std::vector<std::string> lines;
  } cases[] = {
      {To,
       "Gr\xFC\xDF"
       "e",
       FileOutcome::Converted,
       {"      Would be converted from 1252  (ANSI - Latin I) to 65001 (UTF-8)."}},
      {To,
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       FileOutcome::Converted,
       {"      Is already coded with 65001 (UTF-8) - would be copied."}},
      {To, S("\0\0\0\x01\x02", 5), FileOutcome::NotText, {"      Not a text file - skipped!"}},
      {From,
       "\xE2\x82\xAC",
       FileOutcome::Converted,
       {"      Would be converted from 65001 (UTF-8) to 28591 (ISO 8859-1 Latin I).",
        "      1 characters had no equivalent in 28591 (ISO 8859-1 Latin I) and were replaced (first: U+20AC at "
        "line 1, column 1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.source));
    dir_.write("src/in.txt", c.source);
    ConvertOptions options = Options(c.direction, c.direction == To ? 1252 : 28591);
    options.checkOnly = true;
    writes = 0;
    // The target folder does not exist, so a check-only run must get its result without creating
    // or opening anything for writing.
    EXPECT_EQ(Run(65001, options, "missing/folder"), c.outcome);
    EXPECT_EQ(std::vector<std::string>(log_.begin() + 1, log_.end()), c.lines);
    EXPECT_EQ(writes, 0);
  }
  // Invalid text fails as in a run.
  dir_.write("src/in.txt", "ok\xC0");
  ConvertOptions options = Options(From, 1252);
  options.checkOnly = true;
  EXPECT_EQ(enginetest::ErrorOf([&] { Run(65001, options, "missing"); }),
            enginetest::kNoMapping + " (byte offset 2, line 1, column 3)");
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(dir_.exists("missing"));
}

}  // namespace
