// The base64 program's window.
#include "base64/app/Base64Main.h"

#include "base64/codec/MimeBase64.h"
#include "fs/FileIO.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "shell/ShellFolders.h"
#include "text/CodePages.h"
#include "ui/Anchors.h"
#include "ui/HandlerGuard.h"
#include "ui/MessageDialogs.h"
#include "ui/RadioGroup.h"
#include "ui/WindowStyle.h"
#include "util/Errors.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTextDocument>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace base64 {
namespace {

QString Tr(std::u16string_view text) { return QString::fromStdU16String(l10n::gettext(text)); }

std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

// Replaces a box's text. Emptying it first is much faster for large texts than letting the
// box replace one with the other.
void SetBoxText(QPlainTextEdit* box, const QString& text) {
  box->clear();
  box->setPlainText(text);
}

// The box's whole text with its lines joined by `lineBreak`. Line separators are breaks too
// where the box holds Base64 text (see Base64BoxText). (toPlainText() would also turn
// no-break spaces into blanks.)
QString BoxText(const QPlainTextEdit* box, const QString& lineBreak, bool lineSeparatorsAreBreaks) {
  QString text = box->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, lineBreak);
  if (lineSeparatorsAreBreaks) text.replace(QChar::LineSeparator, lineBreak);
  return text;
}

// Base64 text for the lower box, built piece by piece. Its lines are put into paragraphs of
// 64 lines each, separated inside a paragraph by U+2028: the box builds one object per
// paragraph, and one per 76-character line makes a 20 MiB file take seconds to show. It
// looks and copies the same. Encoding in whole lines gives exactly the text of
// Base64EncodeBytes.
class BoxTextBuilder {
 public:
  static constexpr size_t kParagraphBytes = 64 * 57;

  /// Room for the text of `count` bytes, when their number is known in advance.
  void Reserve(std::int64_t count) { text_.reserve(static_cast<qsizetype>(Base64EncodedLength(count))); }

  /// Appends the text of the next bytes; every piece but the last is whole paragraphs.
  void Append(std::string_view data) {
    const auto needed = used_ + static_cast<qsizetype>(Base64EncodedLength(static_cast<std::int64_t>(data.size())) +
                                                       static_cast<std::int64_t>(data.size() / kParagraphBytes) + 1);
    if (text_.size() < needed) text_.resize(std::max({needed, text_.capacity(), text_.size() * 2}));
    QChar* out = text_.data() + used_;
    for (size_t pos = 0; pos < data.size(); pos += kParagraphBytes) {
      const size_t n = std::min(kParagraphBytes, data.size() - pos);
      if (started_) *out++ = u'\n';
      started_ = true;
      const auto count = static_cast<std::int64_t>(n);
      Base64EncodeBuffer(data.data() + pos, count, buffer_);
      const char* end = buffer_ + Base64EncodedLength(count);
      for (const char* in = buffer_; in != end; ++in) {
        if (*in == '\r') {
          *out++ = QChar::LineSeparator;
          ++in;  // the LF of the pair
        } else {
          *out++ = QLatin1Char(*in);
        }
      }
    }
    used_ = out - text_.constData();
  }

  QString Take() {
    text_.truncate(used_);
    used_ = 0;
    started_ = false;
    return std::move(text_);
  }

 private:
  QString text_;
  qsizetype used_ = 0;
  bool started_ = false;
  char buffer_[64 * 78];
};

QString Base64BoxText(std::string_view data) {
  BoxTextBuilder builder;
  builder.Append(data);
  return builder.Take();
}

