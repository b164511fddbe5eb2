// codeshift-cli: option parsing, what it prints where, its questions and its exit statuses,
// through the program function and through the built executable.
#include "codeshift/cli/CliOptions.h"
#include "codeshift/cli/CliOutput.h"
#include "codeshift/cli/CliRun.h"
#include "fs/FileSystemCalls.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

using codeshift::cli::CliOptions;
using codeshift::cli::ParseArguments;
using codeshift::cli::RunCli;
using codeshift::cli::UsageError;

namespace {

// Each case pairs a command line with checks on the parsed options. A case checks only the fields
// it is about; the first case pins the defaults that the others leave alone.
TEST(CliOptions, ValidCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const CliOptions&)> check;
  };
  const Case cases[] = {
      {{"src", "*.txt", "out"},
       [](const CliOptions& o) {
         EXPECT_EQ(o.LineEnds, text::LineEndMode::CrLf);
         EXPECT_FALSE(o.TrashReplaced || o.SkipExisting || o.Quiet);
         EXPECT_FALSE(o.Jobs);  // one per processor
         EXPECT_FALSE(o.CodePage);
         // Direction 0 is to Unicode: a later --to-unicode after --from-unicode gives 0 again.
         // Format 0 is the first of the three format names.
         EXPECT_EQ(o.DirectionIndex, 0);
         EXPECT_EQ(o.FormatIndex, 0);
         EXPECT_FALSE(o.Subdirectories);
         // A byte order mark is written unless --no-bom is the last of --bom and --no-bom.
         EXPECT_TRUE(o.WriteBom);
         EXPECT_FALSE(o.AssumeYes);
         // Operands are held as UTF-16 strings, compared here against u"" literals.
         EXPECT_EQ(o.SourceDir, u"src");
         EXPECT_EQ(o.Patterns, u"*.txt");
         EXPECT_EQ(o.DestDir, u"out");
       }},
      {{"-c", "437", "--from-unicode", "-f", "utf-16le", "-r", "--no-bom", "-y", "a", "b", "c"},
       [](const CliOptions& o) {
         // Short options take their values as the following word. utf-16le is format 1, and -r,
         // --no-bom and -y each set their flag.
         EXPECT_EQ(o.CodePage, 437u);
         EXPECT_EQ(o.DirectionIndex, 1);
         EXPECT_EQ(o.FormatIndex, 1);
         EXPECT_TRUE(o.Subdirectories);
         EXPECT_FALSE(o.WriteBom);
         EXPECT_TRUE(o.AssumeYes);
       }},
      {{"--code-page=1251", "--format=UTF-16BE", "--subdirs", "--yes", "--no-bom", "--bom", "--from-unicode",
        "--to-unicode", "a", "b", "c"},
       [](const CliOptions& o) {
         // Long options take values after '='. The format name is matched without regard to case
         // (UTF-16BE is index 2), and of --to-unicode and --from-unicode the last one wins.
         EXPECT_EQ(o.CodePage, 1251u);
         EXPECT_EQ(o.FormatIndex, 2);
         EXPECT_TRUE(o.WriteBom);  // the last of --bom / --no-bom wins
         EXPECT_EQ(o.DirectionIndex, 0);
       }},
      {{"-ryc1250", "a", "b", "c"},
       [](const CliOptions& o) {
         // -ryc1250 bundles two flags with a value-taking letter, whose value is the rest of the
         // word.
         EXPECT_TRUE(o.Subdirectories);
         EXPECT_TRUE(o.AssumeYes);
         EXPECT_EQ(o.CodePage, 1250u);
       }},
      {{"--", "-odd dir", "*.txt", "-"},
       [](const CliOptions& o) {
         // After -- every word is an operand, even one that starts with a dash, and a lone - is
         // just a folder name.
         EXPECT_EQ(o.SourceDir, u"-odd dir");
         EXPECT_EQ(o.DestDir, u"-");
       }},
      {{"caf\xE9", "*.txt", "out"},  // a name that is not UTF-8 keeps its bytes
       [](const CliOptions& o) { EXPECT_EQ(o.SourceDir, u"caf\xDCE9"); }},
      {{"-c", "auto", "--fallback", "1252", "--bom-only", "--strict", "--check", "--keep-going", "a", "b", "c"},
       [](const CliOptions& o) {
         // '-c auto' is stored as code page 0. --fallback is the page used when detection finds
         // none, as MixedTreeTest shows.
         EXPECT_EQ(o.CodePage, 0u);
         EXPECT_EQ(o.Fallback, 1252u);
         EXPECT_TRUE(o.BomOnly && o.Strict && o.Check && o.KeepGoing);
       }},
      {{"-nkcauto", "a", "b", "c"},
       [](const CliOptions& o) {
         // -n is --check and -k is --keep-going, and the value 'auto' can follow -c inside the
         // same word.
         EXPECT_TRUE(o.Check && o.KeepGoing);
         EXPECT_EQ(o.CodePage, 0u);
       }},
      {{"--line-ends", "keep", "--trash-replaced", "--skip-existing", "-q", "a", "b", "c"},
       [](const CliOptions& o) {
         // Keep leaves each line end as found; the long forms of -q, --trash-replaced and
         // --skip-existing set their flags.
         EXPECT_EQ(o.LineEnds, text::LineEndMode::Keep);
         EXPECT_TRUE(o.TrashReplaced && o.SkipExisting && o.Quiet);
       }},
      {{"--line-ends=lf", "-kq", "a", "b", "c"},
       [](const CliOptions& o) {
         // A line-ends value given with '=', and bundled -kq.
         EXPECT_EQ(o.LineEnds, text::LineEndMode::Lf);
         EXPECT_TRUE(o.KeepGoing && o.Quiet);
       }},
      {{"-j", "3", "a", "b", "c"}, [](const CliOptions& o) { EXPECT_EQ(o.Jobs, 3u); }},
      {{"--jobs=1", "a", "b", "c"}, [](const CliOptions& o) { EXPECT_EQ(o.Jobs, 1u); }},
      {{"-rj16", "a", "b", "c"},
       [](const CliOptions& o) {
         // -rj16: the jobs value is joined to its letter after another flag.
         EXPECT_TRUE(o.Subdirectories);
         EXPECT_EQ(o.Jobs, 16u);
       }},
      {{"--help"}, [](const CliOptions& o) { EXPECT_TRUE(o.Help); }},
      {{"--list-code-pages"}, [](const CliOptions& o) { EXPECT_TRUE(o.ListCodePages); }},
  };
  // The trace names the command line, because the checks themselves do not print it.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    c.check(ParseArguments(c.args));
  }
}

