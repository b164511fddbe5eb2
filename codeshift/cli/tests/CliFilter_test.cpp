// codeshift-cli's filter form (--stdout) and --version: one file or standard input to
// standard output, errors on standard error, through the program function and the program.
#include "codeshift/cli/CliOptions.h"
#include "codeshift/cli/CliRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

using codeshift::cli::ParseArguments;
using codeshift::cli::RunCli;
using codeshift::cli::UsageError;

namespace {

TEST(CliFilterOptions, OneFileOrStandardInput) {
  const auto file = ParseArguments({"-c", "1251", "--stdout", "in.txt"});
  EXPECT_TRUE(file.ToStdout);
  EXPECT_EQ(file.InputFile, u"in.txt");
  EXPECT_EQ(file.CodePage, 1251u);
  const auto input = ParseArguments({"--stdout", "-"});
  EXPECT_TRUE(input.ToStdout);
  EXPECT_FALSE(input.InputFile);
  EXPECT_TRUE(ParseArguments({"--version"}).Version);

  const std::pair<std::vector<std::string>, std::string> errors[] = {
      {{"--stdout"}, "--stdout takes one FILE (or - for standard input), got 0 operand(s)"},
      {{"--stdout", "a", "b", "c"}, "--stdout takes one FILE (or - for standard input), got 3 operand(s)"},
      {{"--stdout", "--check", "a"}, "--check cannot be used with --stdout"},
      {{"--stdout", ""}, "FILE is empty"},
      {{"--stdout=1", "a"}, "option '--stdout' takes no value"},
  };
  for (const auto& [args, message] : errors) {
    try {
      ParseArguments(args);
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(args);
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// Standard input from a pipe the test fills.
class PipeConsole : public codeshift::cli::Console {
 public:
  int fd = -1;
  bool IsInteractive() override { return false; }
  std::optional<std::string> ReadLine() override { return std::nullopt; }
  int InputDescriptor() override { return fd; }
};

class CliFilterTest : public ::testing::Test {
 protected:
  // The text goes through a scratch folder in $TMPDIR: one of the test's own, to see it go.
  void SetUp() override {
    std::filesystem::create_directory(tmp.file("scratch"));
    if (const char* saved = std::getenv("TMPDIR")) savedTmpDir = saved;
    setenv("TMPDIR", tmp.file("scratch").c_str(), 1);
  }
  void TearDown() override {
    if (savedTmpDir)
      setenv("TMPDIR", savedTmpDir->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  bool ScratchIsEmpty() const { return std::filesystem::is_empty(tmp.file("scratch")); }
  int Run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return RunCli(args, out, err, console);
  }
  // The run with `input` on standard input (written from another thread: it may exceed a pipe's buffer).
  int RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      for (size_t done = 0; done < input.size();) {
        const ssize_t n = write(fds[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fds[1]);
    });
    console.fd = fds[0];
    const int status = Run(args);
    writer.join();
    close(fds[0]);
    return status;
  }
  testsupport::TempDir tmp;
  std::optional<std::string> savedTmpDir;
  std::ostringstream out, err;
  PipeConsole console;
};

TEST_F(CliFilterTest, ConvertsAFileOrStandardInputToStandardOutputOnly) {
  tmp.write("in.txt", "caf\xE9\nna\xEFve");
  EXPECT_EQ(Run({"-c", "1252", "--no-bom", "--stdout", tmp.file("in.txt")}), 0);
  EXPECT_EQ(out.str(), "caf\xC3\xA9\r\nna\xC3\xAFve\r\n");
  EXPECT_EQ(err.str(), "");

  // Larger than a block, so that the reading and the copy go round more than once; the
  // non-ASCII text comes late, so the first plan (ASCII) is overturned.
  const std::string input = std::string(300000, 'a') + "\n\xE9\n";
  EXPECT_EQ(RunWithInput({"-c", "1252", "-f", "utf-16le", "--stdout", "-"}, input), 0);
  std::string expected = "\xFF\xFE";
  for (const char c : std::string(300000, 'a') + "\r\n\xE9\r\n")
    expected += c == '\xE9' ? std::string("\xE9\0", 2) : std::string{c, '\0'};
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(err.str(), "");

  EXPECT_EQ(RunWithInput({"-c", "1252", "--from-unicode", "--stdout", "-"}, "caf\xC3\xA9 \xE2\x82\xAC \xE2\x86\x92\n"),
            0);
  EXPECT_EQ(out.str(), "caf\xE9 \x80 ?\r\n");
  EXPECT_EQ(err.str(),
            "codeshift-cli: -: 1 characters had no equivalent in 1252  (ANSI - Latin I) and were replaced "
            "(first: U+2192 at line 1, column 8)\n");
  EXPECT_TRUE(ScratchIsEmpty());
}

TEST_F(CliFilterTest, LineEndModes) {
  const std::pair<const char*, std::string> cases[] = {
      {"crlf", "a\r\nb\r\nc\r\n"}, {"lf", "a\nb\nc\n"}, {"keep", "a\rb\r\nc"}};
  for (const auto& [mode, expected] : cases) {
    EXPECT_EQ(RunWithInput({"-c", "1252", "--no-bom", "--line-ends", mode, "--stdout", "-"}, "a\rb\r\nc"), 0);
    EXPECT_EQ(out.str(), expected) << mode;
  }
}

// A file above the size from which one file is cut into pieces for several threads: the
// filter form and a run of that one file give the bytes of one thread with any --jobs.
TEST_F(CliFilterTest, ALargeFileGivesTheSameBytesWithAnyJobs) {
  std::string text, expected;
  for (int i = 0; text.size() < (5u << 20); ++i) {
    text +=
        "Gr\xF6\xDF"
        "e " +
        std::to_string(i) +
        (i % 7 == 0   ? "\r\n"
         : i % 5 == 0 ? "\r"
                      : "\n");
    expected +=
        "Gr\xC3\xB6\xC3\x9F"
        "e " +
        std::to_string(i) + "\r\n";
  }
  tmp.write("src/big.txt", text);
  for (const char* jobs : {"1", "4"}) {
    EXPECT_EQ(Run({"-j", jobs, "-c", "1252", "--no-bom", "--stdout", tmp.file("src/big.txt")}), 0) << jobs;
    EXPECT_TRUE(out.str() == expected) << "--stdout, -j " << jobs;
    const std::string dest = tmp.file(std::string("out") + jobs);
    EXPECT_EQ(Run({"-j", jobs, "-y", "-q", "-c", "1252", "--no-bom", tmp.file("src"), "*.txt", dest}), 0) << err.str();
    EXPECT_TRUE(tmp.read(std::string("out") + jobs + "/big.txt") == expected) << "run, -j " << jobs;
  }
}

TEST_F(CliFilterTest, ErrorsGiveNoOutput) {
  tmp.write("bad.txt", std::string(200000, 'x') + "\xFF\n");
  tmp.write("image.txt", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  std::filesystem::create_directory(tmp.file("dir"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--from-unicode", "-c", "1252", "--stdout", tmp.file("bad.txt")},
       "codeshift-cli: " + tmp.file("bad.txt") +
           ": No mapping for the Unicode character exists in the target multi-byte code page"
           " (byte offset 200000, line 1, column 200001)\n"},
      {{"-c", "1252", "--stdout", tmp.file("image.txt")},
       "codeshift-cli: " + tmp.file("image.txt") + ": Not a text file - skipped!\n"},
      {{"-c", "1252", "--stdout", tmp.file("gone.txt")},
       "codeshift-cli: " + tmp.file("gone.txt") + ": No such file or directory\n"},
      {{"-c", "1252", "--stdout", tmp.file("dir")}, "codeshift-cli: " + tmp.file("dir") + ": Not a regular file\n"},
      {{"--from-unicode", "--strict", "-c", "1252", "--stdout", tmp.file("image.txt")},
       "codeshift-cli: " + tmp.file("image.txt") +
           ": No mapping for the Unicode character exists in the target multi-byte code page"
           " (byte offset 0, line 1, column 1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Run(c.args), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), c.err);
    EXPECT_TRUE(ScratchIsEmpty());
  }
}

// The files in `folder` that process `pid` has open, as /proc names them.
std::vector<std::string> OpenFilesIn(pid_t pid, const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind(folder + "/", 0) == 0) found.push_back(target);
  }
  return found;
}

// The text on its way has no name in $TMPDIR while the program holds it (standard input
// being read, the converted text being written out), so a process killed meanwhile leaves
// nothing there.
TEST_F(CliFilterTest, NothingIsLeftInTheTemporaryFolderWhenKilled) {
  const std::string scratch = tmp.file("scratch");
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl(CODESHIFT_CLI_PATH, "codeshift-cli", "-c", "1252", "--stdout", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  const auto held = [&](size_t files) {
    std::vector<std::string> open;
    for (int i = 0; i < 500 && open.size() < files; ++i) {
      usleep(10000);
      open = OpenFilesIn(pid, scratch);
    }
    return open;
  };
  const std::string block(256 << 10, 'x');
  ASSERT_EQ(write(in[1], block.data(), block.size()), static_cast<ssize_t>(block.size()));
  // Reading standard input, which stays open.
  std::vector<std::string> open = held(1);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_TRUE(open[0].ends_with(" (deleted)")) << open[0];
  EXPECT_TRUE(ScratchIsEmpty());
  // Writing the text out to a reader that takes none of it.
  close(in[1]);
  pollfd text{out[0], POLLIN, 0};
  ASSERT_EQ(poll(&text, 1, 10000), 1);
  open = held(2);
  ASSERT_GE(open.size(), 2u);  // standard input's copy and the converted text
  for (const std::string& file : open) EXPECT_TRUE(file.ends_with(" (deleted)")) << file;
  EXPECT_TRUE(ScratchIsEmpty());

  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  close(out[0]);
  EXPECT_TRUE(ScratchIsEmpty());
}

// The built program in a pipe whose reader goes away: a clean error and status, no signal.
TEST_F(CliFilterTest, AClosedPipeIsAWriteError) {
  tmp.write("big.txt", std::string(4 << 20, 'a'));
  const std::string command = "( '" + std::string(CODESHIFT_CLI_PATH) + "' -c 1252 --stdout - <'" +
                              tmp.file("big.txt") + "' 2>'" + tmp.file("stderr") + "'; echo $? >'" +
                              tmp.file("status") + "' ) | head -c 1 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(tmp.read("status"), "1\n");
  EXPECT_EQ(tmp.read("stderr"), "codeshift-cli: error writing to standard output: Broken pipe\n");

  const std::string version = "'" + std::string(CODESHIFT_CLI_PATH) + "' --version >'" + tmp.file("stdout") + "'";
  ASSERT_EQ(std::system(version.c_str()), 0);
  EXPECT_EQ(tmp.read("stdout").rfind("codeshift-cli 1.", 0), 0u) << tmp.read("stdout");
}

}  // namespace