// A file read window by window, with the messages of fs::ReadWholeFile: "Cannot open
// file "%s". %s" when it cannot be opened or read.
class FileWindows {
 public:
  explicit FileWindows(std::u16string_view fileName) : fileName_(fileName) {
    fd_ = fs::FileSystem().open(fs::ToNativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd_ < 0) Fail(errno);
    struct stat st {};
    if (fs::FileSystem().fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = st.st_size;
  }
  ~FileWindows() { fs::FileSystem().close(fd_); }
  FileWindows(const FileWindows&) = delete;
  FileWindows& operator=(const FileWindows&) = delete;

  /// The size of a regular file when opened; -1 for anything else.
  std::int64_t Size() const { return size_; }

  /// Fills `buffer` as far as the file goes: fewer bytes than asked only at its end.
  size_t Read(char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = fs::FileSystem().read(fd_, buffer + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(errno);
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  [[noreturn]] void Fail(int error) {
    throw util::AppError(util::msg::kCannotOpenFile, fs::AbsoluteFileName(fileName_), error);
  }

  std::u16string fileName_;
  int fd_ = -1;
  std::int64_t size_ = -1;
};

// Input is read, and decoded bytes written, in pieces this big: about the size of a
// level-2 cache, so that memory stays flat for any file.
constexpr size_t kWindowBytes = 72 * BoxTextBuilder::kParagraphBytes;  // 256.5 KiB
constexpr size_t kWindowChars = 128 * 1024;

// The Base64 text of a whole file for the lower box.
QString Base64BoxTextOfFile(std::u16string_view fileName) {
  FileWindows file(fileName);
  BoxTextBuilder builder;
  if (file.Size() > 0) builder.Reserve(file.Size());
  std::vector<char> window(kWindowBytes);
  for (;;) {
    const size_t n = file.Read(window.data(), window.size());
    builder.Append({window.data(), n});
    if (n < window.size()) break;
  }
  return builder.Take();
}

// The text of a box narrowed to 8-bit characters in the system's default code page, for
// decoding, piece by piece; line ends become LF, which the decoder skips like any line
// break. Base64 text is ASCII, which every default code page keeps as it is, so the
// conversion runs only for other text (and then over all of it, as one text).
class NarrowedText {
 public:
  explicit NarrowedText(std::u16string_view text) : text_(text) {
    const auto plain = [](char16_t c) { return c < 0x80 || c == QChar::ParagraphSeparator; };
    if (!std::all_of(text.begin(), text.end(), plain))
      encoder_ = std::make_unique<text::CodePageEncoder>(text::DefaultAnsiCodePage());
  }

  bool AtEnd() const { return pos_ == text_.size(); }

  /// The bytes of the next piece of the text, valid until the next call.
  std::string_view Next() {
    size_t n = std::min(kWindowChars, text_.size() - pos_);
    // A surrogate pair stays within one piece.
    if (pos_ + n < text_.size() && QChar::isHighSurrogate(text_[pos_ + n - 1])) --n;
    const std::u16string_view piece = text_.substr(pos_, n);
    pos_ += n;
    if (!encoder_) {
      bytes_.resize(n);
      std::transform(piece.begin(), piece.end(), bytes_.begin(),
                     [](char16_t c) { return c == QChar::ParagraphSeparator ? '\n' : static_cast<char>(c); });
      return bytes_;
    }
    units_.assign(piece);
    std::replace(units_.begin(), units_.end(), static_cast<char16_t>(QChar::ParagraphSeparator), u'\n');
    return encoder_->Encode(units_, AtEnd());
  }

 private:
  std::u16string_view text_;
  size_t pos_ = 0;
  std::unique_ptr<text::CodePageEncoder> encoder_;
  std::string bytes_;
  std::u16string units_;
};

std::string NarrowForDecoding(const QPlainTextEdit* box) {
  const QString text = box->document()->toRawText();
  NarrowedText narrowed(View(text));
  std::string bytes;
  while (!narrowed.AtEnd()) bytes.append(narrowed.Next());
  return bytes;
}

// The folder of a file name: the path up to and including its last separator.
QString FolderOf(const QString& fileName) { return fileName.left(fileName.lastIndexOf(u'/') + 1); }

}  // namespace

std::string TextToCodePageBytes(std::u16string_view text, unsigned codePage) {
  if (text.empty()) return {};
  return text::TextToBytes(codePage, text);
}

std::u16string CodePageBytesToText(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return {};
  return text::BytesToText(codePage, bytes);
}

std::u16string TidyDecodedText(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  // CR LF, lone LF and lone CR each become one CR LF: the three passes (CR LF to CR, LF to
  // CR, CR to CR LF) done in one.
  std::u16string result;
  result.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      result += u"\r\n";
    } else {
      result += c;
    }
  }
  return result;
}

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent) {
  CreateControls();
  FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateControls() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(Tr(u"Base64 Encoder / Decoder"));
  setFont(ui::WindowFont());
  resize(551, 476);
  // Below this the Encode and Decode buttons would run into the radio group or Copy.
  setMinimumSize(400, 440);
  move(0, 0);

  // Created in tab order, which gives the focus chain.
  auto label = [this](const char* name, std::u16string_view caption, int left, int top) {
    auto* l = new QLabel(Tr(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    l->adjustSize();  // labels size themselves to their caption
    return l;
  };
  auto memo = [this](const char* name, QRect geometry) {
    auto* m = new QPlainTextEdit(this);
    m->setObjectName(QString::fromLatin1(name));
    m->setGeometry(geometry);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setTabChangesFocus(true);
    return m;
  };
  auto button = [this](const char* name, std::u16string_view caption, QRect geometry, const char* icon,
                       QStyle::StandardPixmap fallback) {
    auto* b = new QPushButton(Tr(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    ui::SetButtonIcon(b, icon, fallback);
    return b;
  };

  Label1 = label("Label1", u"Text to be encoded or decoded", 15, 10);
  meInput = memo("meInput", {15, 25, 421, 216});
  Label2 = label("Label2", u"Decoded or encoded text", 15, 250);
  meOutput = memo("meOutput", {15, 265, 421, 201});
  meOutput->setReadOnly(true);
  meOutput->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  bbEncode = button("bbEncode", u"Encode", {445, 265, 96, 41}, "go-next", QStyle::SP_ArrowForward);
  bbDecode = button("bbDecode", u"Decode", {445, 315, 96, 41}, "go-previous", QStyle::SP_ArrowBack);
  bbPaste = button("bbPaste", u"Paste", {445, 25, 96, 41}, "edit-paste", QStyle::SP_FileIcon);
  bbCopy = button("bbCopy", u"Copy", {445, 380, 96, 41}, "edit-copy", QStyle::SP_TitleBarNormalButton);
  bbQuit = button("bbQuit", u"Quit", {445, 425, 96, 41}, "application-exit", QStyle::SP_DialogCloseButton);

  rgCodePage = new ui::TRadioGroup(Tr(u"Encoding"), this);
  rgCodePage->setObjectName(QStringLiteral("rgCodePage"));
  rgCodePage->setGeometry(445, 75, 96, 166);
  rgCodePage->setItems({Tr(u"Binary"), Tr(u"UTF-8"), Tr(u"ISO-8859-1"), Tr(u"ISO-8859-2"), Tr(u"ISO-8859-5"),
                        Tr(u"ISO-8859-15"), Tr(u"Latin-1")});
  rgCodePage->setItemIndex(1);

  OpenDialog.kind = ui::FileDialogRequest::Kind::Open;
  OpenDialog.title = Tr(u"Select file to encoded");
  OpenDialog.filter = Tr(u"all files |*.*");
  OpenDialog.pathMustExist = true;
  SaveDialog.kind = ui::FileDialogRequest::Kind::Save;
  SaveDialog.title = Tr(u"Save decoded text to file");
  SaveDialog.filter = Tr(u"all files |*.*");
  SaveDialog.confirmOverwrite = true;
  SaveDialog.pathMustExist = true;

  anchors_ = new ui::TAnchors(this);
  anchors_->add(Label1, ui::akLeft | ui::akTop);
  anchors_->add(meInput, ui::akLeft | ui::akTop | ui::akRight | ui::akBottom);
  anchors_->add(Label2, ui::akLeft | ui::akBottom);
  anchors_->add(meOutput, ui::akLeft | ui::akRight | ui::akBottom);
  anchors_->add(bbEncode, ui::akTop | ui::akRight);
  anchors_->add(bbDecode, ui::akTop | ui::akRight);
  anchors_->add(bbPaste, ui::akTop | ui::akRight);
  anchors_->add(bbCopy, ui::akRight | ui::akBottom);
  anchors_->add(bbQuit, ui::akRight | ui::akBottom);
  anchors_->add(rgCodePage, ui::akTop | ui::akRight);

  ui::ConnectGuarded(rgCodePage, &ui::TRadioGroup::clicked, this, &TfrmMain::rgCodePageClick);
  ui::ConnectGuarded(bbPaste, &QPushButton::clicked, this, &TfrmMain::bbPasteClick);
  ui::ConnectGuarded(bbEncode, &QPushButton::clicked, this, &TfrmMain::bbEncodeClick);
  ui::ConnectGuarded(bbDecode, &QPushButton::clicked, this, &TfrmMain::bbDecodeClick);
  ui::ConnectGuarded(bbCopy, &QPushButton::clicked, this, &TfrmMain::bbCopyClick);
  ui::ConnectGuarded(bbQuit, &QPushButton::clicked, this, &TfrmMain::bbQuitClick);
  auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  ui::ConnectGuarded(quitKey, &QShortcut::activated, this, &TfrmMain::bbQuitClick);
  ShowOutputAsBase64(false);

  FormResize();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);  // the anchors have already been applied by their filter
  ui::RunGuarded(this, [this] { FormResize(); });
}

void TfrmMain::FormCreate() { DestDir = QString::fromStdU16String(util::PersonalFolder()); }

void TfrmMain::FormResize() {
  const int h = height() / 2;
  meInput->resize(meInput->width(), h - 32);
  bbEncode->move(bbEncode->x(), h + 22);
  bbDecode->move(bbDecode->x(), bbEncode->y() + 50);
  meOutput->setGeometry(meOutput->x(), h + 22, meOutput->width(), meInput->height());
  Label2->move(Label2->x(), meOutput->y() - 15);
}

void TfrmMain::rgCodePageClick() {
  if (rgCodePage->itemIndex() == 0) meInput->clear();
}

void TfrmMain::bbPasteClick() {
  SetBoxText(meInput, ui::Desktop().clipboardText());
  meInput->moveCursor(QTextCursor::End);
}

QString TfrmMain::PickFile(ui::FileDialogRequest& dialog) {
  dialog.directory = DestDir;
  dialog.fileName.clear();
  const QStringList picked = ui::Desktop().runFileDialog(this, dialog);
  return picked.isEmpty() ? QString() : picked.first();
}

void TfrmMain::bbEncodeClick() {
  const int item = rgCodePage->itemIndex();
  QString text;
  if (item >= 1) {
    text = Base64BoxText(
        TextToCodePageBytes(View(BoxText(meInput, QStringLiteral("\r\n"), false)), ItemCodePages[item - 1]));
  } else if (item == 0) {
    const QString fileName = PickFile(OpenDialog);
    if (!fileName.isEmpty()) {
      SetBoxText(meInput, Tr(u"Loaded from ") + fileName);
      DestDir = FolderOf(fileName);
      text = Base64BoxTextOfFile(View(fileName));
    }
  } else {
    return;
  }
  ShowOutputAsBase64(true);
  SetBoxText(meOutput, text);
}

void TfrmMain::bbDecodeClick() {
  const int item = rgCodePage->itemIndex();
  if (item < 0) return;
  // Blanks and line breaks are no Base64 either: decoding them would only wipe the result
  // of the last decoding (or write an empty file).
  if (meInput->document()->toRawText().trimmed().isEmpty()) {
    ui::ShowInfo(Tr(u"There is nothing to decode: the upper box is empty."), ui::dmActiveForm);
    meInput->setFocus();
    return;
  }
  if (item >= 1) {
    const std::string bytes = Base64DecodeBytes(NarrowForDecoding(meInput));
    const std::u16string text = TidyDecodedText(CodePageBytesToText(bytes, ItemCodePages[item - 1]));
    ShowOutputAsBase64(false);
    SetBoxText(meOutput, QString::fromStdU16String(text));
    return;
  }
  // "Binary": the box's text is narrowed, decoded and written piece by piece.
  const QString input = meInput->document()->toRawText();
  NarrowedText narrowed(View(input));
  const QString fileName = PickFile(SaveDialog);
  if (fileName.isEmpty()) return;
  ShowOutputAsBase64(false);
  SetBoxText(meOutput, Tr(u"Saved to ") + fileName);
  DestDir = FolderOf(fileName);
  fs::SafeFileWriter writer(View(fileName));
  Base64DecodeState state;
  std::string bytes;
  while (!narrowed.AtEnd()) {
    const std::string_view piece = narrowed.Next();
    bytes.resize(static_cast<size_t>(Base64DecodedMaxLength(static_cast<std::int64_t>(piece.size()))));
    const std::int64_t n =
        Base64DecodeChunk(piece.data(), static_cast<std::int64_t>(piece.size()), bytes.data(), state);
    writer.Write({bytes.data(), static_cast<size_t>(n)});
  }
  char tail[2];
  writer.Write({tail, static_cast<size_t>(Base64DecodeFinish(tail, state))});
  writer.Commit();
}

void TfrmMain::bbCopyClick() {
  meOutput->selectAll();
  // Copying an empty selection leaves the clipboard alone, as an edit box's Copy does.
  if (meOutput->document()->isEmpty()) return;
  ui::Desktop().setClipboardText(BoxText(meOutput, QStringLiteral("\n"), outputIsBase64_));
}

void TfrmMain::bbQuitClick() { close(); }

void TfrmMain::ShowOutputAsBase64(bool base64) {
  outputIsBase64_ = base64;
  // Base64 lines stand one per screen line, in columns; "+" and "/" would otherwise be
  // taken as places to wrap. Decoded text wraps at the box's edge in the window's font.
  meOutput->setFont(base64 ? ui::FixedPitchFont() : font());
  meOutput->setLineWrapMode(base64 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

}  // namespace base64
