// The single-file recoder: a table of conversions with hand-written output bytes, the log
// and its order, the errors and what is left on disk when one is raised.
#include "codeshift/engine/Recoder.h"

#include "codeshift/engine/tests/EngineTestSupport.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "util/FileUtils.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

using codeshift::ConvertFile;
using codeshift::ConvertOptions;
using codeshift::Direction;
using codeshift::TextEncoding;
using enginetest::ErrorOf;
using enginetest::Hex;
using enginetest::kNoMapping;
using enginetest::Raised;
using enginetest::RaisedBy;

namespace {

// Short names for the two directions, so each row of the case tables below stays readable in its
// columns.
constexpr Direction To = Direction::ToUnicode;
constexpr Direction From = Direction::FromUnicode;

// Builds a string with an explicit length, so that the zero bytes inside UTF-16 sources and
// expected outputs are kept and do not end the literal.
std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

// A source folder, a destination folder and the log of one call.
class Recoder : public ::testing::Test {
 protected:
  enginetest::ScopedLocale locale_{"C"};  // default ANSI code page 1252
  // Holds src/ and dst/ below a temporary folder; each test writes its source below src and
  // ConvertFile writes into dst.
  testsupport::TempDir dir_;
  // The lines the recoder reported during the last Run, turned into UTF-8 so they compare with
  // plain string literals; Run clears it before each call.
  std::vector<std::string> log_;

  // Only the destination folder is made here, and a run needs it to exist:
  // FileErrorsCarryTheSystemText removes it and then expects ENOENT when the output is created.
  void SetUp() override { std::filesystem::create_directories(dir_.file("dst")); }

  // ConvertFile takes UTF-16 paths, so the native path is converted; the name may hold subfolders,
  // as in the deep-path test.
  std::u16string Source(const std::string& name = "in.txt") const {
    return fs::FromNativePath(dir_.file("src/" + name));
  }
  // The target is a folder, not a file: the output takes the source's file name there, so a source
  // in src/dddd…/eeee…/f.txt lands in dst/f.txt.
  std::u16string Target() const { return fs::FromNativePath(dir_.file("dst")); }

  // Sets only direction, legacy page and mark; unicodeCp selects the Unicode form through
  // TextEncoding::Make. The bool is ConvertFile's result, false for a missing or non-regular
  // source; other failures arrive as exceptions that the callers catch.
  bool Run(Direction direction, unsigned unicodeCp, unsigned legacyCp, bool writeBom,
           const std::string& name = "in.txt") {
    log_.clear();
    ConvertOptions options;
    options.direction = direction;
    options.legacyCodePage = legacyCp;
    options.writeBom = writeBom;
    return ConvertFile(Source(name), Target(), TextEncoding::Make(unicodeCp), options,
                       [this](const std::u16string& line) { log_.push_back(util::ToUtf8(line)); });
  }

  // Every run, failing ones included, logs this line first, with the source path elided to 100
  // characters.
  std::string FileLine(const std::string& name = "in.txt") const {
    return "=> File: " + util::ToUtf8(util::ElidePath(Source(name), 100));
  }
};

}  // namespace

