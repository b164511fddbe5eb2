// "Binary": whole files through the open and save dialogs, the folder they open in, and the
// failures with the state each leaves.
#include "WindowTestSupport.h"
#include "base64/codec/MimeBase64.h"
#include "tests/support/TempDir.h"

#include <QDir>

#include <filesystem>

namespace base64::testing {
namespace {

// Each test starts with "Binary" chosen and its own temporary folder, so dialog answers can point
// at real files.
class BinaryModeTest : public WindowTest {
 protected:
  // Choosing item 0 runs rgCodePageClick, which empties the upper box, so every test begins with
  // an empty input.
  void SetUp() override {
    WindowTest::SetUp();
    select(Binary);
  }
  // folder() ends in a slash because FolderOf keeps the last separator, so it compares equal to
  // destDir() after a pick in this folder.
  QString file(const std::string& name) const { return Q(dir.file(name)); }
  QString folder() const { return Q(dir.path()) + u'/'; }

  testsupport::TempDir dir;
};

// Repeatable bytes that are not all alike, wrapped to 8 bits: byte 0 is 5, byte 1 is 42, byte 7 is
// 264 mod 256, which is 8.
std::string Bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 37 + 5);
  return bytes;
}

TEST_F(BinaryModeTest, ChoosingBinaryEmptiesTheInputAndLeavingItChangesNothing) {
  select(Utf8);
  setInput(u"typed"_qs);
  select(Iso8859_2);
  EXPECT_EQ(input(), u"typed"_qs);
  select(Binary);
  EXPECT_TRUE(input().isEmpty());
}

// Each line holds 57 bytes as 76 characters: 58 bytes need 2 lines, 3648 (64 × 57) fill one
// paragraph of 64 lines, 3649 start a 65th line, and 10000 give 175 full lines plus one of 25
// bytes, 176 in all.
TEST_F(BinaryModeTest, EncodesWholeFilesInLinesOf76) {
  struct Case {
    size_t size;
    int lines;
  } cases[] = {{0, 0}, {1, 1}, {57, 1}, {58, 2}, {114, 2}, {115, 3}, {3648, 64}, {3649, 65}, {10000, 176}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string name = "in" + std::to_string(c.size) + ".bin";
    dir.write(name, Bytes(c.size));
    desktop.fileAnswers.push_back({file(name)});
    click(form->bbEncode);
    EXPECT_EQ(input(), u"Loaded from "_qs + file(name));
    // The expected text is Base64EncodeBytes with its CR LF pairs written as LF.
    EXPECT_EQ(output(), Latin1Text(Base64EncodeBytes(Bytes(c.size))).replace(u"\r\n"_qs, u"\n"_qs));
    // An empty output would still split into one empty string, so a zero-byte file is checked as 0
    // lines directly.
    EXPECT_EQ(c.lines == 0 ? 0 : output().split(u'\n').size(), c.lines);
    if (c.lines > 0) {
      // Below 57 bytes the single line is one padded group of 4 characters.
      EXPECT_EQ(output().split(u'\n').first().size(), c.size >= 57 ? 76 : 4);
    }
  }
  EXPECT_TRUE(errors().isEmpty());
}

// Even when the dialog is cancelled, bbEncodeClick still sets the lower box, now to empty text.
// The upper box changes only when a file was picked.
TEST_F(BinaryModeTest, CancelledOpenEmptiesTheOutputAndKeepsTheInput) {
  setInput(u"kept"_qs);
  form->meOutput->setPlainText(u"old"_qs);
  click(form->bbEncode);  // no answer queued: cancelled
  EXPECT_EQ(input(), u"kept"_qs);
  EXPECT_TRUE(output().isEmpty());
  ASSERT_EQ(desktop.fileRequests.size(), 1u);
  const ui::FileDialogRequest& request = desktop.fileRequests[0];
  EXPECT_EQ(request.kind, ui::FileDialogRequest::Kind::Open);
  EXPECT_EQ(request.title, u"Select file to encoded"_qs);
  EXPECT_EQ(request.directory, form->destDir());
  EXPECT_TRUE(request.fileName.isEmpty());
}

