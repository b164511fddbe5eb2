// How long the recoder takes to quit: from the window being closed to the process having
// ended, as its parent sees it. Each round forks a child that starts the window as the
// program does (offscreen), on a settings file with full histories, changes a setting and
// closes the window; the child reports the moment of the close through a pipe, and the
// parent takes the moment its wait for the child returns. Goal: within 100 ms.
//   codeshift_quit_time [ROUNDS] [WORK_DIR]
// Prints one line: rounds=<n> median_ms=<ms> max_ms=<ms>. The settings go to WORK_DIR
// (default: a new folder under /var/tmp, which lies on a disk, so the flush costs what it
// costs the user); the user's own settings are not touched.
#include "codeshift/app/MainForm.h"
#include "codeshift/app/testing/WindowControls.h"
#include "ui/ShellDirDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A settings file as a user's looks after a while: every history full.
void WriteSettings(const std::string& file) {
  std::ofstream ini(file, std::ios::binary | std::ios::trunc);
  ini << "[Config]\nSubDirs=0\nCodePage=3\nCodePageNumber=1252\nAutoCodePage=0\nMode=0\nFormat=0\nUseBom=1\n";
  for (const char* section : {"Source", "Files", "Dest"}) {
    ini << '[' << section << "]\n";
    for (int i = 0; i < 15; ++i) ini << "History" << i << "=/home/user/texts/folder " << section << ' ' << i << "/\n";
  }
}

// The child: the window as main() makes it; closed once the event loop runs.
int RunWindow(int argc, char** argv, int reportFd) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("codeshift"));
  ui::TShellDirDialog shellDirDialog;
  codeshift::TfrmMain frmMain(&shellDirDialog);
  const codeshift::testing::TWindowControls controls(frmMain);
  frmMain.show();
  QTimer::singleShot(200, &frmMain, [&] {
    controls.cbSubdir->setChecked(!controls.cbSubdir->isChecked());
    const long long closing = NowNs();
    if (write(reportFd, &closing, sizeof closing) != sizeof closing) std::abort();
    frmMain.close();
  });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::string work;
  bool ownWork = false;
  if (argc > 2) {
    work = argv[2];
    std::filesystem::create_directories(work);
  } else {
    char pattern[] = "/var/tmp/codeshift-quit-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::perror("mkdtemp");
      return 2;
    }
    work = pattern;
    ownWork = true;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", work.c_str(), 1);
  const std::string settings = work + "/" + std::filesystem::path(argv[0]).filename().string() + ".ini";

  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    WriteSettings(settings);
    int report[2];
    if (pipe(report) != 0) return 2;
    const pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      std::exit(RunWindow(argc, argv, report[1]));  // as the program ends, static objects too
    }
    close(report[1]);
    long long closing = 0;
    const bool reported = read(report[0], &closing, sizeof closing) == sizeof closing;
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const long long ended = NowNs();
    if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "round %d: the window did not close normally\n", round + 1);
      return 1;
    }
    times.push_back(static_cast<double>(ended - closing) / 1e6);
  }
  if (ownWork) std::filesystem::remove_all(work);
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double median =
      sorted.size() % 2 ? sorted[sorted.size() / 2] : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::printf("rounds=%d median_ms=%.1f max_ms=%.1f\n", rounds, median, sorted.back());
  return 0;
}