// Each row is one conversion with its exact output. Every non-empty output ends in CR LF even when
// the source has no final line end: "a" becomes "a\r\n". An empty source gets no line end, only
// the mark when one is asked for.
TEST_F(Recoder, TableOfConversions) {
  const struct Case {
    const char* name;
    Direction direction;
    unsigned unicodeCp;
    unsigned legacyCp;
    bool writeBom;
    std::string source;
    std::string expected;
    const char* logLine;  // the second log line
    // clang-format off
  } cases[] = {
      // to Unicode, unmarked source read in the legacy code page
      {"1252 to UTF-8", To, 65001, 1252, false, "caf\xE9\r\n\x80", "caf\xC3\xA9\r\n\xE2\x82\xAC\r\n",
       "      Converted to 65001 (UTF-8)!"},
      {"1252 to UTF-8 with mark", To, 65001, 1252, true, "a", "\xEF\xBB\xBF" "a\r\n",
       "      Converted to 65001 (UTF-8)!"},
      {"1252 to UTF-16LE", To, 1200, 1252, true, "a\x80", S("\xFF\xFE" "a\0\xAC\x20\r\0\n\0", 10),
       "      Converted to 1200  (Unicode)!"},
      {"1251 to UTF-16BE", To, 1201, 1251, false, "\xC0\n", S("\x04\x10\0\r\0\n", 6),
       "      Converted to 1201  (Unicode - Big-Endian)!"},
      {"932 to UTF-8", To, 65001, 932, false, "\x82\xA0", "\xE3\x81\x82\r\n",
       "      Converted to 65001 (UTF-8)!"},
      {"437 keeps control characters", To, 65001, 437, false, "\x1A\x7F\xE1", "\x1A\x7F\xC3\x9F\r\n",
       "      Converted to 65001 (UTF-8)!"},
      {"UTF-8 as legacy page to UTF-16LE", To, 1200, 65001, false, "\xC3\xA4", S("\xE4\0\r\0\n\0", 6),
       "      Converted from 65001 (UTF-8) to 1200  (Unicode)!"},
      // to Unicode, source already in the selected form
      {"UTF-8 copied, mark kept", To, 65001, 1252, true, "\xEF\xBB\xBFx\ny", "\xEF\xBB\xBFx\r\ny\r\n",
       "      Is already coded with 65001 (UTF-8) - copied!"},
      {"UTF-8 copied, mark dropped", To, 65001, 1252, false, "\xEF\xBB\xBFx\ny", "x\r\ny\r\n",
       "      Is already coded with 65001 (UTF-8) - copied!"},
      {"UTF-16LE copied", To, 1200, 1252, true, S("\xFF\xFE" "a\0\r\0", 6), S("\xFF\xFE" "a\0\r\0\n\0", 8),
       "      Is already coded with 1200  (Unicode) - copied!"},
      {"UTF-16BE copied", To, 1201, 1252, false, S("\xFE\xFF\0a", 4), S("\0a\0\r\0\n", 6),
       "      Is already coded with 1201  (Unicode - Big-Endian) - copied!"},
      // to Unicode, source marked as another Unicode form: read in that form
      {"UTF-16LE source, UTF-8 selected", To, 65001, 1252, false, S("\xFF\xFE" "A\0\n\0", 6), "A\r\n",
       "      Converted from 1200  (Unicode) to 65001 (UTF-8)!"},
      {"UTF-8 source, UTF-16BE selected", To, 1201, 1252, true, "\xEF\xBB\xBF\xC3\xA4",
       S("\xFE\xFF\0\xE4\0\r\0\n", 8), "      Converted from 65001 (UTF-8) to 1201  (Unicode - Big-Endian)!"},
      {"UTF-16BE source, UTF-16LE selected", To, 1200, 1252, false, S("\xFE\xFF\x20\xAC", 4),
       S("\xAC\x20\r\0\n\0", 6), "      Converted from 1201  (Unicode - Big-Endian) to 1200  (Unicode)!"},
      // from Unicode
      {"UTF-8 to 1252", From, 65001, 1252, true, "caf\xC3\xA9\n\xE2\x82\xAC", "caf\xE9\r\n\x80\r\n",
       "      Converted to 1252  (ANSI - Latin I)!"},
      {"UTF-8 mark skipped", From, 65001, 1252, false, "\xEF\xBB\xBF" "a", "a\r\n",
       "      Converted to 1252  (ANSI - Latin I)!"},
      {"UTF-16LE to 28605", From, 1200, 28605, false, S("\xFF\xFE" "A\0\xAC\x20", 6), "A\xA4\r\n",
       "      Converted to 28605 (ISO 8859-15 Latin 9)!"},
      {"UTF-16LE odd length", From, 1200, 1252, false, S("A\0B", 3), "A\r\n",
       "      Converted to 1252  (ANSI - Latin I)!"},
      {"UTF-16BE without mark", From, 1201, 1252, false, S("\0A\0\r", 4), "A\r\n",
       "      Converted to 1252  (ANSI - Latin I)!"},
      {"UTF-16LE source, UTF-8 selected", From, 65001, 1252, false, S("\xFF\xFE" "A\0", 4), "A\r\n",
       "      Converted to 1252  (ANSI - Latin I)!"},
      {"UTF-8 source, UTF-16LE selected", From, 1200, 1252, false, "\xEF\xBB\xBF\xC3\xA9", "\xE9\r\n",
       "      Converted to 1252  (ANSI - Latin I)!"},
      {"65001 as legacy page with mark", From, 1200, 65001, true, S("A\0", 2), "\xEF\xBB\xBF" "A\r\n",
       "      Converted to 65001 (UTF-8)!"},
      {"65001 as legacy page without mark", From, 1200, 65001, false, S("A\0", 2), "A\r\n",
       "      Converted to 65001 (UTF-8)!"},
      {"EBCDIC line ends", From, 65001, 37, true, "A\n", "\xC1\x0D\x25",
       "      Converted to 37    (IBM EBCDIC - U.S./Canada)!"},
      {"only the low 16 bits of the page", From, 65001, 0x10000 + 1252, false, "\xC3\xA9", "\xE9\r\n",
       "      Converted to 1252  (ANSI - Latin I)!"},
      // line ends and text
      {"lone CR and LF", From, 65001, 1252, false, "a\rb\nc\r\n\r\nd", "a\r\nb\r\nc\r\n\r\nd\r\n",
       "      Converted to 1252  (ANSI - Latin I)!"},
      {"empty, mark", To, 65001, 1252, true, "", "\xEF\xBB\xBF", "      Converted to 65001 (UTF-8)!"},
      {"empty, no mark", To, 1200, 1252, false, "", "", "      Converted to 1200  (Unicode)!"},
      {"only a mark", To, 65001, 1252, false, "\xEF\xBB\xBF", "",
       "      Is already coded with 65001 (UTF-8) - copied!"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share src/in.txt and dst/in.txt, so the exact comparison below also shows that each
    // run replaces the earlier row's output completely.
    dir_.write("src/in.txt", c.source);
    ASSERT_TRUE(Run(c.direction, c.unicodeCp, c.legacyCp, c.writeBom));
    // Hex on both sides makes a mismatch print readable bytes, zero bytes included.
    EXPECT_EQ(Hex(dir_.read("dst/in.txt")), Hex(c.expected));
    // Exactly two lines: the file line, then the outcome line named in the row.
    EXPECT_EQ(log_, (std::vector<std::string>{FileLine(), c.logLine}));
  }
}

// A missing source or a folder gives false, not an exception, and logs nothing beyond the file
// line.
TEST_F(Recoder, MissingSourceIsReportedByTheResultOnly) {
  EXPECT_FALSE(Run(To, 65001, 1252, true, "missing.txt"));
  EXPECT_EQ(log_, std::vector<std::string>{FileLine("missing.txt")});
  std::filesystem::create_directories(dir_.file("src/folder.txt"));
  EXPECT_FALSE(Run(From, 65001, 1234, true, "folder.txt"));  // not a file: not even the page is checked
  EXPECT_EQ(log_, std::vector<std::string>{FileLine("folder.txt")});
  // Neither refused run leaves anything in the destination folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("dst")));
}

// The destination is filled with "earlier" before each row, to show that a raised error never
// touches an existing output.
TEST_F(Recoder, ErrorsAndWhatTheLogHoldsWhenTheyAreRaised) {
  const struct Case {
    const char* name;
    Direction direction;
    unsigned unicodeCp;
    unsigned legacyCp;
    std::string source;
    std::string error;  // the place follows the message of invalid text
    // clang-format off
  } cases[] = {
      {"invalid UTF-8, from Unicode", From, 65001, 1252, "ok\xC0\xAF", kNoMapping + " (byte offset 2, line 1, column 3)"},
      {"invalid UTF-8 on a later line", From, 65001, 1252, "a\r\n\xC3\xA9\nb\xE2\x82",
       kNoMapping + " (byte offset 7, line 3, column 2)"},
      {"invalid UTF-8 after a mark, from Unicode", From, 65001, 1252, "\xEF\xBB\xBF\xED\xA0\x80",
       kNoMapping + " (byte offset 3, line 1, column 1)"},
      {"invalid UTF-8 after a mark, to Unicode", To, 65001, 1252, "\xEF\xBB\xBF" "a\xE2\x82",
       kNoMapping + " (byte offset 4, line 1, column 2)"},
      {"invalid UTF-8 after a mark, other form selected", To, 1200, 1252, "\xEF\xBB\xBF\xFF",
       kNoMapping + " (byte offset 3, line 1, column 1)"},
      {"invalid UTF-8 as legacy page", To, 1200, 65001, "\xC0", kNoMapping + " (byte offset 0, line 1, column 1)"},
      {"one byte left of UTF-16LE", From, 1200, 1252, "A", kNoMapping + " (byte offset 0, line 1, column 1)"},
      {"one byte left after a UTF-16LE mark", To, 65001, 1252, "\xFF\xFE" "A",
       kNoMapping + " (byte offset 2, line 1, column 1)"},
      {"one byte of UTF-16BE", From, 1201, 1252, std::string("\0", 1), kNoMapping + " (byte offset 0, line 1, column 1)"},
      {"a lone shift sequence gives no character", To, 65001, 50220, "\x1B$B",
       kNoMapping + " (byte offset 0, line 1, column 1)"},
      {"unknown code page", To, 65001, 1234, "a", "Invalid code page"},
      {"unknown code page, from Unicode", From, 65001, 1234, "a", "Invalid code page"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("src/in.txt", c.source);
    dir_.write("dst/in.txt", "earlier");
    // ErrorOf gives the message of the raised error, so Run's result is ignored. The byte offset
    // counts from the start of the file, mark included, while the column counts from the start of
    // the line after the mark: in "mark, a, cut sequence" the offset is 3 + 1 = 4, the column 2.
    EXPECT_EQ(ErrorOf([&] { Run(c.direction, c.unicodeCp, c.legacyCp, true); }), c.error);
    ASSERT_GE(log_.size(), 1u);
    EXPECT_EQ(log_[0], FileLine());
    // "from Unicode" names its target first, and then says that nothing was written; "to
    // Unicode" never claims a conversion of invalid text.
    if (c.direction == From && c.error != "Invalid code page")
      EXPECT_EQ(log_, (std::vector<std::string>{FileLine(), "      Converted to 1252  (ANSI - Latin I)!",
                                                "      Failed - nothing written."}));
    else
      EXPECT_EQ(log_.size(), 1u);
    // Nothing was written over the earlier output, whichever direction failed.
    EXPECT_EQ(dir_.read("dst/in.txt"), "earlier");
  }
  // src/in.txt still holds the single byte "a" from the last row; read as UTF-16LE it leaves one
  // byte with no unit, so it fails at offset 0 after the target line was logged.
  EXPECT_EQ(ErrorOf([&] { Run(From, 1200, 1252, true); }), kNoMapping + " (byte offset 0, line 1, column 1)");
  EXPECT_EQ(log_.at(1), "      Converted to 1252  (ANSI - Latin I)!");
}

// The open call is replaced, so that the message of the raised error carries the system's errno
// text.
TEST_F(Recoder, FileErrorsCarryTheSystemText) {
  dir_.write("src/in.txt", "text");
  {
    fs::FileSystemCallsGuard guard;
    fs::FileSystem().open = [](const char* path, int flags, mode_t mode) {
      // Only read-only opens fail, so creating the output would still go through the real call.
      if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EACCES;
        return -1;
      }
      return fs::RealFileSystemCalls().open(path, flags, mode);
    };
    // To Unicode fails on opening the source, before any outcome line.
    EXPECT_EQ(RaisedBy([&] { Run(To, 65001, 1252, true); }),
              Raised(util::msg::kCannotOpenFile, dir_.file("src/in.txt"), EACCES));
    EXPECT_EQ(log_, std::vector<std::string>{FileLine()});
    // From Unicode logs its target first, so the same failure adds the outcome line and then
    // "Failed - nothing written."
    EXPECT_EQ(RaisedBy([&] { Run(From, 65001, 1252, true); }),
              Raised(util::msg::kCannotOpenFile, dir_.file("src/in.txt"), EACCES));
    EXPECT_EQ(log_, (std::vector<std::string>{FileLine(), "      Converted to 1252  (ANSI - Latin I)!",
                                              "      Failed - nothing written."}));
  }
  // With dst gone, the source opens and reads, but creating the output fails with ENOENT, after
  // the conversion line was logged.
  std::filesystem::remove(dir_.file("dst"));
  EXPECT_EQ(RaisedBy([&] { Run(To, 65001, 1252, true); }),
            Raised(util::msg::kCannotCreateFile, dir_.file("dst/in.txt"), ENOENT));
  EXPECT_EQ(log_, (std::vector<std::string>{FileLine(), "      Converted to 65001 (UTF-8)!",
                                            "      Failed - nothing written."}));
}

// The destination folder is the source's own folder, so the output path is the source path itself.
TEST_F(Recoder, ConvertingOntoItselfReplacesTheSourceOnlyWhenComplete) {
  dir_.write("src/in.txt", "caf\xE9\n");
  ::chmod(dir_.file("src/in.txt").c_str(), 0640);
  const std::u16string srcDir = fs::FromNativePath(dir_.file("src"));
  const auto runInPlace = [&] {
    ConvertOptions options;
    options.legacyCodePage = 1252;
    return ConvertFile(Source(), srcDir, TextEncoding::Make(65001), options, [](const std::u16string&) {});
  };

  fs::FileSystemCallsGuard guard;
  // Every write fails with ENOSPC, as on a full disk.
  fs::FileSystem().write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  // The error names the source path as the file that could not be created, since the output goes
  // onto that path.
  EXPECT_EQ(RaisedBy([&] { runInPlace(); }), Raised(util::msg::kCannotCreateFile, dir_.file("src/in.txt"), ENOSPC));
  EXPECT_EQ(dir_.read("src/in.txt"), "caf\xE9\n");
  // src holds one entry only: a failed write leaves no partial file beside the source.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("src")), {}), 1);

  // Real calls again, for the run that has to succeed.
  fs::FileSystem() = fs::RealFileSystemCalls();
  EXPECT_TRUE(runInPlace());
  EXPECT_EQ(dir_.read("src/in.txt"),
            "\xEF\xBB\xBF"
            "caf\xC3\xA9\r\n");
  struct stat st {};
  ::stat(dir_.file("src/in.txt").c_str(), &st);
  // The replaced file keeps the source's permission bits 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Recoder, NonUtf8FileNameAndLongPath) {
  // The name holds a byte that is not valid UTF-8; it has to survive the trip to UTF-16 and back
  // to the same native name.
  dir_.write("src/caf\xE9.txt", "x");
  EXPECT_TRUE(Run(To, 65001, 1252, false, "caf\xE9.txt"));
  EXPECT_EQ(dir_.read("dst/caf\xE9.txt"), "x\r\n");

  // Two 60-character folders make the path longer than 100 characters, so the file line has to be
  // elided.
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/f.txt";
  dir_.write("src/" + deep, "y");
  EXPECT_TRUE(Run(To, 65001, 1252, false, deep));
  EXPECT_EQ(dir_.read("dst/f.txt"), "y\r\n");
  ASSERT_EQ(log_.size(), 2u);
  // The elided path is at most 100 UTF-16 units after the prefix, holds "...", and keeps its end,
  // the file name, intact.
  EXPECT_LE(util::FromUtf8(log_[0]).size(), std::u16string(u"=> File: ").size() + 100);
  EXPECT_NE(log_[0].find("..."), std::string::npos);
  EXPECT_EQ(log_[0].substr(log_[0].size() - 6), "/f.txt");
}

TEST_F(Recoder, LineEndsAndSequencesSplitBetweenDecodingPiecesSurvive) {
  // Pieces of 1 MiB; each source below puts its split point at piece - 1.
  const size_t piece = size_t{1} << 20;
  // A CR LF whose CR ends the first piece, read in 1252.
  std::string source(piece - 1, 'a');
  // The CR is the last byte of the first piece and the LF the first of the next; the output must
  // hold one CR LF there, not two line ends.
  source += "\r\nb";
  dir_.write("src/in.txt", source);
  ASSERT_TRUE(Run(To, 65001, 1252, false));
  EXPECT_EQ(dir_.read("dst/in.txt"), std::string(piece - 1, 'a') + "\r\nb\r\n");

  // A UTF-8 sequence cut by the piece border, and a surrogate pair cut by it.
  source = std::string(piece - 1, 'a') + "\xE2\x82\xAC\n";
  dir_.write("src/in.txt", source);
  ASSERT_TRUE(Run(From, 65001, 1252, false));
  // The three-byte sequence starts at piece - 1, so two of its bytes fall in the next piece, and
  // it still maps to a single byte.
  EXPECT_EQ(dir_.read("dst/in.txt"), std::string(piece - 1, 'a') + "\x80\r\n");

  source = "\xFF\xFE";
  // The mark's 2 bytes plus piece/2 - 1 two-byte units fill 2 + (piece - 2) = piece bytes before
  // the surrogate pair.
  for (size_t i = 0; i < piece / 2 - 1; ++i) source += S("a\0", 2);
  source += S("\x3D\xD8\x00\xDE\r\0\n\0", 8);
  dir_.write("src/in.txt", source);
  ASSERT_TRUE(Run(To, 65001, 1252, false));
  const std::string out = dir_.read("dst/in.txt");
  // piece/2 - 1 one-byte characters, then 4 bytes for the pair and 2 for CR LF; no mark, since
  // writeBom is false.
  EXPECT_EQ(out.size(), piece / 2 - 1 + 6);
  EXPECT_EQ(Hex(out.substr(out.size() - 6)), Hex("\xF0\x9F\x98\x80\r\n"));
}

// A FIFO put where a checked file was: the recoder neither waits on it nor reads it.
TEST_F(Recoder, AFifoInTheFilesPlaceIsNotReadNorWaitedOn) {
  std::filesystem::create_directories(dir_.file("src"));
  ASSERT_EQ(mkfifo(dir_.file("src/in.txt").c_str(), 0644), 0);
  // A writer holds the FIFO open, so that a blocking open would not hang this test.
  const int writer = ::open(dir_.file("src/in.txt").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  fs::FileSystemCallsGuard guard;
  // The faked stat says the FIFO is a regular file, so only the recoder's own check after opening
  // can tell it apart.
  fs::FileSystem().stat = [](const char* path, struct stat* st) {  // "it was a file"
    const int result = fs::RealFileSystemCalls().stat(path, st);
    if (result == 0 && S_ISFIFO(st->st_mode)) st->st_mode = S_IFREG | 0644;
    return result;
  };
  // Reads would give end of file, and an empty source converts successfully; so the false result
  // and the empty dst show the recoder stopped before reading.
  fs::FileSystem().read = [](int, void*, size_t) -> ssize_t { return 0; };
  EXPECT_FALSE(Run(To, 65001, 1252, false));
  EXPECT_EQ(log_, std::vector<std::string>{FileLine()});
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("dst")));
  close(writer);
}

