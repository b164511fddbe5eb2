// The standard descriptors and the open-file limit, each case in a forked child so that the
// test program's own descriptors and limits stay as they were.
#include "fs/Descriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

// Runs `child` in a forked process; its return value is the exit status.
int InChild(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST(Descriptors, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  for (const int closed : {0b111, 0b010, 0b110}) {
    SCOPED_TRACE(closed);
    EXPECT_EQ(InChild([closed] {
                struct stat null {};
                if (stat("/dev/null", &null) != 0) return 1;
                for (int fd = 0; fd <= 2; ++fd)
                  if (closed & (1 << fd)) close(fd);
                fs::KeepStandardDescriptors();
                // A file opened afterwards never takes a standard descriptor.
                const int file = open("/dev/zero", O_RDONLY);
                if (file <= 2) return 2;
                for (int fd = 0; fd <= 2; ++fd) {
                  struct stat st {};
                  if (fstat(fd, &st) != 0) return 3;
                  if ((closed & (1 << fd)) && st.st_rdev != null.st_rdev) return 4;
                }
                return 0;
              }),
              0);
  }
}

TEST(Descriptors, TheSoftLimitIsRaisedToTheHardOneAndFreeDescriptorsFollowIt) {
  EXPECT_EQ(InChild([] {
              struct rlimit limit {
                32, 64
              };
              if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
              const size_t before = fs::FreeDescriptors();
              if (before == 0 || before > 29) return 2;
              fs::RaiseOpenFileLimit();
              if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur != 64) return 3;
              if (fs::FreeDescriptors() != before + 32) return 4;
              const int extra = open("/dev/null", O_RDONLY);
              return fs::FreeDescriptors() == before + 31 && extra >= 0 ? 0 : 5;
            }),
            0);
}
