// "Binary" with files larger than the pieces the window reads and writes at a time: the
// text and the bytes come out as from whole-file coding, and a read or write failing
// part-way is reported and loses nothing.
#include "WindowTestSupport.h"
#include "base64/codec/MimeBase64.h"
#include "fs/FileSystemCalls.h"
#include "tests/support/TempDir.h"
#include "text/CodePages.h"

#include <QDir>

#include <cerrno>
#include <random>

namespace base64::testing {
namespace {

class BinaryWindowsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    select(Binary);
  }
  QString file(const std::string& name) const { return Q(dir.file(name)); }
  QStringList entries() const {
    return QDir(Q(dir.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  testsupport::TempDir dir;
};

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
  return bytes;
}

// Sizes around whole multiples of the reading window (72 paragraphs of 64 lines).
TEST_F(BinaryWindowsTest, LargeFilesEncodeAsWholeFiles) {
  constexpr size_t kWindow = 72 * 64 * 57;
  for (size_t size : {2 * kWindow, 2 * kWindow + 1, 2 * kWindow + 57 * 64 + 5}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    dir.write("in.bin", bytes);
    desktop.fileAnswers.push_back({file("in.bin")});
    click(form->bbEncode);
    EXPECT_EQ(output(), Latin1Text(Base64EncodeBytes(bytes)).replace(u"\r\n"_qs, u"\n"_qs));
  }
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(BinaryWindowsTest, LargeTextsDecodeAsWholeTexts) {
  const std::string bytes = RandomBytes(400000, 1);
  const QString mime = Latin1Text(Base64EncodeBytes(bytes));
  // Plain Base64 text, and text with characters outside ASCII (narrowed through the default
  // code page) and a surrogate pair, spread over several pieces.
  QString mixed = mime;
  for (qsizetype pos = 1000; pos < mixed.size(); pos += 70001) mixed.insert(pos, u"\u00E9\u2029 \U0001F600"_qs);
  for (const QString& text : {mime, mixed}) {
    setInput(text);
    desktop.fileAnswers.push_back({file("out.bin")});
    click(form->bbDecode);
    QString lf = text;
    lf.replace(QChar::ParagraphSeparator, u'\n');
    const std::u16string units = lf.toStdU16String();
    EXPECT_EQ(dir.read("out.bin"), Base64DecodeBytes(text::TextToBytes(text::DefaultAnsiCodePage(), units)));
  }
  EXPECT_EQ(dir.read("out.bin"), bytes);
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(BinaryWindowsTest, ReadFailurePartWayIsReportedAndLeavesTheOutput) {
  dir.write("in.bin", RandomBytes(1000000, 2));
  form->meOutput->setPlainText(u"old"_qs);
  fs::FileSystemCallsGuard guard;
  static int reads;
  reads = 0;
  fs::FileSystem().read = [](int fd, void* buffer, size_t count) -> ssize_t {
    if (++reads == 3) {
      errno = EIO;
      return -1;
    }
    return fs::RealFileSystemCalls().read(fd, buffer, count);
  };
  desktop.fileAnswers.push_back({file("in.bin")});
  click(form->bbEncode);
  EXPECT_EQ(errors(), QStringList{u"Cannot open file \""_qs + file("in.bin") + u"\". Input/output error."_qs});
  EXPECT_EQ(output(), u"old"_qs);
}

TEST_F(BinaryWindowsTest, WriteFailurePartWayKeepsTheEarlierFile) {
  dir.write("out.bin", "earlier");
  setInput(Latin1Text(Base64EncodeBytes(RandomBytes(1000000, 3))));
  fs::FileSystemCallsGuard guard;
  static int writes;
  writes = 0;
  fs::FileSystem().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    if (++writes == 3) {
      errno = ENOSPC;
      return -1;
    }
    return fs::RealFileSystemCalls().write(fd, buffer, count);
  };
  desktop.fileAnswers.push_back({file("out.bin")});
  click(form->bbDecode);
  EXPECT_EQ(errors(), QStringList{u"Cannot create file \""_qs + file("out.bin") + u"\". No space left on device."_qs});
  EXPECT_GE(writes, 3);
  EXPECT_EQ(dir.read("out.bin"), "earlier");
  EXPECT_EQ(entries(), QStringList{u"out.bin"_qs});  // no temporary file left behind
}

}  // namespace
}  // namespace base64::testing
