// The window's handlers besides the run: direction and form, the two directory choosers,
// the open dialog, About, Exit, dropped folders and files, and copying log lines.
#include "WindowTestSupport.h"
#include "ui/MessageDialogs.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace codeshift::testing {
namespace {

using HandlersTest = WindowTest;

// The code page box finds a page by its number: digits typed in quick succession make one
// number; after a pause a new number begins.
TEST_F(HandlersTest, TypingANumberSelectsItsCodePage) {
  // Digits typed within the keyboard input interval build one number; a longer wait starts a new
  // one.
  open();
  ctl.cbCodePage->setFocus();
  const auto shown = [this] { return ctl.cbCodePage->currentData().toUInt(); };
  QTest::keyClicks(ctl.cbCodePage, u"437"_qs);
  EXPECT_EQ(shown(), 437u);
  // Waits past the interval, so "125" starts a new number instead of extending 437.
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  QTest::keyClicks(ctl.cbCodePage, u"125"_qs);  // incomplete: the first page it begins
  // Any page whose number begins with 125 is accepted at this point.
  EXPECT_TRUE(QString::number(shown()).startsWith(u"125"_qs)) << shown();
  // Within the interval the 1 extends 125 to 1251.
  QTest::keyClick(ctl.cbCodePage, Qt::Key_1);
  EXPECT_EQ(shown(), 1251u);
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  QTest::keyClicks(ctl.cbCodePage, u"0"_qs);  // no page begins so: the selection stays
  EXPECT_EQ(shown(), 1251u);
}

// The same in the open list: the number moves the highlight, Return takes it, Escape leaves
// the box as it was.
TEST_F(HandlersTest, TypingANumberInTheOpenListFindsItsCodePage) {
  open();
  QAbstractItemView* list = ctl.cbCodePage->view();
  const auto highlighted = [list] { return list->currentIndex().data(Qt::UserRole).toUInt(); };
  const auto shown = [this] { return ctl.cbCodePage->currentData().toUInt(); };
  // The page shown before the list opens; Escape must leave whatever the last accepted case chose.
  const unsigned before = shown();
  const struct {
    const char16_t* typed;
    unsigned page;
    Qt::Key closing;
    unsigned after;
  } cases[] = {
      {u"437", 437, Qt::Key_Return, 437},
      {u"1252", 1252, Qt::Key_Enter, 1252},
      {u"866", 866, Qt::Key_Escape, 1252},
  };
  // If 437 were already shown, the first case could not prove that Return took the typed page.
  ASSERT_NE(before, 437u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ctl.cbCodePage->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }));
    // A pause before typing, so each case starts a new number.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);  // a new number
    QTest::keyClicks(list, QString::fromUtf16(c.typed));
    EXPECT_EQ(highlighted(), c.page);
    EXPECT_TRUE(list->isVisible());
    // Return and keypad Enter take the highlighted page; Escape restores the shown page, so after
    // "866" it is still 1252.
    QTest::keyClick(list, c.closing);
    EXPECT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }));
    EXPECT_EQ(shown(), c.after);
  }
}

// Direction 1 hides the BOM box and makes the subfolder "Text"; direction 0 shows it with
// "Unicode". Only a direction change empties the status; a format change keeps it and leaves the
// BOM box hidden.
TEST_F(HandlersTest, SwitchingDirectionTogglesBomAndEmptiesStatusSwitchingFormDoesNeither) {
  open();
  ctl.laStatus->setText(u"x"_qs);
  select(ctl.rgDirection, 1);
  EXPECT_FALSE(ctl.cbBom->isVisible());
  EXPECT_EQ(form->subDir(), u"Text"_qs);
  EXPECT_TRUE(ctl.laStatus->text().isEmpty());

  ctl.laStatus->setText(u"x"_qs);
  select(ctl.rgFormat, 2);
  EXPECT_EQ(ctl.rgFormat->itemIndex(), 2);
  EXPECT_FALSE(ctl.cbBom->isVisible());
  EXPECT_EQ(ctl.laStatus->text(), u"x"_qs);

  select(ctl.rgDirection, 0);
  EXPECT_TRUE(ctl.cbBom->isVisible());
  EXPECT_EQ(form->subDir(), u"Unicode"_qs);
  EXPECT_TRUE(ctl.laStatus->text().isEmpty());
}