// 58 bytes encode to two lines, so decoding also has to skip a line break.
TEST_F(BinaryModeTest, DecodesIntoTheSavedFileAndCancelChangesNothing) {
  const std::string data = Bytes(58);
  setInput(Latin1Text(Base64EncodeBytes(data)));
  desktop.fileAnswers.push_back({file("out.bin")});
  click(form->bbDecode);
  EXPECT_EQ(output(), u"Saved to "_qs + file("out.bin"));
  EXPECT_EQ(dir.read("out.bin"), data);
  EXPECT_EQ(desktop.fileRequests.back().kind, ui::FileDialogRequest::Kind::Save);
  EXPECT_TRUE(desktop.fileRequests.back().confirmOverwrite);

  // A cancelled save returns before the lower box is touched.
  click(form->bbDecode);  // cancelled
  EXPECT_EQ(output(), u"Saved to "_qs + file("out.bin"));

  // An empty box is nothing to decode: no file is asked for, none replaced by an empty one.
  setInput({});
  // bbDecodeClick checks for blank input before PickFile, so the request count stays the same and
  // only the info message appears.
  const size_t requests = desktop.fileRequests.size();
  click(form->bbDecode);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(desktop.fileRequests.size(), requests);
  EXPECT_EQ(dir.read("out.bin"), data);
  EXPECT_EQ(output(), u"Saved to "_qs + file("out.bin"));
  EXPECT_TRUE(errors().isEmpty());
}

// DestDir takes the folder of each picked file, whether it was opened or saved, and the next
// dialog of either kind opens there.
TEST_F(BinaryModeTest, BothDialogsOpenWhereTheLastPickedFileWas) {
  std::filesystem::create_directories(dir.file("a"));
  std::filesystem::create_directories(dir.file("b"));
  dir.write("a/in.bin", "abc");
  const QString startDir = form->destDir();

  desktop.fileAnswers.push_back({file("a/in.bin")});
  click(form->bbEncode);
  EXPECT_EQ(desktop.fileRequests[0].directory, startDir);
  EXPECT_EQ(form->destDir(), file("a/"));

  desktop.fileAnswers.push_back({file("b/out.bin")});
  click(form->bbDecode);
  EXPECT_EQ(desktop.fileRequests[1].directory, file("a/"));
  EXPECT_EQ(form->destDir(), file("b/"));

  // With no file picked, FolderOf is never reached, so the folder stays.
  click(form->bbEncode);  // cancelled: the folder stays
  EXPECT_EQ(desktop.fileRequests[2].directory, file("b/"));
  EXPECT_EQ(form->destDir(), file("b/"));
}

// bbEncodeClick sets the upper box and DestDir before reading the file. The read error then skips
// the lower box, and the guarded handler reports it without closing the window.
TEST_F(BinaryModeTest, UnreadableFileIsReportedAfterTheInputAndFolderMoved) {
  form->meOutput->setPlainText(u"old"_qs);
  desktop.fileAnswers.push_back({file("missing.bin")});
  click(form->bbEncode);
  EXPECT_EQ(errors(),
            QStringList{u"Cannot open file \""_qs + file("missing.bin") + u"\". No such file or directory."_qs});
  EXPECT_EQ(input(), u"Loaded from "_qs + file("missing.bin"));
  EXPECT_EQ(form->destDir(), folder());
  EXPECT_EQ(output(), u"old"_qs);
  EXPECT_TRUE(form->isVisible());
}

// The lower box and DestDir change before SafeFileWriter tries to create the file, so they show
// the attempt even though it fails.
TEST_F(BinaryModeTest, UncreatableFileIsReportedAndNothingIsWritten) {
  setInput(u"QUJD"_qs);
  // A folder of that name cannot be replaced by the file.
  std::filesystem::create_directories(dir.file("taken"));
  desktop.fileAnswers.push_back({file("taken")});
  click(form->bbDecode);
  EXPECT_EQ(errors(), QStringList{u"Cannot create file \""_qs + file("taken") + u"\". Is a directory."_qs});
  EXPECT_EQ(output(), u"Saved to "_qs + file("taken"));
  EXPECT_EQ(form->destDir(), folder());
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken")));
  // A failed creation must leave no temporary file beside the folder.
  EXPECT_EQ(QDir(Q(dir.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{u"taken"_qs});  // no temporary file left behind

  desktop.fileAnswers.push_back({file("no/such/folder/out.bin")});
  click(form->bbDecode);
  ASSERT_EQ(errors().size(), 2);
  EXPECT_EQ(errors()[1],
            u"Cannot create file \""_qs + file("no/such/folder/out.bin") + u"\". No such file or directory."_qs);
  // DestDir follows the picked path even when its folder does not exist.
  EXPECT_EQ(form->destDir(), file("no/such/folder/"));
}

// Replacing an existing file must keep its mode bits (0640) as well as store the decoded bytes.
TEST_F(BinaryModeTest, ReplacedFileKeepsItsPermissions) {
  dir.write("out.bin", "old");
  std::filesystem::permissions(dir.file("out.bin"), std::filesystem::perms(0640));
  setInput(u"QUJD"_qs);
  desktop.fileAnswers.push_back({file("out.bin")});
  click(form->bbDecode);
  EXPECT_EQ(dir.read("out.bin"), "ABC");
  EXPECT_EQ(std::filesystem::status(dir.file("out.bin")).permissions(), std::filesystem::perms(0640));
}

}  // namespace
}  // namespace base64::testing