// Each bad command line must throw UsageError with exactly this text. A command line that parses
// is reported as accepted.
TEST(CliOptions, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Exactly three operands are needed, and each must be non-empty; PATTERNS made only of ';' holds
  // no pattern. A trailing -c or --jobs with nothing after it needs a value. '-c auto' requires
  // --to-unicode, --fallback requires '-c auto' and accepts only a number, and jobs must be 1 or
  // more.
  const Case cases[] = {
      {{}, "expected SOURCE_DIR PATTERNS DEST_DIR, got 0 operand(s)"},
      {{"a", "b"}, "expected SOURCE_DIR PATTERNS DEST_DIR, got 2 operand(s)"},
      {{"a", "b", "c", "d"}, "expected SOURCE_DIR PATTERNS DEST_DIR, got 4 operand(s)"},
      {{"a", "", "c"}, "PATTERNS is empty"},
      {{"", "*.txt", "c"}, "SOURCE_DIR is empty"},  // not the current folder
      {{"a", "*.txt", ""}, "DEST_DIR is empty"},
      {{"a", ";;;", "c"}, "PATTERNS holds no pattern"},
      {{"--list-code-pages", "a"}, "--list-code-pages takes no operands"},
      {{"-c", "12x", "a", "b", "c"}, "invalid code page number '12x'"},
      {{"-c", "-5", "a", "b", "c"}, "invalid code page number '-5'"},
      {{"a", "b", "c", "-c"}, "option '-c' needs a value"},
      {{"--format", "utf-32", "a", "b", "c"}, "invalid format 'utf-32' (utf-8, utf-16le or utf-16be)"},
      {{"--bom=1", "a", "b", "c"}, "option '--bom' takes no value"},
      {{"--recursive", "a", "b", "c"}, "unknown option '--recursive'"},
      {{"-x", "a", "b", "c"}, "unknown option '-x'"},
      {{"-c", "auto", "--from-unicode", "a", "b", "c"}, "'-c auto' needs --to-unicode"},
      {{"--fallback", "1252", "a", "b", "c"}, "--fallback needs '-c auto'"},
      {{"--fallback=auto", "-c", "auto", "a", "b", "c"}, "invalid code page number 'auto'"},
      {{"--check=1", "a", "b", "c"}, "option '--check' takes no value"},
      {{"--line-ends", "cr", "a", "b", "c"}, "invalid line ends 'cr' (crlf, lf or keep)"},
      {{"-j", "0", "a", "b", "c"}, "invalid number of jobs '0' (1 or more)"},
      {{"--jobs=two", "a", "b", "c"}, "invalid number of jobs 'two' (1 or more)"},
      {{"-j", "-2", "a", "b", "c"}, "invalid number of jobs '-2' (1 or more)"},
      {{"a", "b", "c", "--jobs"}, "option '--jobs' needs a value"},
  };
  // ParseArguments is called only for its exception; a normal return counts as a failure.
  for (const Case& c : cases) {
    try {
      ParseArguments(c.args);
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.args);
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Answers questions from a list, as if typed at a terminal.
class ScriptedConsole : public codeshift::cli::Console {
 public:
  // interactive decides whether the run may ask about a missing destination. answers are handed
  // out front to back.
  bool interactive = false;
  std::deque<std::string> answers;
  bool IsInteractive() override { return interactive; }
  // An empty list reads as end of input, as a failed std::getline does for the terminal console.
  std::optional<std::string> ReadLine() override {
    if (answers.empty()) return std::nullopt;
    std::string a = answers.front();
    answers.pop_front();
    return a;
  }
};

class CliRunTest : public ::testing::Test {
 protected:
  // a.txt at the top and b.txt in sub each hold a byte above 0x7F. -r is needed to reach both, and
  // each becomes longer in UTF-8.
  void SetUp() override {
    tmp.write("src/a.txt", "caf\xE9\n");
    tmp.write("src/sub/b.txt", "na\xEFve\n");
  }
  // Both streams are cleared, so each run's output is checked on its own. The console keeps its
  // queued answers across runs.
  int Run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return RunCli(args, out, err, console);
  }
  testsupport::TempDir tmp;
  std::ostringstream out, err;
  ScriptedConsole console;
};

TEST_F(CliRunTest, ConvertsAndPrintsTheLogAndFinalStatus) {
  // -y answers the destination question, -r reaches sub/b.txt, and --no-bom keeps the output bytes
  // exactly as compared below.
  ASSERT_EQ(Run({"-c", "1252", "-r", "--no-bom", "-y", tmp.file("src"), "*.txt", tmp.file("out")}), 0);
  const std::string log = out.str();
  EXPECT_EQ(log.rfind("Convert from: ", 0), 0u) << log;
  EXPECT_NE(log.find("=> File: " + tmp.file("src/sub/b.txt") + "\n"), std::string::npos) << log;
  // 19 is the length of "2 files converted!\n": 1 + 1 + 5 + 1 + 10 + 1.
  EXPECT_EQ(log.substr(log.size() - 19), "2 files converted!\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(tmp.read("out/a.txt"), "caf\xC3\xA9\r\n");
  EXPECT_EQ(tmp.read("out/sub/b.txt"), "na\xC3\xAFve\r\n");

  // Converting back to 1252 into a folder that does not exist: with no -y and a console that is
  // not interactive, the run refuses.
  ASSERT_EQ(Run({"-c", "1252", "--from-unicode", "-f", "utf-8", tmp.file("out"), "a.txt", tmp.file("back")}), 1)
      << "missing destination, no terminal, no --yes";
  // With -y the round trip gives back the original byte. The line end stays CR LF, since the
  // default mode writes CRLF.
  ASSERT_EQ(Run({"-c", "1252", "--from-unicode", "-y", tmp.file("out"), "a.txt", tmp.file("back")}), 0);
  EXPECT_EQ(tmp.read("back/a.txt"), "caf\xE9\r\n");
}

TEST_F(CliRunTest, MissingDestinationQuestion) {
  // Only a.txt, into a folder that does not exist, without -y.
  const std::vector<std::string> args = {"-c", "1252", tmp.file("src"), "a.txt", tmp.file("new")};
  // No terminal and no --yes: No, with a message.
  EXPECT_EQ(Run(args), 1);
  EXPECT_NE(err.str().find("does not exist; not created without a terminal to ask (use --yes)"), std::string::npos)
      << err.str();
  EXPECT_FALSE(tmp.exists("new"));

  // With a terminal, the question goes to standard error and 'n' refuses. The exact prompt is
  // checked, with [Y/n] marking Yes as the default.
  console.interactive = true;
  console.answers = {"n"};
  EXPECT_EQ(Run(args), 1);
  EXPECT_EQ(err.str(), "Destination directory: \n " + tmp.file("new") + " \ndoes not exist - Create? [Y/n] ");
  EXPECT_FALSE(tmp.exists("new"));

  console.answers = {""};  // Enter takes the default, Yes
  EXPECT_EQ(Run(args), 0);
  EXPECT_TRUE(tmp.exists("new/a.txt"));

  // A mask that matches nothing is told first, and nothing is asked or made, --yes or not;
  // as any run without files, it completes.
  for (const bool yes : {false, true}) {
    // One answer is queued, so a question, if asked, would take it. A size still at 1 afterwards
    // shows no question was asked.
    console.answers = {"y"};
    // *.doc matches nothing in src, even with -r.
    std::vector<std::string> none = {"-c", "1252", "-r", tmp.file("src"), "*.doc", tmp.file("empty")};
    if (yes) none.insert(none.begin(), "--yes");
    EXPECT_EQ(Run(none), 0) << yes;
    // The no-match line is the whole log, and the status is 0.
    EXPECT_EQ(out.str(), "No matching files found!\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(console.answers.size(), 1u) << "asked";
    EXPECT_FALSE(tmp.exists("empty"));
  }
}

// Each case gives the status, the whole of standard error, and whether the summary line appears.
// Status 2, with the help hint, is for arguments refused once parsed (an unknown code page, a
// pattern with a folder part). Status 1 is for failures before or during the run.
TEST_F(CliRunTest, ErrorsAndTheirExitStatuses) {
  // A UTF-8 byte order mark followed by 0xFF, so the invalid byte is at offset 3, right after the
  // three-byte mark.
  tmp.write("src/bad.txt", "\xEF\xBB\xBF\xFF\n");
  // A link to a path that does not exist. Opening it fails with "No such file or directory", yet
  // the run goes on to its summary, unlike bad.txt, whose invalid content ends the run.
  ASSERT_EQ(symlink(tmp.file("gone").c_str(), tmp.file("src/dangling.txt").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    // Whether the run reached its closing "converted!" line.
    bool finalStatus;
  };
  const Case cases[] = {
      {{"-c", "99999", tmp.file("src"), "*.txt", tmp.file("out")},
       2,
       "codeshift-cli: code page 99999 is not in the catalogue (see --list-code-pages)\n"
       "Try 'codeshift-cli --help'.\n",
       false},
      {{"-y", tmp.file("src"), "*.txt;sub/*.txt", tmp.file("out")},
       2,
       "codeshift-cli: Invalid file pattern \"sub/*.txt\": patterns are file names or masks "
       "without a directory part (\"/\")\nTry 'codeshift-cli --help'.\n",
       false},
      {{"-y", tmp.file("src"), "bad.txt", tmp.file("out")},
       1,
       "codeshift-cli: " + tmp.file("src/bad.txt") +
           ": No mapping for the Unicode character exists in the target multi-byte code page"
           " (byte offset 3, line 1, column 1)\n",
       false},
      {{"-y", tmp.file("src"), "dangling.txt;a.txt", tmp.file("out")},
       1,
       "Error converting:\n" + tmp.file("src/dangling.txt") + "\nNo such file or directory\n",
       true},
      {{"-y", tmp.file("src"), "*.txt", tmp.file("src/a.txt/y")},
       1,
       "Cannot create directory " + tmp.file("src/a.txt/y") + ": Not a directory\n",
       false},
      // A file in the destination's place is no folder to be made.
      {{tmp.file("src"), "*.txt", tmp.file("src/a.txt")},
       1,
       "codeshift-cli: Cannot open directory \"" + tmp.file("src/a.txt") + "\". Not a directory\n",
       false},
      // A source root that cannot be read ends the run before the destination is made.
      {{"-y", tmp.file("src/a.txt/x"), "*.txt", tmp.file("made")},
       1,
       "codeshift-cli: Cannot open directory \"" + tmp.file("src/a.txt/x") + "\". Not a directory\n",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(out.str().find("converted!\n") != std::string::npos, c.finalStatus) << out.str();
  }
  // The last case fails on the source before any folder is made, so "made" must not exist.
  EXPECT_FALSE(tmp.exists("made"));
}

TEST(CliOutput, ControlCharactersAreEscaped) {
  struct Case {
    std::u16string text;
    std::string shown;
  };
  const Case cases[] = {
      {u"a\nb\rc\td", "a\\nb\\rc\\td"},
      {u"\x1B[31mred\x07\x7F", "\\x1B[31mred\\x07\\x7F"},
      {u"\u009B2J\u0085", "\\u009B2J\\u0085"},                    // C1 controls as characters
      {u"raw\xDC9B\xDCE9", "raw\\x9B\xE9"},                       // bytes of a name that is not UTF-8
      {u"caf\u00E9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // printable text stays
  };
  for (const Case& c : cases) EXPECT_EQ(codeshift::cli::ForTerminal(c.text), c.shown);
  // A window message keeps its CR LF breaks as line ends; a lone LF is still escaped.
  EXPECT_EQ(codeshift::cli::ForTerminal(u"Error converting:\r\na\nb", true), "Error converting:\na\\nb");
}

// For each mode, a non-blocking pipe lets the test read what has reached the descriptor so far
// without waiting. Line mode has written through the first newline before any flush; block mode
// has written nothing.
TEST(CliOutput, WritesInBlocksOrLineByLine) {
  for (const bool eachLine : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    std::string seen;
    {
      codeshift::cli::FdOutputBuffer buffer(fds[1], eachLine);
      std::ostream out(&buffer);
      out << "first line" << '\n' << "second";  // as the log writes its lines
      char bytes[64];
      // With O_NONBLOCK this read returns -1 at once when nothing is there yet, which leaves seen
      // empty.
      const ssize_t n = read(fds[0], bytes, sizeof bytes);
      if (n > 0) seen.assign(bytes, static_cast<size_t>(n));
      EXPECT_TRUE(out.flush());
      EXPECT_EQ(buffer.error(), 0);
    }
    // The buffer is destroyed by now, and the remaining bytes went out with the flush.
    EXPECT_EQ(seen, eachLine ? "first line\n" : "") << eachLine;
    char rest[64];
    const ssize_t n = read(fds[0], rest, sizeof rest);
    EXPECT_EQ(std::string(rest, static_cast<size_t>(std::max<ssize_t>(n, 0))),
              eachLine ? "second" : "first line\nsecond");
    close(fds[0]);
    close(fds[1]);
  }
  // A failed write is remembered and fails the stream.
  const int full = open("/dev/full", O_WRONLY);
  // /dev/full opens, but every write to it fails with ENOSPC, so the flush is the first write and
  // it fails.
  ASSERT_GE(full, 0);
  codeshift::cli::FdOutputBuffer buffer(full, false);
  std::ostream out(&buffer);
  out << "x";
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(buffer.error(), ENOSPC);
  close(full);
}

// The names hold a newline followed by a fake log line, an escape sequence ended by BEL, a C1
// control written as UTF-8, a raw C1 byte, and DEL with 0x01. Each must appear escaped inside a
// single log line.
TEST_F(CliRunTest, FileNamesCannotForgeLogLinesOrTerminalSequences) {
  const std::string forged = "x.txt\n=> File: forged.txt";
  tmp.write("names/" + forged, "a\n");
  tmp.write("names/\x1B]0;title\x07.txt", "b\n");
  tmp.write(
      "names/c1\xC2\x9B"
      "2J.txt",
      "c\n");
  tmp.write(
      "names/raw\x9B"
      "2J.txt",
      "d\n");
  tmp.write("names/z\x7F\x01.txt", "\xEF\xBB\xBF\xFF");  // marked UTF-8, invalid: ends the run
  // Status 1: the last file ends the run after the other four have converted.
  EXPECT_EQ(Run({"-c", "1252", "-y", tmp.file("names"), "*.txt", tmp.file("out")}), 1);
  const std::string log = out.str();
  // Every line is one the run wrote: a header, then a name line and a result line per file.
  std::vector<std::string> lines;
  std::istringstream stream(log);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  // One header line, two lines for each of the four converted files, and the name line of the file
  // that ended the run, which has no result line. Here the order follows the names' bytes, ESC
  // first and z last.
  ASSERT_EQ(lines.size(), 1u + 2 * 4 + 1) << log;
  for (size_t i = 1; i + 1 < lines.size(); i += 2) {
    EXPECT_EQ(lines[i].rfind("=> File: ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[i + 1].rfind("      Converted to ", 0), 0u) << lines[i + 1];
  }
  const std::string dir = tmp.file("names") + "/";
  EXPECT_EQ(lines[1], "=> File: " + dir + "\\x1B]0;title\\x07.txt");
  EXPECT_EQ(lines[3], "=> File: " + dir + "c1\\u009B2J.txt");
  EXPECT_EQ(lines[5], "=> File: " + dir + "raw\\x9B2J.txt");
  EXPECT_EQ(lines[7], "=> File: " + dir + "x.txt\\n=> File: forged.txt");
  EXPECT_EQ(lines[9], "=> File: " + dir + "z\\x7F\\x01.txt");
  // No byte below 0x20 other than newline reaches either stream.
  for (const char c : log + err.str()) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  // The error that ended the run names the file, escaped too.
  EXPECT_EQ(err.str(), "codeshift-cli: " + dir +
                           "z\\x7F\\x01.txt: No mapping for the Unicode character exists in the "
                           "target multi-byte code page (byte offset 3, line 1, column 1)\n");
  // The converted files keep their own names.
  EXPECT_TRUE(tmp.exists("out/" + forged));
  // Escaping applies only to what is shown: the destination files keep the raw bytes of their
  // names.
  EXPECT_TRUE(
      tmp.exists("out/raw\x9B"
                 "2J.txt"));
}

// A folder that cannot be read is an error on standard error as well as a log line, and its
// name there can neither forge a line nor turn the text around.
TEST_F(CliRunTest, AnUnreadableFolderIsReportedOnStandardErrorEscaped) {
  const std::string name = "sub\xE2\x80\xAE\r\nx";  // U+202E, CR, LF
  tmp.write("src/" + name + "/c.txt", "c\n");
  // Static, so the lambda below can reach it without a capture.
  static struct stat folder {};
  ASSERT_EQ(::stat(tmp.file("src/" + name).c_str(), &folder), 0);
  fs::FileSystemCallsGuard guard;
  // Opening this one folder for listing (O_DIRECTORY without O_PATH) fails with EACCES. It is
  // matched by device and inode, so any path to it is caught. Every other open, including an
  // O_PATH open of it, goes to the real call.
  fs::FileSystem().openat = [](int dir, const char* p, int flags, mode_t mode) {
    struct stat st {};
    if ((flags & O_DIRECTORY) != 0 && (flags & O_PATH) == 0 && ::fstatat(dir, p, &st, 0) == 0 &&
        st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) {
      errno = EACCES;
      return -1;
    }
    return fs::RealFileSystemCalls().openat(dir, p, flags, mode);
  };
  // The run still converts a.txt but ends with status 1. The folder's error appears on standard
  // error and also as a line of its own in the log.
  EXPECT_EQ(Run({"-c", "1252", "-r", "-y", tmp.file("src"), "*.txt", tmp.file("out")}), 1);
  const std::string line = "Cannot read folder \"" + tmp.file("src") + "/sub\\u202E\\r\\nx\". Permission denied";
  EXPECT_EQ(err.str(), "codeshift-cli: " + line + "\n");
  EXPECT_NE(out.str().find("\n" + line + "\n"), std::string::npos) << out.str();
  EXPECT_TRUE(tmp.exists("out/a.txt"));
}

// A log that cannot be written (here a pipe nobody reads) stops the run as a cancel does,
// with the reason and how far it came on standard error: on a terminal at the first line,
// in blocks at the first block that cannot go out.
TEST_F(CliRunTest, ALogThatCannotBeWrittenEndsTheRun) {
  // 500 files with 100-character names give a log far larger than one block, so block mode fails
  // before all of them are converted.
  const std::string longName(100, 'n');
  for (int i = 0; i < 500; ++i) tmp.write("many/" + longName + std::to_string(1000 + i) + ".txt", "x\n");
  void (*const saved)(int) = std::signal(SIGPIPE, SIG_IGN);  // as the program does
  for (const bool eachLine : {true, false}) {
    SCOPED_TRACE(eachLine);
    const std::string source = tmp.file(eachLine ? "src" : "many");
    const std::string dest = tmp.file(eachLine ? "out" : "out-many");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The read end is closed at once, so every write to fds[1] fails with EPIPE while SIGPIPE is
    // ignored.
    close(fds[0]);
    codeshift::cli::FdOutputBuffer buffer(fds[1], eachLine);
    std::ostream log(&buffer);
    err.str("");
    EXPECT_EQ(RunCli({"-c", "1252", "-r", "-y", source, "*.txt", dest}, log, err, console), 1);
    close(fds[1]);
    const std::string message = "codeshift-cli: error writing to standard output: Broken pipe\nRun cancelled - ";
    ASSERT_EQ(err.str().rfind(message, 0), 0u) << err.str();
    // The count after "Run cancelled - " is read back. It must equal the number of files present
    // in the destination.
    const unsigned converted = static_cast<unsigned>(std::stoul(err.str().substr(message.size())));
    EXPECT_EQ(err.str(), message + std::to_string(converted) + " files converted.\n");
    const auto written = static_cast<unsigned>(
        std::distance(std::filesystem::directory_iterator(dest), std::filesystem::directory_iterator()));
    EXPECT_EQ(written, converted);
    if (eachLine)
      EXPECT_EQ(converted, 0u);  // the header line already failed
    else
      EXPECT_LT(converted, 500u);
  }
  // Puts back whatever handler SIGPIPE had before this test.
  std::signal(SIGPIPE, saved);
}

// Each catalogue entry ends with its page number in parentheses, a tab, then the number alone.
TEST_F(CliRunTest, ListsTheCatalogue) {
  ASSERT_EQ(Run({"--list-code-pages"}), 0);
  const std::string list = out.str();
  EXPECT_NE(list.find("(1252)\t1252\n"), std::string::npos);
  EXPECT_NE(list.find("(437)\t437\n"), std::string::npos);
}

// The built program: real streams, real exit statuses, standard input that is no terminal.
class CliProgramTest : public CliRunTest {
 protected:
  // Runs the built executable through the shell, with both streams going to files and /dev/null as
  // input. Returns -1 if the program was killed by a signal.
  int Program(const std::string& args) {
    const std::string command = std::string("'") + CODESHIFT_CLI_PATH + "' " + args + " >'" + tmp.file("stdout") +
                                "' 2>'" + tmp.file("stderr") + "' </dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
};

TEST_F(CliProgramTest, ExitStatusesAndStreams) {
  EXPECT_EQ(Program("--help"), 0);
  EXPECT_EQ(tmp.read("stdout").rfind("Usage: codeshift-cli [options] SOURCE_DIR PATTERNS DEST_DIR", 0), 0u);

  // A usage error is status 2, with nothing on standard output.
  EXPECT_EQ(Program("--format utf-7 a b c"), 2);
  EXPECT_EQ(tmp.read("stdout"), "");
  EXPECT_NE(tmp.read("stderr").find("invalid format 'utf-7'"), std::string::npos);

  const std::string run = "-c 1252 -r '" + tmp.file("src") + "' '*.txt' '" + tmp.file("out") + "'";
  EXPECT_EQ(Program(run), 1);  // no terminal to ask, no --yes
  EXPECT_NE(tmp.read("stderr").find("(use --yes)"), std::string::npos);
  EXPECT_FALSE(tmp.exists("out"));

  // Standard output that cannot be written: a message and a failure, not a quiet success.
  EXPECT_EQ(std::system(("'" + std::string(CODESHIFT_CLI_PATH) + "' --list-code-pages >/dev/full 2>'" +
                         tmp.file("stderr") + "'")
                            .c_str()) >>
                8,
            1);
  // The raw status shifted right by 8 is the exit code, 1. The write failure is reported rather
  // than ending in a silent success.
  EXPECT_EQ(tmp.read("stderr"), "codeshift-cli: error writing to standard output: No space left on device\n");

  EXPECT_EQ(Program("-y " + run), 0);
  EXPECT_EQ(tmp.read("stderr"), "");
  const std::string log = tmp.read("stdout");
  EXPECT_NE(log.find("=> File: " + tmp.file("src/a.txt") + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 19), "2 files converted!\n");
  // Without --no-bom the output starts with a UTF-8 byte order mark, and line ends are CR LF.
  EXPECT_EQ(tmp.read("out/sub/b.txt"), "\xEF\xBB\xBFna\xC3\xAFve\r\n");
}

// A tree as people have it: legacy, UTF-8 and UTF-16 without mark, UTF-32, binary and
// ASCII files side by side.
class MixedTreeTest : public CliRunTest {
 protected:
  // Six kinds side by side: legacy bytes, UTF-8 without a mark, UTF-16 without a mark, UTF-32 with
  // its mark, a file starting with the PNG signature, and plain ASCII.
  void SetUp() override {
    tmp.write("src/legacy.txt",
              "Gr\xFC\xDF"
              "e \x80\n");
    tmp.write("src/utf8.txt",
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC\n");
    tmp.write("src/utf16.txt", std::string("G\0r\0\xFC\0\n\0", 8));
    tmp.write("src/utf32.txt", std::string("\xFF\xFE\0\0G\0\0\0", 8));
    tmp.write("src/image.txt", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    tmp.write("src/ascii.txt", "plain\n");
  }
  // One string to compare a whole tree: name:contents| for each of the six files, with - for a
  // file that is absent.
  std::string Tree(const std::string& root) {
    std::string all;
    for (const char* name : {"legacy", "utf8", "utf16", "utf32", "image", "ascii"})
      all += std::string(name) + ":" +
             (tmp.exists(root + "/" + name + ".txt") ? tmp.read(root + "/" + name + ".txt") : "-") + "|";
    return all;
  }
};

TEST_F(MixedTreeTest, ToUnicodeDamagesNothingAndInPlaceTwiceIsOnce) {
  const std::string expected =
      "legacy:Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC\r\n|utf8:Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC\r\n|utf16:Gr\xC3\xBC\r\n|"
      "utf32:-|image:-|ascii:plain\r\n|";
  // The UTF-32 file fails, so the status is 1, but the others still convert and the run reaches
  // its summary. The image is skipped as not text and is not written to out.
  EXPECT_EQ(Run({"-c", "1252", "--no-bom", "-y", tmp.file("src"), "*.txt", tmp.file("out")}), 1);  // UTF-32 fails
  EXPECT_EQ(Tree("out"), expected);
  EXPECT_NE(out.str().find("      Not a text file - skipped!\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("4 files converted (0 with replaced characters), 1 skipped, 1 failed."), std::string::npos)
      << out.str();
  EXPECT_EQ(err.str(), "codeshift-cli: failed: " + tmp.file("src/utf32.txt") + "\n");

  std::filesystem::remove(tmp.file("src/utf32.txt"));
  // Converting src into itself needs no -y, since the destination exists. A second run changes
  // nothing, because files already in UTF-8 are left with the same bytes.
  ASSERT_EQ(Run({"-c", "1252", "--no-bom", tmp.file("src"), "*.txt", tmp.file("src")}), 0);
  const std::string once = Tree("src");
  ASSERT_EQ(Run({"-c", "1252", "--no-bom", tmp.file("src"), "*.txt", tmp.file("src")}), 0);
  EXPECT_EQ(Tree("src"), once);
  // In place, the skipped image is untouched, and the rest are UTF-8 with CR LF.
  EXPECT_EQ(once,
            "legacy:Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC\r\n|utf8:Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC\r\n|"
            "utf16:Gr\xC3\xBC\r\n|utf32:-|image:\x89PNG\r\n\x1A\n" +
                std::string("\0\0\0\rIHDR", 8) + "|ascii:plain\r\n|");
}

TEST_F(MixedTreeTest, CheckWritesNothingAndTellsWhatARunWouldDo) {
  std::filesystem::remove(tmp.file("src/utf32.txt"));
  // --check with a missing destination: nothing is created, no question stops it, and the status
  // is 0.
  EXPECT_EQ(Run({"-n", "-c", "1252", tmp.file("src"), "*.txt", tmp.file("out/new")}), 0);
  EXPECT_FALSE(tmp.exists("out"));
  const std::string log = out.str();
  EXPECT_NE(log.find("      Would be converted from 1252  (ANSI - Latin I) to 65001 (UTF-8).\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("      Is already coded with 65001 (UTF-8) - would be copied.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Check: 4 files would be converted (0 with replaced characters), 1 skipped, 0 would fail.\n"),
            std::string::npos)
      << log;

  // From Unicode: a replacement makes the check fail, and an invalid file too, without ending it.
  tmp.write("u/euro.txt", "\xE2\x82\xAC\n");
  tmp.write("u/bad.txt", "ok\xC0\n");
  tmp.write("u/fine.txt", "caf\xC3\xA9\n");
  // Checking toward 28591: euro.txt needs a replacement, which fails a check, and bad.txt has
  // invalid UTF-8 at offset 2. Both are counted, the check still runs to the end, and nothing is
  // written, so euro.txt keeps its bytes.
  EXPECT_EQ(Run({"--check", "--from-unicode", "-c", "28591", tmp.file("u"), "*.txt", tmp.file("u")}), 1);
  EXPECT_NE(
      out.str().find("      Would fail: No mapping for the Unicode character exists in the target multi-byte code page"
                     " (byte offset 2, line 1, column 3)\n"),
      std::string::npos)
      << out.str();
  EXPECT_NE(
      out.str().find("Check: 2 files would be converted (1 with replaced characters), 0 skipped, 1 would fail.\n"),
      std::string::npos)
      << out.str();
  EXPECT_EQ(tmp.read("u/euro.txt"), "\xE2\x82\xAC\n");
}

TEST_F(MixedTreeTest, FromUnicodeStrictAndKeepGoing) {
  // 1.txt is invalid UTF-8, 2.txt has a character that 28591 lacks, and 3.txt converts cleanly.
  // out/1.txt exists beforehand to show that a failure leaves it alone.
  tmp.write("u/1.txt", "ok\xC0\n");
  tmp.write("u/2.txt", "\xE2\x82\xAC\n");
  tmp.write("u/3.txt", "caf\xC3\xA9\n");
  tmp.write("out/1.txt", "earlier");
  const std::vector<std::string> base = {"--from-unicode", "-c",    "28591",        "-y",
                                         tmp.file("u"),    "*.txt", tmp.file("out")};
  // Without --keep-going the invalid file ends the run.
  std::vector<std::string> args = base;
  // 1.txt fails, and the run ends before 3.txt is written.
  EXPECT_EQ(Run(args), 1);
  EXPECT_FALSE(tmp.exists("out/3.txt"));

  // With -k the failure is counted and the run goes on. 2.txt gets '?' in place of its character.
  args.insert(args.begin(), "-k");
  EXPECT_EQ(Run(args), 1);
  EXPECT_EQ(tmp.read("out/1.txt"), "earlier");
  EXPECT_EQ(tmp.read("out/2.txt"), "?\r\n");
  EXPECT_EQ(tmp.read("out/3.txt"), "caf\xE9\r\n");
  EXPECT_NE(out.str().find("      1 characters had no equivalent in 28591 (ISO 8859-1 Latin I) and were replaced "
                           "(first: U+20AC at line 1, column 1)\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("2 files converted (1 with replaced characters), 0 skipped, 1 failed.\n"), std::string::npos)
      << out.str();
  EXPECT_EQ(err.str(), "codeshift-cli: failed: " + tmp.file("u/1.txt") + "\n");

  std::filesystem::remove(tmp.file("out/2.txt"));
  // --strict makes a replacement a failure too: 2.txt is not written, and both files are named on
  // standard error.
  args.insert(args.begin(), "--strict");
  EXPECT_EQ(Run(args), 1);
  EXPECT_FALSE(tmp.exists("out/2.txt"));
  EXPECT_EQ(err.str(),
            "codeshift-cli: failed: " + tmp.file("u/1.txt") + "\ncodeshift-cli: failed: " + tmp.file("u/2.txt") + "\n");
}

TEST_F(MixedTreeTest, AutomaticCodePageNotFoundNeedsAFallback) {
  std::filesystem::remove(tmp.file("src/utf32.txt"));
  std::filesystem::remove(tmp.file("src/image.txt"));
  // A lone degree sign (or box piece, or letter) is too little to tell a page by.
  tmp.write("src/legacy.txt", "12 \xB0 34\n");
  // Detection finds no page for legacy.txt, so that file is left out and the status is 1. The
  // UTF-8 file still converts.
  EXPECT_EQ(Run({"-c", "auto", "-y", "--no-bom", tmp.file("src"), "*.txt", tmp.file("out")}), 1);
  EXPECT_NE(out.str().find("Convert from: Automatic (detect per file) to: "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("      Code page not found - not converted!\n"), std::string::npos);
  EXPECT_FALSE(tmp.exists("out/legacy.txt"));
  EXPECT_EQ(tmp.read("out/utf8.txt"),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xAC\r\n");
  // With --fallback, the file whose page was not found is read as 1252.
  EXPECT_EQ(Run({"-c", "auto", "--fallback", "1252", "-y", "--no-bom", tmp.file("src"), "*.txt", tmp.file("out")}), 0);
  EXPECT_EQ(tmp.read("out/legacy.txt"), "12 \xC2\xB0 34\r\n");
}

TEST_F(MixedTreeTest, AutomaticCodePageFoundPerFile) {
  std::filesystem::remove(tmp.file("src/utf32.txt"));
  std::filesystem::remove(tmp.file("src/image.txt"));
  // Each legacy text is a whole sentence, enough for detection, and each file's page is found on
  // its own.
  const std::string german =
      "Die Gr\xF6\xDF"
      "e der Datei \xFC"
      "bersteigt die erlaubte Grenze; bitte \xE4ndern Sie die Einstellungen f\xFCr gro\xDF"
      "e Dateien und versuchen Sie es erneut.\n";
  const std::string russian =
      "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 \xEE\xF2\xEA\xF0\xFB\xF2\xFC "
      "\xF4\xE0\xE9\xEB: \xED\xE5\xE4\xEE\xF1\xF2\xE0\xF2\xEE\xF7\xED\xEE \xEF\xE0\xEC\xFF\xF2\xE8.\n";
  tmp.write("src/legacy.txt", german);
  tmp.write("src/russian.txt", russian);
  EXPECT_EQ(Run({"-c", "auto", "-y", "--no-bom", tmp.file("src"), "*.txt", tmp.file("out")}), 0) << out.str();
  EXPECT_NE(out.str().find("      Code page found: ANSI - Latin I - (1252)\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("      Code page found: ANSI - Cyrillic - (1251)\n"), std::string::npos) << out.str();
  EXPECT_NE(tmp.read("out/legacy.txt")
                .find("Gr\xC3\xB6\xC3\x9F"
                      "e"),
            std::string::npos);
  EXPECT_NE(tmp.read("out/russian.txt").find("\xD0\x9F\xD1\x80\xD0\xBE"), std::string::npos);  // "Про"
}

}  // namespace