// Each change is made through the control itself, so the window's change handlers run.
TEST_F(HandlersTest, ChangingPatternsDestinationOrCodePageEmptiesTheStatus) {
  open();
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"patterns", [this] { QTest::keyClicks(ctl.edTxtFile, u"*.txt"_qs); }},
      {"destination", [this] { QTest::keyClicks(ctl.edDestDir, u"/out"_qs); }},
      {"code page", [this] { ctl.cbCodePage->setCurrentIndex(4); }},
  };
  for (const auto& [name, change] : changes) {
    ctl.laStatus->setText(u"x"_qs);
    change();
    EXPECT_TRUE(ctl.laStatus->text().isEmpty()) << name;
  }
  // The source box is not among them.
  ctl.laStatus->setText(u"x"_qs);
  QTest::keyClicks(ctl.edSourceDir, u"/src"_qs);
  EXPECT_EQ(ctl.laStatus->text(), u"x"_qs);
}

// One case of the destination rule that runs after a source folder is chosen.
struct SourceCase {
  const char* name;
  int direction;
  // The destination box's text before the chooser opens.
  const char* dest;       // before
  const char* destAfter;  // shown afterwards
  bool destAdded;         // the destination history received it
};

class SourceChooserTest : public WindowTest, public ::testing::WithParamInterface<SourceCase> {};