TEST_F(Recoder, ANewFileTakesTheSourcesPermissionBits) {
  // A known mask, restored at the end; none of the tested modes has a bit that 022 would clear.
  const mode_t mask = umask(022);
  for (const unsigned mode : {0600u, 0640u, 0755u}) {
    dir_.write("src/in.txt", "x");
    ::chmod(dir_.file("src/in.txt").c_str(), mode);
    // Removed so that each mode is checked on a newly created file, not an existing one.
    std::filesystem::remove(dir_.file("dst/in.txt"));
    ASSERT_TRUE(Run(To, 65001, 1252, false));
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file("dst/in.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
  umask(mask);
}

TEST_F(Recoder, ProgressBetweenBlocksAndACancelThatLeavesTheDestinationAlone) {
  // One MiB of plain bytes, enough for several blocks and so for progress calls between them.
  const std::string source(1 << 20, 'a');
  dir_.write("src/in.txt", source);
  dir_.write("dst/in.txt", "earlier");
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  ConvertOptions options;
  options.legacyCodePage = 1252;
  options.progress = [&calls](uint64_t done, uint64_t total) {
    calls.emplace_back(done, total);
    // Returning true lets the run go on.
    return true;
  };
  const auto run = [&] {
    return ConvertFile(Source(), Target(), TextEncoding::Make(65001), options, [](const std::u16string&) {});
  };
  ASSERT_TRUE(run());
  ASSERT_GE(calls.size(), 2u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, source.size());
    // No call reports the whole size: progress comes only between blocks, never after the last.
    EXPECT_LT(calls[i].first, source.size());  // only between blocks
    if (i > 0) {
      EXPECT_GT(calls[i].first, calls[i - 1].first);
    }
  }
  // 3 bytes of mark, the source, and the final CR LF.
  EXPECT_EQ(dir_.read("dst/in.txt").size(), 3 + source.size() + 2);

  dir_.write("dst/in.txt", "earlier");
  calls.clear();
  options.progress = [&calls](uint64_t done, uint64_t total) {
    calls.emplace_back(done, total);
    // The second call returns false, which cancels the run.
    return calls.size() < 2;
  };
  // Cancelling raises RunCancelled instead of returning false.
  EXPECT_THROW(run(), codeshift::RunCancelled);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(dir_.read("dst/in.txt"), "earlier");
  // The earlier output is kept, and no temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("dst")), {}), 1);
  // The next file starts afresh.
  options.progress = nullptr;
  dir_.write("src/in.txt", "b");
  ASSERT_TRUE(run());
  EXPECT_EQ(dir_.read("dst/in.txt"),
            "\xEF\xBB\xBF"
            "b\r\n");
}
