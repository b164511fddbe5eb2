// What the windows ask of the desktop: file dialogs, the clipboard and the error box.
// The program uses the real ones; tests install a stand-in (ui/testing/FakeDesktop.h) that
// answers without showing anything.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

/// The application title, shown as the caption of the error box. Programs set it once at
/// start-up; until then it is QGuiApplication::applicationDisplayName().
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

/// One file dialog, described the way the windows set it up.
struct FileDialogRequest {
  enum class Kind { Open, OpenMany, Save };
  Kind kind = Kind::Open;
  QString title;
  /// "description|mask|description|mask...", several masks separated by ";" ("*.*" is every file).
  QString filter;
  /// The folder the dialog opens in; empty: the platform's choice.
  QString directory;
  /// The file name shown at first.
  QString fileName;
  /// Open: only existing files may be picked (otherwise a typed name need not exist).
  bool fileMustExist = false;
  /// The folder of a picked or typed name must exist; otherwise the dialog says so and asks again.
  bool pathMustExist = false;
  /// Save: ask before an existing file is replaced.
  bool confirmOverwrite = false;
};

/// The filter of a request as Qt name filters: "all files |*.*" gives "all files (*)".
QStringList QtNameFilters(const QString& filter);

/// The desktop services behind the windows. Every method runs on the GUI thread.
class TDesktop {
 public:
  virtual ~TDesktop() = default;
  /// Shows the dialog; the picked files with their full names, empty when cancelled.
  virtual QStringList runFileDialog(QWidget* parent, const FileDialogRequest& request);
  virtual QString clipboardText();
  virtual void setClipboardText(const QString& text);
  /// The standard error box: error icon, OK button.
  virtual void showErrorBox(QWidget* parent, const QString& title, const QString& text);
};

/// The desktop in use: the real one unless a test installed another.
TDesktop& Desktop();

/// Makes `desktop` the one in use while this object lives (tests).
class TScopedDesktop {
 public:
  explicit TScopedDesktop(TDesktop& desktop);
  ~TScopedDesktop();
  TScopedDesktop(const TScopedDesktop&) = delete;
  TScopedDesktop& operator=(const TScopedDesktop&) = delete;

 private:
  TDesktop* previous_;
};

}  // namespace ui