// Queued answers feed the chooser and each call is recorded. An empty destination, or one equal to
// the source ignoring case, becomes the chosen folder plus "Unicode" or "Text" by direction and
// enters the history; any other stays, so "/DATA/a/" with "/data/A/" gives "/data/A/Unicode".
TEST_P(SourceChooserTest, ChosenSourceFolderAndTheDestinationRule) {
  const SourceCase& c = GetParam();
  open();
  select(ctl.rgDirection, c.direction);
  ctl.edDestDir->setEditText(Q(c.dest));
  chooserAnswers.push_back(u"/data/A/"_qs);
  click(ctl.sbSourceDir);

  ASSERT_EQ(chooserCalls.size(), 1u);
  const ChooserCall& call = chooserCalls[0];
  EXPECT_EQ(call.title, u"Folder to source text files"_qs);
  EXPECT_TRUE(call.hidden && call.fileView && call.zipAsFiles);
  EXPECT_TRUE(call.homeDir.isEmpty());
  EXPECT_EQ(call.dir, form->userPath());  // the source box was empty
  EXPECT_EQ(ctl.edSourceDir->currentText(), u"/data/A/"_qs);
  EXPECT_EQ(history(ctl.edSourceDir), QStringList{u"/data/A/"_qs});
  EXPECT_EQ(ctl.edDestDir->currentText(), Q(c.destAfter));
  EXPECT_EQ(history(ctl.edDestDir), c.destAdded ? QStringList{Q(c.destAfter)} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceChooserTest,
                         ::testing::Values(SourceCase{"EmptyDestToUnicode", 0, "", "/data/A/Unicode", true},
                                           SourceCase{"EmptyDestFromUnicode", 1, "", "/data/A/Text", true},
                                           SourceCase{"DestEqualIgnoringCase", 0, "/DATA/a/", "/data/A/Unicode", true},
                                           SourceCase{"OtherDestStays", 0, "/out/", "/out/", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty answer stands for cancel: the source, destination and history stay as they were.
TEST_F(HandlersTest, SourceChooserStartsAtTheSourceAndCancelChangesNothing) {
  open();
  ctl.edSourceDir->setEditText(u"/src/"_qs);
  chooserAnswers.push_back(std::nullopt);
  click(ctl.sbSourceDir);
  ASSERT_EQ(chooserCalls.size(), 1u);
  EXPECT_EQ(chooserCalls[0].dir, u"/src/"_qs);
  EXPECT_EQ(ctl.edSourceDir->currentText(), u"/src/"_qs);
  EXPECT_TRUE(ctl.edDestDir->currentText().isEmpty());
  EXPECT_TRUE(history(ctl.edSourceDir).isEmpty());
}

struct DestChooserCase {
  const char* name;
  const char* source;
  const char* dest;
  const char* startsAt;  // "~": the documents folder
  const char* chosen;
  const char* result;
};

class DestChooserTest : public WindowTest, public ::testing::WithParamInterface<DestChooserCase> {};

// The chooser's home is the source; it starts at the destination, else the source, else the user
// path. A chosen folder equal to the source ignoring case gets "Unicode" appended, so "/SRC/"
// becomes "/SRC/Unicode".
TEST_P(DestChooserTest, ChosenDestinationFolder) {
  const DestChooserCase& c = GetParam();
  open();
  ctl.edSourceDir->setEditText(Q(c.source));
  ctl.edDestDir->setEditText(Q(c.dest));
  chooserAnswers.push_back(Q(c.chosen));
  click(ctl.sbDestDir);
  ASSERT_EQ(chooserCalls.size(), 1u);
  const ChooserCall& call = chooserCalls[0];
  EXPECT_EQ(call.title, u"Folder for converted text"_qs);
  EXPECT_TRUE(call.hidden && call.fileView && call.zipAsFiles);
  EXPECT_EQ(call.homeDir, Q(c.source));
  EXPECT_EQ(call.dir, std::string(c.startsAt) == "~" ? form->userPath() : Q(c.startsAt));
  EXPECT_EQ(ctl.edDestDir->currentText(), Q(c.result));
  EXPECT_EQ(history(ctl.edDestDir), QStringList{Q(c.result)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DestChooserTest,
    ::testing::Values(DestChooserCase{"SourceFolderGetsSubFolder", "/src/", "", "/src/", "/SRC/", "/SRC/Unicode"},
                      DestChooserCase{"OtherFolderAsChosen", "/src/", "/old/", "/old/", "/out/", "/out/"},
                      DestChooserCase{"NothingGivenStartsAtDocuments", "", "", "~", "/out/", "/out/"}),
    [](const auto& info) { return std::string(info.param.name); });

// The filter holds pipe-separated name and pattern pairs, three of them. The files' folder, with
// its trailing slash, becomes the source and their names joined by ';' the patterns.
TEST_F(HandlersTest, OpenDialogFilesBecomeSourceFolderAndPatterns) {
  open();
  ctl.edSourceDir->setEditText(u"/before/"_qs);
  ctl.laStatus->setText(u"x"_qs);
  desktop.fileAnswers.push_back({u"/data/in/a.txt"_qs, u"/data/in/b.txt"_qs});
  click(ctl.sbTextFile);

  ASSERT_EQ(desktop.fileRequests.size(), 1u);
  const ui::FileDialogRequest& request = desktop.fileRequests[0];
  EXPECT_EQ(request.kind, ui::FileDialogRequest::Kind::OpenMany);
  EXPECT_EQ(request.title, u"Select text files"_qs);
  EXPECT_EQ(request.filter, u"Text files|*.txt|HTML files|*.html;*.htt|all|*.*"_qs);
  EXPECT_EQ(request.directory, u"/before/"_qs);
  EXPECT_TRUE(request.fileName.isEmpty());
  EXPECT_TRUE(request.fileMustExist);
  EXPECT_TRUE(request.pathMustExist);
  EXPECT_EQ(ui::QtNameFilters(request.filter).size(), 3);

  EXPECT_EQ(ctl.edTxtFile->currentText(), u"a.txt;b.txt"_qs);
  EXPECT_EQ(history(ctl.edTxtFile), QStringList{u"a.txt;b.txt"_qs});
  EXPECT_EQ(ctl.edSourceDir->currentText(), u"/data/in/"_qs);
  EXPECT_EQ(history(ctl.edSourceDir), QStringList{u"/data/in/"_qs});
  EXPECT_TRUE(ctl.laStatus->text().isEmpty());

  // Files from the folder already shown leave the source history alone; cancel changes nothing.
  desktop.fileAnswers.push_back({u"/data/in/c.txt"_qs});
  click(ctl.sbTextFile);
  EXPECT_EQ(ctl.edTxtFile->currentText(), u"c.txt"_qs);
  EXPECT_EQ(history(ctl.edSourceDir), QStringList{u"/data/in/"_qs});
  // No answer is queued for this click, so it cancels: the patterns stay, while the request is
  // still recorded, making three.
  click(ctl.sbTextFile);
  EXPECT_EQ(ctl.edTxtFile->currentText(), u"c.txt"_qs);
  EXPECT_EQ(desktop.fileRequests.size(), 3u);
}

TEST_F(HandlersTest, AboutShowsVersionDateAndCopyrightAtTheButtonsCorner) {
  open();
  click(ctl.bbInfo);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, ui::mtInformation);
  EXPECT_EQ(messages[0].buttons, ui::mbOK);
  EXPECT_TRUE(messages[0].title.isEmpty());
  EXPECT_EQ(messages[0].pos, ui::ButtonCornerPoint(ctl.bbInfo));
  EXPECT_EQ(messages[0].monitor, ui::dmActiveForm);
  EXPECT_EQ(messages[0].message.section(u'\n', 0, 0), form->progVersName() + u" - "_qs + form->progVersDate());
  EXPECT_EQ(messages[0].message.section(u'\n', 1, 1), Q(QString::fromStdU16String(ProgramCopyright()).toStdString()));
}

// The config file is deleted between the two closes, so the second check shows Ctrl+Q wrote it
// anew.
TEST_F(HandlersTest, ExitAndCtrlQCloseTheWindowWritingConfig) {
  open();
  click(ctl.bbExit);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(iniInt(u"Mode"), 0);

  std::filesystem::remove(iniPath());
  open();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(iniInt(u"Mode"), 0);
}

// Drops URLs on the window as a file manager does; true when the window took them.
bool Drop(QWidget* window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at(window->width() / 2, 400);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

TEST_F(HandlersTest, DroppedFolderBecomesTheSourceDroppedFilesThePatterns) {
  testsupport::TempDir data;
  data.write("in/a.txt", "a");
  data.write("in/b.htm", "b");
  open();
  // A dropped folder becomes the source with a trailing slash, and the destination rule gives it a
  // "Unicode" subfolder.
  ASSERT_TRUE(Drop(form.get(), {QUrl::fromLocalFile(Q(data.file("in")))}));
  EXPECT_EQ(ctl.edSourceDir->currentText(), Q(data.file("in/")));
  EXPECT_EQ(ctl.edDestDir->currentText(), Q(data.file("in/Unicode")));
  EXPECT_EQ(history(ctl.edDestDir), QStringList{Q(data.file("in/Unicode"))});

  // Dropped files set the patterns to their names; the source stays because their folder is
  // already shown.
  ASSERT_TRUE(
      Drop(form.get(), {QUrl::fromLocalFile(Q(data.file("in/a.txt"))), QUrl::fromLocalFile(Q(data.file("in/b.htm")))}));
  EXPECT_EQ(ctl.edTxtFile->currentText(), u"a.txt;b.htm"_qs);
  EXPECT_EQ(ctl.edSourceDir->currentText(), Q(data.file("in/")));

  // A URL that is not a local file is refused at the enter event.
  EXPECT_FALSE(Drop(form.get(), {QUrl(u"https://example.org/x.txt"_qs)}));
}

TEST_F(HandlersTest, SelectedLogLinesAreCopiedInTheirOrder) {
  open();
  ctl.lbLog->addItems({u"one"_qs, u"two"_qs, u"three"_qs});
  desktop.clipboard = u"before"_qs;
  ctl.lbLog->setFocus();
  QTest::keyClick(ctl.lbLog, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(desktop.clipboard, u"before"_qs);  // nothing selected: the clipboard stays

  // Row 2 is selected before row 0, yet the copy lists them in row order.
  ctl.lbLog->item(2)->setSelected(true);
  ctl.lbLog->item(0)->setSelected(true);
  // The window must be active for the Ctrl+C shortcut to reach the list.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(ctl.lbLog, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(desktop.clipboard, u"one\nthree"_qs);

  // The context menu offers the same, and select all.
  ASSERT_TRUE(ctl.lbLog->actions().contains(ctl.itmCopy));
  EXPECT_EQ(ctl.itmCopy->text(), u"Copy"_qs);
  ctl.itmSelectAll->trigger();
  ctl.itmCopy->trigger();
  EXPECT_EQ(desktop.clipboard, u"one\ntwo\nthree"_qs);
}

}  // namespace
}  // namespace codeshift::testing
