// The base64 window with a 20 MiB binary file: from pressing "Encode" (Binary) to the Base64
// text painted in the lower box, and from pressing "Decode" on that text to the file written.
// Runs offscreen; the file dialogs are answered by the test desktop.
#include "base64/app/Base64Main.h"
#include "ui/RadioGroup.h"
#include "ui/testing/FakeDesktop.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace {

constexpr size_t kFileSize = 20 * 1024 * 1024;

struct Setup {
  QTemporaryDir dir;
  QString input = dir.filePath(QStringLiteral("in.bin"));
  QString output = dir.filePath(QStringLiteral("out.bin"));
  Setup() {
    QByteArray bytes(kFileSize, '\0');
    std::mt19937 random(20);
    for (char& b : bytes) b = static_cast<char>(random());
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
  }
};

Setup& Files() {
  static Setup setup;
  return setup;
}

// Lets the window finish what the click queued and paints the box, as a user would see it.
void Show(QPlainTextEdit* box) {
  QCoreApplication::processEvents();
  box->viewport()->repaint();
}

void BM_EncodeBinaryFile(benchmark::State& state) {
  ui::testing::TFakeDesktop desktop;
  ui::TScopedDesktop scoped(desktop);
  base64::TfrmMain form;
  form.show();
  form.rgCodePage->setItemIndex(0);
  for (auto _ : state) {
    desktop.fileAnswers.push_back({Files().input});
    form.bbEncode->click();
    Show(form.meOutput);
  }
  if (!desktop.errorBoxes.empty()) state.SkipWithError(desktop.errorBoxes.front().text.toStdString().c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_EncodeBinaryFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DecodeToBinaryFile(benchmark::State& state) {
  ui::testing::TFakeDesktop desktop;
  ui::TScopedDesktop scoped(desktop);
  base64::TfrmMain form;
  form.show();
  form.rgCodePage->setItemIndex(0);
  desktop.fileAnswers.push_back({Files().input});
  form.bbEncode->click();
  form.meInput->setPlainText(form.meOutput->toPlainText());  // the Base64 text to decode
  Show(form.meInput);
  for (auto _ : state) {
    desktop.fileAnswers.push_back({Files().output});
    form.bbDecode->click();
    Show(form.meOutput);
  }
  if (!desktop.errorBoxes.empty()) state.SkipWithError(desktop.errorBoxes.front().text.toStdString().c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_DecodeToBinaryFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
