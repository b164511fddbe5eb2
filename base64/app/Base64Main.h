// The window of the base64 program: Base64-encodes the text of its upper box (in a chosen
// character set) or a whole file, and decodes Base64 text back into text or into a file.
#pragma once

#include "ui/Desktop.h"

#include <QString>
#include <QWidget>

#include <array>
#include <string>
#include <string_view>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class TAnchors;
class TRadioGroup;
}  // namespace ui

namespace base64 {

/// The code pages of items 1 to 6 of rgCodePage, in item order (item 0 is "Binary").
inline constexpr std::array<unsigned, 6> ItemCodePages = {65001, 28591, 28592, 28595, 28605, 1252};

/// The bytes of `text` in the code page, without a byte-order mark.
std::string TextToCodePageBytes(std::u16string_view text, unsigned codePage);
/// The text of `bytes` in the code page; a byte-order mark at the start is kept.
std::u16string CodePageBytesToText(std::string_view bytes, unsigned codePage);
/// Decoded text as the lower box shows it: without leading and trailing characters up to
/// the blank, and with every CR LF, lone LF and lone CR turned into one CR LF.
std::u16string TidyDecodedText(std::u16string_view text);

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  QLabel* Label1;
  QPlainTextEdit* meInput;
  QLabel* Label2;
  QPlainTextEdit* meOutput;
  QPushButton* bbEncode;
  QPushButton* bbDecode;
  QPushButton* bbPaste;
  QPushButton* bbCopy;
  QPushButton* bbQuit;
  ui::TRadioGroup* rgCodePage;
  ui::FileDialogRequest OpenDialog;
  ui::FileDialogRequest SaveDialog;

  /// The folder both file dialogs open in.
  const QString& destDir() const { return DestDir; }

  void FormCreate();
  void FormResize();
  void rgCodePageClick();
  void bbPasteClick();
  void bbEncodeClick();
  void bbDecodeClick();
  void bbCopyClick();
  void bbQuitClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  /// Asks `dialog` for one file in DestDir; empty when cancelled. DestDir follows the pick.
  QString PickFile(ui::FileDialogRequest& dialog);
  /// Sets the lower box up for Base64 text or for decoded text.
  void ShowOutputAsBase64(bool base64);

  QString DestDir;
  ui::TAnchors* anchors_;
  bool outputIsBase64_ = false;  // the lower box holds Base64 text in line-separated paragraphs
};

}  // namespace base64
