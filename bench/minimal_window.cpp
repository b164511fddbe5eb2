// The floor for a window's start: the least a Qt Widgets program does to show a window
// (a QApplication and one QWidget shown). bench/window_start.sh times the recoder and the
// Base64 window against it.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(480, 360);
  window.show();
  return QApplication::exec();
}
