// The selection dialog: a question with one button per choice, an optional check box and
// the dialog type's icon. The directory chooser asks through it how to delete a folder.
#pragma once

#include "ui/MessageDialogs.h"

#include <QDialog>
#include <QFontMetrics>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace ui {

/// Font styles of the question.
using TFontStyles = unsigned;
inline constexpr TFontStyles fsBold = 1u << 0;
inline constexpr TFontStyles fsItalic = 1u << 1;
inline constexpr TFontStyles fsUnderline = 1u << 2;
inline constexpr TFontStyles fsStrikeOut = 1u << 3;

class TSelectDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectDialog(QWidget* parent = nullptr);

  /// Asks ACaption (lines separated by CR LF) with one button per entry of AButtons and a
  /// closing button (DefaultButton, else "Cancel"). ButtonWidth 0 means 105; PreSelection
  /// bits 0-7 name the focused button, bit 8 checks the option box. Returns the chosen
  /// index, plus 256 when the option box is checked, or -1 when cancelled.
  int Execute(QPoint APos, const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
              TFontStyles ACaptionFormat, const QStringList& AButtons, const QString& AOption, int ButtonWidth,
              int PreSelection, const QString& DefaultButton);

  // The designed controls; the buttons exist only while Execute runs.
  QLabel* lbCaption;
  QLabel* imgIcon;
  QCheckBox* cbOption;
  std::array<QPixmap, 4> ilIcons;
  std::vector<QPushButton*> Buttons;
  int Selection = -1;

 private:
  void FormCreate();
  void SelectButtonClick();
  int Scale(int v) const;
};

/// Runs one selection dialog at NoPosition, over the active window, and frees it; while one
/// is open, a second call gives -1 without showing anything.
int RunSelectDialog(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType, TFontStyles ACaptionFormat,
                    const QStringList& AButtons, const QString& AOption, int ButtonWidth, int PreSelection,
                    const QString& DefaultButton);

/// Centres the form over its parent window (the screen when it has none shown) for a point
/// with both coordinates negative, kept in the work area; otherwise puts it at the
/// point (a negative coordinate keeps the form's own) and keeps it in the work area.
void PlaceDialog(QWidget* form, QPoint pos);
/// The width of the widest CR LF-separated line of text; 0 for an empty text.
int WidestLineWidth(const QString& text, const QFontMetrics& canvas);
/// 1 plus the number of CR LF pairs in text.
int CountLines(const QString& text);

/// What RunSelectDialog was asked; handed to the test hook.
struct SelectDialogRequest {
  QString title;
  QString caption;
  TMsgDlgType type;
  TFontStyles captionFormat;
  QStringList buttons;
  QString option;
  int buttonWidth;
  int preSelection;
  QString defaultButton;
};
/// While set, RunSelectDialog returns the hook's answer instead of showing the dialog.
using SelectDialogHook = std::function<int(const SelectDialogRequest&)>;
void SetSelectDialogHook(SelectDialogHook hook);

class ScopedSelectDialogHook {
 public:
  explicit ScopedSelectDialogHook(SelectDialogHook hook) { SetSelectDialogHook(std::move(hook)); }
  ~ScopedSelectDialogHook() { SetSelectDialogHook({}); }
  ScopedSelectDialogHook(const ScopedSelectDialogHook&) = delete;
  ScopedSelectDialogHook& operator=(const ScopedSelectDialogHook&) = delete;
};

}  // namespace ui
