// Line ends through a whole run: CR LF (the default), LF and "as found", on every path a
// file can take (a single-byte page through the kernels, a double-byte page through ICU,
// the generic path, a file already in the target form, UTF-16).
#include "codeshift/engine/ConversionRun.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class QuietSink : public codeshift::RunSink {
 public:
  void ClearLog() override {}
  void AddLogLine(const std::u16string&) override {}
  void SetStatus(const std::u16string&) override {}
  bool AskYesNo(const std::u16string&) override { return true; }
  void ShowError(const std::u16string&) override {}
  void ProcessEvents() override {}
};

TEST(LineEndsRun, EveryModeOnEveryPath) {
  using text::LineEndMode;
  const std::string sjis = "\x93\xFA\x96\x7B";           // "日本" in code page 932
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // the same in UTF-8
  const std::string mixed = "a\rb\nc\r\nd";              // every kind, no end at the end
  const std::string mixed16 = std::string("a\0\r\0b\0\n\0c\0\r\0\n\0d\0", 16);
  const struct {
    LineEndMode mode;
    int direction;  // 0 to Unicode, 1 from Unicode
    unsigned page;
    int format;
    std::string source;
    std::string written;
  } cases[] = {
      // A single-byte page, both ways (kernels).
      {LineEndMode::CrLf, 0, 1252, 0, "caf\xE9\n" + mixed, "caf\xC3\xA9\r\na\r\nb\r\nc\r\nd\r\n"},
      {LineEndMode::Lf, 0, 1252, 0, "caf\xE9\n" + mixed, "caf\xC3\xA9\na\nb\nc\nd\n"},
      {LineEndMode::Keep, 0, 1252, 0, "caf\xE9\n" + mixed, "caf\xC3\xA9\n" + mixed},
      {LineEndMode::Lf, 1, 1252, 0, "caf\xC3\xA9\r\n" + mixed, "caf\xE9\na\nb\nc\nd\n"},
      {LineEndMode::Keep, 1, 1252, 0, "caf\xC3\xA9\r\n" + mixed, "caf\xE9\r\n" + mixed},
      // A double-byte page: decoded by ICU, then a kernel; encoded by ICU (generic path).
      {LineEndMode::Lf, 0, 932, 0, sjis + "\r\n" + sjis, nihon + "\n" + nihon + "\n"},
      {LineEndMode::Keep, 0, 932, 0, sjis + "\r" + sjis + "\n", nihon + "\r" + nihon + "\n"},
      {LineEndMode::Lf, 1, 932, 0, nihon + "\r\n" + nihon, sjis + "\n" + sjis + "\n"},
      {LineEndMode::Keep, 1, 932, 0, nihon + "\r" + nihon, sjis + "\r" + sjis},
      // Already in the target form: copied with the mode's line ends.
      {LineEndMode::Lf, 0, 1252, 0, "\xEF\xBB\xBF" + mixed, "a\nb\nc\nd\n"},
      {LineEndMode::Keep, 0, 1252, 0, "\xEF\xBB\xBF" + mixed, mixed},
      // UTF-16 to UTF-16BE.
      {LineEndMode::Lf, 0, 1252, 2, "\xFF\xFE" + mixed16, std::string("\0a\0\n\0b\0\n\0c\0\n\0d\0\n", 16)},
      {LineEndMode::Keep, 0, 1252, 1, "\xFF\xFE" + mixed16, mixed16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testsupport::Hex(c.source) + " mode " + std::to_string(static_cast<int>(c.mode)) + " page " +
                 std::to_string(c.page));
    testsupport::TempDir tmp;
    tmp.write("src/f.txt", c.source);
    codeshift::RunSettings settings;
    settings.Patterns = u"*.txt";
    settings.SourceRoot = fs::FromNativePath(tmp.file("src"));
    settings.DestRoot = fs::FromNativePath(tmp.file("out"));
    settings.DirectionIndex = c.direction;
    settings.FormatIndex = c.format;
    settings.CodePage = codeshift::CodePageChoice{c.page, u"page"};
    settings.WriteBom = false;
    settings.LineEnds = c.mode;
    QuietSink sink;
    const codeshift::RunResult result = codeshift::RunConversion(settings, sink);
    ASSERT_EQ(result.Outcome, codeshift::RunOutcome::Completed);
    ASSERT_EQ(result.Converted, 1u);
    EXPECT_EQ(testsupport::Hex(tmp.read("out/f.txt")), testsupport::Hex(c.written));
  }
}

}  // namespace
