// Drives the recoder window offscreen through one conversion run and measures how long its
// event loop was ever kept from turning: a 5 ms timer ticks on the GUI thread, and the
// longest time between two ticks is the longest the window could not repaint or react.
//   codeshift_window_gaps SOURCE_DIR PATTERNS DEST_DIR [--subdirs]
// Prints one line: wall=<s> max_gap_ms=<ms> max_busy_ms=<ms> gui_cpu=<s> ticks=<n> status="<final status>".
// max_busy_ms is the most processor time the GUI thread itself used between two ticks: on a
// loaded machine a long gap can also be the scheduler's, which this tells apart.
// The settings file goes to a temporary folder; the user's own settings are not touched.
#include "codeshift/app/MainForm.h"
#include "codeshift/app/testing/WindowControls.h"
#include "ui/HistoryCombo.h"
#include "ui/MessageDialogs.h"
#include "ui/RadioGroup.h"
#include "ui/testing/FakeDesktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Processor time used by the calling thread, in nanoseconds.
long long ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR PATTERNS DEST_DIR [--subdirs]\n", argv[0]);
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir config;
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);

  ui::testing::TFakeDesktop desktop;
  ui::TScopedDesktop scopedDesktop(desktop);
  int questions = 0;
  ui::ScopedMessageDialogHook hook([&](const ui::MessageDialogRequest& request) {
    ++questions;
    return (request.buttons & ui::mbYes) ? ui::mrYes : ui::mrOk;
  });

  codeshift::TfrmMain form;
  const codeshift::testing::TWindowControls controls(form);
  form.show();
  QCoreApplication::processEvents();
  controls.edSourceDir->setEditText(QString::fromLocal8Bit(argv[1]));
  controls.edTxtFile->setEditText(QString::fromLocal8Bit(argv[2]));
  controls.edDestDir->setEditText(QString::fromLocal8Bit(argv[3]));
  controls.cbSubdir->setChecked(argc > 4 && std::strcmp(argv[4], "--subdirs") == 0);
  controls.rgDirection->setItemIndex(0);
  controls.rgFormat->setItemIndex(0);
  controls.cbBom->setChecked(false);
  controls.cbCodePage->setCurrentIndex(controls.cbCodePage->findData(1252u));
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  qint64 lastTick = 0;
  qint64 maxGap = 0;
  long long lastCpu = 0;
  long long maxBusy = 0;
  long ticks = 0;
  QEventLoop loop;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    maxGap = std::max(maxGap, now - lastTick);
    lastTick = now;
    const long long cpu = ThreadCpuNs();
    maxBusy = std::max(maxBusy, cpu - lastCpu);
    lastCpu = cpu;
    ++ticks;
    if (!form.Running()) loop.quit();
  });

  clock.start();
  lastCpu = ThreadCpuNs();
  ticker.start();
  controls.bbConvert->click();
  loop.exec();
  const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const double guiCpu = static_cast<double>(ThreadCpuNs()) / 1e9;

  std::printf("wall=%.3f max_gap_ms=%.1f max_busy_ms=%.1f gui_cpu=%.3f ticks=%ld questions=%d status=\"%s\"\n", wall,
              static_cast<double>(maxGap) / 1e6, static_cast<double>(maxBusy) / 1e6, guiCpu, ticks, questions,
              controls.laStatus->text().toUtf8().constData());
  for (const auto& box : desktop.errorBoxes) std::fprintf(stderr, "error: %s\n", box.text.toUtf8().constData());
  return desktop.errorBoxes.empty() ? 0 : 1;
}
