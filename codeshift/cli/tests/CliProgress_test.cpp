// The progress line of codeshift-cli: shown only when standard error is a terminal (here a
// pseudo-terminal), erased at the end, and off with --quiet.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Outcome {
  bool started = false;  // false: no pseudo-terminal to be had here
  int status = -1;
  std::string terminal;  // what reached the terminal (standard error)
};

// Runs the built program with standard error (and input) on a new pseudo-terminal and
// standard output into `outFile`.
Outcome OnTerminal(const std::vector<std::string>& args, const std::string& outFile) {
  Outcome outcome;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return outcome;
  outcome.started = true;
  if (pid == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(CODESHIFT_CLI_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LANGUAGE");
    execv(CODESHIFT_CLI_PATH, argv.data());
    _exit(127);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      outcome.terminal.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the child has closed its side
  }
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

class CliProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c"}) tmp.write(std::string("src/") + name + ".txt", "caf\xE9\n");
  }
  std::vector<std::string> Run(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"-c", "1252", "-y"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {tmp.file("src"), "*.txt", tmp.file("out")});
    return args;
  }
  testsupport::TempDir tmp;
};

TEST_F(CliProgressTest, OneLineOnATerminalErasedAtTheEnd) {
  const Outcome shown = OnTerminal(Run({}), tmp.file("stdout"));
  if (!shown.started) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  ASSERT_EQ(shown.status, 0) << shown.terminal;
  // Drawn in place (at least once, at the start) and taken off again: nothing is left.
  EXPECT_EQ(shown.terminal.rfind("\r0 of 3 files, 0.0 MiB, ", 0), 0u) << testing::PrintToString(shown.terminal);
  EXPECT_NE(shown.terminal.find(" left\x1B[K"), std::string::npos);
  EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - 4), "\r\x1B[K");
  EXPECT_EQ(shown.terminal.find('\n'), std::string::npos);
  const std::string log = tmp.read("stdout");
  EXPECT_EQ(log.find('\x1B'), std::string::npos) << "the log has no terminal sequences";
  EXPECT_EQ(log.substr(log.size() - 19), "3 files converted!\n");

  const Outcome quiet = OnTerminal(Run({"--quiet"}), tmp.file("stdout"));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.terminal, "");
  EXPECT_EQ(tmp.read("stdout"), "");
}

TEST_F(CliProgressTest, NothingExtraWhenStandardErrorIsNoTerminal) {
  std::string command = std::string("'") + CODESHIFT_CLI_PATH + "'";
  for (const std::string& a : Run({})) command += " '" + a + "'";
  command += " >'" + tmp.file("stdout") + "' 2>'" + tmp.file("stderr") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(tmp.read("stderr"), "");
}

}  // namespace
