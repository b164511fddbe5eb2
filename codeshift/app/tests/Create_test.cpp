// The window as it opens and closes: designed places, the "Config" keys and histories read
// at creation and written at close, the code page list, remembered geometry, refused writes.
#include "WindowTestSupport.h"
#include "text/CodePages.h"

#include <filesystem>

namespace codeshift::testing {
namespace {

using CreateTest = WindowTest;

// Maps the control's top-left corner through every frame between it and the window, so nested
// panels' offsets add up to one place in window coordinates.
QRect PlaceInWindow(const QWidget* control, const QWidget* window) {
  return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// The fixture's settings file is not written before open(), so every value checked here is a
// built-in default.
TEST_F(CreateTest, FirstStartWithoutSettingsFileOpensAsDesigned) {
  open();
  EXPECT_EQ(form->windowTitle(), u"Codeshift (Version 1.1.0)"_qs);
  EXPECT_EQ(form->progVersName(), u"Codeshift (Version 1.1.0)"_qs);
  EXPECT_FALSE(form->progVersDate().isEmpty());
  EXPECT_EQ(form->appPath(), Q(config.path() + "/"));
  EXPECT_EQ(form->iniName(), Q(iniPath()));
  // The default height matches the designed panels: the bottom panel starts at 527 and is 57 high,
  // and 527 + 57 = 584.
  EXPECT_EQ(form->size(), QSize(496, 584));
  EXPECT_EQ(form->font().pixelSize(), 11);

  EXPECT_FALSE(ctl.cbSubdir->isChecked());
  EXPECT_EQ(ctl.rgDirection->itemIndex(), 0);
  EXPECT_EQ(ctl.rgFormat->itemIndex(), 0);
  EXPECT_TRUE(ctl.cbBom->isChecked());
  EXPECT_TRUE(ctl.cbBom->isVisible());
  EXPECT_FALSE(ctl.cbBomOnly->isChecked());
  EXPECT_FALSE(ctl.cbStrict->isChecked());
  EXPECT_FALSE(ctl.cbKeepGoing->isChecked());
  EXPECT_EQ(form->subDir(), u"Unicode"_qs);
  EXPECT_GT(ctl.cbCodePage->count(), 50);
  EXPECT_EQ(ctl.cbCodePage->currentData().toUInt(), text::DefaultAnsiCodePage());
  // With no history stored, each box opens empty and in Simple style. Compare DestinationRuleTest,
  // where a stored history makes the source box DropDown.
  for (ui::THistoryCombo* box : {ctl.edSourceDir, ctl.edTxtFile, ctl.edDestDir}) {
    EXPECT_EQ(box->HistoryList().Count(), 0) << box->objectName().toStdString();
    EXPECT_EQ(box->Style(), ui::THistoryCombo::TComboStyle::Simple) << box->objectName().toStdString();
    EXPECT_TRUE(box->currentText().isEmpty()) << box->objectName().toStdString();
    EXPECT_EQ(box->MaxItems(), 15);
  }
  EXPECT_TRUE(ctl.laStatus->text().isEmpty());
  EXPECT_EQ(ctl.lbLog->count(), 0);
  // The progress bar stays hidden until a run shows it.
  EXPECT_FALSE(ctl.pbProgress->isVisible());
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(CreateTest, ControlsSitWhereDesignedWithTheirTextsAndNames) {
  open();
  struct Place {
    QWidget* control;
    const char* name;
    QRect geometry;
  } places[] = {
      {ctl.paFiles, "paFiles", {0, 0, 496, 201}},
      {ctl.edSourceDir, "edSourceDir", {10, 20, 451, 21}},
      {ctl.sbSourceDir, "sbSourceDir", {465, 18, 26, 26}},
      {ctl.cbSubdir, "cbSubdir", {35, 50, 171, 17}},
      {ctl.edTxtFile, "edTxtFile", {10, 90, 451, 21}},
      {ctl.sbTextFile, "sbTextFile", {465, 88, 26, 26}},
      {ctl.edDestDir, "edDestDir", {10, 130, 451, 21}},
      {ctl.sbDestDir, "sbDestDir", {465, 128, 26, 26}},
      {ctl.cbCodePage, "cbCodePage", {10, 170, 476, 21}},
      {ctl.paConvert, "paConvert", {0, 201, 496, 105}},
      {ctl.rgDirection, "rgDirection", {10, 201, 216, 56}},
      {ctl.cbBom, "cbBom", {20, 265, 166, 17}},
      {ctl.rgFormat, "rgFormat", {230, 201, 216, 101}},
      {ctl.bbInfo, "bbInfo", {455, 232, 31, 31}},
      {ctl.bbExit, "bbExit", {455, 267, 31, 31}},
      {ctl.lbLog, "lbLog", {0, 306, 496, 121}},
      {ctl.paOptions, "paOptions", {0, 427, 496, 100}},
      {ctl.cbBomOnly, "cbBomOnly", {10, 431, 326, 17}},
      {ctl.cbStrict, "cbStrict", {10, 450, 326, 17}},
      {ctl.cbKeepGoing, "cbKeepGoing", {10, 469, 326, 17}},
      {ctl.bbCheck, "bbCheck", {340, 441, 151, 42}},
      {ctl.cbTrashReplaced, "cbTrashReplaced", {10, 488, 326, 17}},
      {ctl.cbSkipExisting, "cbSkipExisting", {10, 507, 326, 17}},
      {ctl.cbLineEnds, "cbLineEnds", {340, 504, 151, 21}},
      {ctl.paBottom, "paBottom", {0, 527, 496, 57}},
      {ctl.laStatus, "laStatus", {10, 530, 324, 51}},
      {ctl.pbProgress, "pbProgress", {10, 564, 324, 17}},
      {ctl.bbConvert, "bbConvert", {340, 537, 151, 42}},
  };
  // Each entry checks both the place relative to the window and the object name, so moving a
  // control or renaming it fails here. The panels chain without gaps: 201 + 105 = 306 where the
  // log starts, 306 + 121 = 427, and 427 + 100 = 527.
  for (const Place& p : places) {
    EXPECT_EQ(PlaceInWindow(p.control, form.get()), p.geometry) << p.name;
    EXPECT_EQ(p.control->objectName(), QString::fromLatin1(p.name));
  }
  struct Caption {
    QLabel* label;
    const char* name;
    QString text;
    QPoint pos;
  } labels[] = {{ctl.Label3, "Label3", u"&Source directory"_qs, {10, 5}},
                {ctl.Label5, "Label5", u"&Text files to convert"_qs, {10, 75}},
                {ctl.Label2, "Label2", u"&Destination directory"_qs, {10, 115}},
                {ctl.Label1, "Label1", u"Text code &page:"_qs, {10, 155}}};
  // The labels are checked by position only, not by size.
  for (const Caption& c : labels) {
    EXPECT_EQ(c.label->text(), c.text);
    EXPECT_EQ(c.label->pos(), c.pos);
    EXPECT_EQ(c.label->objectName(), QString::fromLatin1(c.name));
  }
  EXPECT_EQ(ctl.cbSubdir->text(), u"&Include subdirectories"_qs);
  EXPECT_EQ(ctl.cbBom->text(), u"Write &BOM"_qs);
  EXPECT_EQ(ctl.rgDirection->title(), u"Convert"_qs);
  EXPECT_EQ(ctl.rgDirection->items(), (QStringList{u"to &Unicode"_qs, u"&from Unicode"_qs}));
  EXPECT_EQ(ctl.rgDirection->columns(), 2);
  EXPECT_EQ(ctl.rgFormat->title(), u"Unicode format"_qs);
  EXPECT_EQ(ctl.rgFormat->items(),
            (QStringList{u"UTF-&8 (Linux)"_qs, u"UTF-16&LE (Windows)"_qs, u"UTF-16B&E (IBM)"_qs}));
  EXPECT_EQ(ctl.bbConvert->text(), u"&Convert"_qs);
  EXPECT_EQ(ctl.bbConvert->toolTip(), u"Start conversion"_qs);
  EXPECT_EQ(ctl.bbCheck->text(), u"C&heck"_qs);
  EXPECT_EQ(ctl.cbBomOnly->text(), u"&Recognise Unicode only by its BOM"_qs);
  EXPECT_EQ(ctl.cbStrict->text(), u"Do &not write files with unmappable characters"_qs);
  EXPECT_EQ(ctl.cbKeepGoing->text(), u"&Keep going after a failed file"_qs);
  EXPECT_EQ(ctl.bbInfo->toolTip(), u"About the program"_qs);
  EXPECT_EQ(ctl.bbExit->toolTip(), u"Quit program"_qs);
  EXPECT_EQ(ctl.sbTextFile->toolTip(), u"Select source text file"_qs);
  EXPECT_FALSE(ctl.bbInfo->icon().isNull());
  EXPECT_FALSE(ctl.sbSourceDir->icon().isNull());
  EXPECT_EQ(ctl.cbCodePage->maxVisibleItems(), 15);
  EXPECT_FALSE(ctl.cbCodePage->isEditable());
  // The item is parented to the list, which owns it. Its rect gives the row height the log draws
  // with.
  EXPECT_EQ(ctl.lbLog->visualItemRect(new QListWidgetItem(u"x"_qs, ctl.lbLog)).height(), 13);
  // The minimum is narrower in nothing and lower than the default 584, so only the log can shrink.
  EXPECT_EQ(form->minimumSize(), QSize(496, 482));
}

TEST_F(CreateTest, CodePageListDropsDownFifteenLines) {
  open();
  ASSERT_GT(ctl.cbCodePage->count(), 15);
  ctl.cbCodePage->showPopup();
  QAbstractItemView* list = ctl.cbCodePage->view();
  ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 5000));
  const int line = list->visualRect(list->model()->index(0, 0)).height();
  ASSERT_GT(line, 0);
  // Integer division of the viewport height by one row's height counts the whole rows shown, which
  // should match the maxVisibleItems of 15 checked in the previous test.
  EXPECT_EQ(list->viewport()->height() / line, 15) << list->viewport()->height() << " / " << line;
  ctl.cbCodePage->hidePopup();
}

TEST_F(CreateTest, ResizingGivesTheLogTheFreeHeightAndKeepsTheButtonsRight) {
  open();
  form->resize(700, 700);
  // A zero wait lets the posted layout events run before the places are read.
  QTest::qWait(0);
  // The window grows by 700 - 496 = 204 in width and 700 - 584 = 116 in height. So the source box
  // widens from 451 to 655, the right-hand buttons move from x 465 to 669 or from 340 to 544, and
  // the log grows from 121 to 237.
  EXPECT_EQ(PlaceInWindow(ctl.edSourceDir, form.get()), QRect(10, 20, 655, 21));
  EXPECT_EQ(PlaceInWindow(ctl.sbDestDir, form.get()), QRect(669, 128, 26, 26));
  EXPECT_EQ(PlaceInWindow(ctl.cbCodePage, form.get()), QRect(10, 170, 680, 21));
  EXPECT_EQ(PlaceInWindow(ctl.rgFormat, form.get()), QRect(230, 201, 216, 101));
  EXPECT_EQ(PlaceInWindow(ctl.bbExit, form.get()), QRect(659, 267, 31, 31));
  EXPECT_EQ(PlaceInWindow(ctl.lbLog, form.get()), QRect(0, 306, 700, 237));
  // The options panel and bottom panel move down by the 116 the log gained, so Check moves from y
  // 441 to 557 and Convert from 537 to 653.
  EXPECT_EQ(PlaceInWindow(ctl.bbCheck, form.get()), QRect(544, 557, 151, 42));
  EXPECT_EQ(PlaceInWindow(ctl.laStatus, form.get()), QRect(10, 646, 528, 51));
  EXPECT_EQ(PlaceInWindow(ctl.bbConvert, form.get()), QRect(544, 653, 151, 42));
}

TEST_F(CreateTest, TabVisitsTheControlsFromTopToBottom) {
  open();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ctl.edSourceDir->setFocus();
  const std::vector<QWidget*> expected = {ctl.edSourceDir, ctl.sbSourceDir, ctl.cbSubdir, ctl.edTxtFile, ctl.sbTextFile,
                                          ctl.edDestDir, ctl.sbDestDir, ctl.cbCodePage, ctl.rgDirection->button(0),
                                          ctl.cbBom, ctl.rgFormat->button(0), ctl.bbInfo, ctl.bbExit, ctl.lbLog,
                                          ctl.cbBomOnly,
                                          // "to Unicode": the strict option, for the other direction, is disabled
                                          ctl.cbKeepGoing, ctl.cbTrashReplaced, ctl.cbSkipExisting, ctl.bbCheck,
                                          ctl.cbLineEnds, ctl.bbConvert, ctl.edSourceDir};
  std::vector<QWidget*> order;
  // Records the focused widget and then presses Tab, once per expected entry. The last expected
  // widget is the first again, so the chain must wrap around.
  for (size_t i = 0; i < expected.size(); ++i) {
    QWidget* focus = QApplication::focusWidget();
    // An editable box has the focus in its edit field.
    if (focus && qobject_cast<QComboBox*>(focus->parentWidget())) focus = focus->parentWidget();
    order.push_back(focus);
    // The key goes to the widget that really has focus, which is the edit field of an editable box
    // rather than the box recorded above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order, expected);
}

// One stored [Config] text and the control states it should produce once the window has read it.
struct StoredCase {
  const char* name;
  const char* config;
  bool subDirs;
  int mode;
  int format;
  bool bom;
};

class StoredConfigTest : public WindowTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredConfigTest, ControlsFollowTheStoredKeys) {
  const StoredCase& c = GetParam();
  // Written before open() because the keys are read only while the window is created.
  writeIni(std::string("[Config]\n") + c.config);
  open();
  EXPECT_EQ(ctl.cbSubdir->isChecked(), c.subDirs);
  EXPECT_EQ(ctl.rgDirection->itemIndex(), c.mode);
  EXPECT_EQ(ctl.rgFormat->itemIndex(), c.format);
  EXPECT_EQ(ctl.cbBom->isChecked(), c.bom);
  // The BOM box shows only for "to Unicode"; the sub-folder follows the direction.
  EXPECT_EQ(ctl.cbBom->isVisible(), c.mode == 0);
  EXPECT_EQ(form->subDir(), c.mode == 0 ? u"Unicode"_qs : u"Text"_qs);
}

// Each case's name becomes its test name. UnreadableAndTwo expects an unreadable Mode to give item
// 0, a SubDirs of 2 to check the box, and "0x0" to leave the BOM unchecked.
INSTANTIATE_TEST_SUITE_P(
    Keys, StoredConfigTest,
    ::testing::Values(StoredCase{"Mode1", "Mode=1\n", false, 1, 0, true},
                      StoredCase{"AllSet", "SubDirs=1\nMode=0\nFormat=1\nUseBom=0\n", true, 0, 1, false},
                      // A radio group clamps a value above its last item to the last item.
                      StoredCase{"Mode5Format7", "Mode=5\nFormat=7\n", false, 1, 2, true},
                      // Negative values select item 0, so a run always has a direction and a form.
                      StoredCase{"NegativeModeAndFormat", "Mode=-1\nFormat=-3\n", false, 0, 0, true},
                      StoredCase{"UnreadableAndTwo", "Mode=abc\nSubDirs=2\nUseBom=0x0\n", true, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreateTest, OptionsFollowTheirKeysAndTheDirection) {
  writeIni("[Config]\nMode=1\nBomOnly=1\nStrict=1\nKeepGoing=1\n");
  open();
  EXPECT_TRUE(ctl.cbBomOnly->isChecked());
  EXPECT_TRUE(ctl.cbStrict->isChecked());
  EXPECT_TRUE(ctl.cbKeepGoing->isChecked());
  // Each option is for one direction; keep-going and Check for both.
  EXPECT_FALSE(ctl.cbBomOnly->isEnabled());
  EXPECT_TRUE(ctl.cbStrict->isEnabled());
  select(ctl.rgDirection, 0);
  EXPECT_TRUE(ctl.cbBomOnly->isEnabled());
  EXPECT_FALSE(ctl.cbStrict->isEnabled());
  EXPECT_TRUE(ctl.cbKeepGoing->isEnabled());
  EXPECT_TRUE(ctl.bbCheck->isEnabled());

  // Strict is disabled at this point, because direction 0 is selected. It is still written at
  // close, so a disabled option keeps its own stored state.
  ctl.cbStrict->setChecked(false);
  ctl.cbKeepGoing->setChecked(false);
  form->close();
  EXPECT_EQ(iniInt(u"BomOnly"), 1);
  EXPECT_EQ(iniInt(u"Strict"), 0);
  EXPECT_EQ(iniInt(u"KeepGoing"), 0);
}

// "Automatic" comes last and is stored under a key of its own, so that a stored position
// names the same page as before the entry existed, and "CodePage" keeps the last real page.
TEST_F(CreateTest, AutomaticEntryMovesNoStoredPosition) {
  std::vector<CodePageEntry> pages;
  ASSERT_TRUE(ListCodePages(pages));
  // Automatic is appended after all real pages, so its index equals the number of real pages.
  const int automatic = static_cast<int>(pages.size());
  writeIni("[Config]\nCodePage=3\n");
  open();
  ASSERT_EQ(ctl.cbCodePage->count(), automatic + 1);
  for (int i = 0; i < automatic; ++i) {
    EXPECT_EQ(ctl.cbCodePage->itemData(i).toUInt(), pages[i].number) << i;
    EXPECT_EQ(U(ctl.cbCodePage->itemText(i)), pages[i].text) << i;
  }
  EXPECT_EQ(ctl.cbCodePage->itemText(automatic), u"Automatic (detect per file)"_qs);
  EXPECT_EQ(ctl.cbCodePage->itemData(automatic).toUInt(), AutomaticCodePage);
  EXPECT_EQ(ctl.cbCodePage->currentIndex(), 3);

  // Picks a real page before Automatic, to show that CodePage keeps 5, the last real page chosen,
  // while AutoCodePage records the Automatic choice.
  ctl.cbCodePage->setCurrentIndex(5);
  ctl.cbCodePage->setCurrentIndex(automatic);
  closeAndDestroy();
  EXPECT_EQ(iniInt(u"CodePage"), 5);
  EXPECT_EQ(iniInt(u"AutoCodePage"), 1);
  // Reopening with AutoCodePage=1 selects the last entry, not the stored position 5.
  open();
  EXPECT_EQ(ctl.cbCodePage->currentIndex(), automatic);
  // Choosing a real page again clears AutoCodePage and stores that page's position.
  ctl.cbCodePage->setCurrentIndex(7);
  closeAndDestroy();
  EXPECT_EQ(iniInt(u"CodePage"), 7);
  EXPECT_EQ(iniInt(u"AutoCodePage"), 0);
}

struct DestCase {
  const char* name;
  const char* mode;
  const char* source;
  const char* dest;
  const char* shown;  // destination text and head of its history
};

class DestinationRuleTest : public WindowTest, public ::testing::WithParamInterface<DestCase> {};

TEST_P(DestinationRuleTest, DestinationEqualToSourceGetsTheSubFolder) {
  const DestCase& c = GetParam();
  // Fills all three history sections, so each box opens with a stored first entry and the
  // destination rule can compare source and destination.
  writeIni(std::string("[Config]\nMode=") + c.mode + "\n[Source]\nHistory0=" + c.source +
           "\nHistory1=/older/\n[Files]\nHistory0=*.txt\n[Dest]\nHistory0=" + c.dest + "\nHistory1=/elsewhere/\n");
  open();
  EXPECT_EQ(ctl.edSourceDir->currentText(), Q(c.source));
  // A box with a stored history is DropDown, unlike the Simple boxes of a first start.
  EXPECT_EQ(ctl.edSourceDir->Style(), ui::THistoryCombo::TComboStyle::DropDown);
  EXPECT_EQ(history(ctl.edSourceDir), (QStringList{Q(c.source), u"/older/"_qs}));
  EXPECT_EQ(ctl.edTxtFile->currentText(), u"*.txt"_qs);
  EXPECT_EQ(ctl.edDestDir->currentText(), Q(c.shown));
  ASSERT_GE(history(ctl.edDestDir).size(), 1);
  EXPECT_EQ(history(ctl.edDestDir).first(), Q(c.shown));
}

// The rule compares the folders without regard to case and adds a missing delimiter. The
// sub-folder is "Unicode" for mode 0 and "Text" for mode 1, and a different destination stays as
// stored.
INSTANTIATE_TEST_SUITE_P(Histories, DestinationRuleTest,
                         ::testing::Values(DestCase{"SameCase", "0", "/Texts/", "/Texts/", "/Texts/Unicode"},
                                           DestCase{"OtherCase", "0", "/Texts/", "/texts/", "/texts/Unicode"},
                                           DestCase{"FromUnicode", "1", "/Texts/", "/TEXTS/", "/TEXTS/Text"},
                                           // A folder typed without its delimiter still gets a sub-folder.
                                           DestCase{"NoTrailingDelimiter", "0", "/Texts", "/texts", "/texts/Unicode"},
                                           DestCase{"Different", "0", "/Texts/", "/Out/", "/Out/"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The box shows the stored page as the window opens and gets its list once the event loop
// runs: used before that, it gets the list first; closed before that, the stored page stays.
TEST_F(CreateTest, CodePageBoxUsedOrClosedBeforeItsListCame) {
  const struct {
    const char* name;
    const char* config;  // the stored position is 0: the box's only entry before its list
    unsigned shownFirst;
    bool type437;  // else closed at once
  } cases[] = {
      {"TypedNumber", "CodePage=0\nCodePageNumber=850\n", 850, true},
      {"ClosedStoredPage", "CodePage=0\nCodePageNumber=850\n", 850, false},
      {"ClosedAutomatic", "CodePage=0\nCodePageNumber=850\nAutoCodePage=1\n", AutomaticCodePage, false},
  };
  // Each case builds its own window instead of calling open(), so no event loop runs before the
  // checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeIni(std::string("[Config]\n") + c.config);
    form = std::make_unique<TfrmMain>();
    ctl = TWindowControls(*form);
    form->show();  // no event loop yet
    EXPECT_EQ(ctl.cbCodePage->currentData().toUInt(), c.shownFirst);
    if (c.type437) {
      ctl.cbCodePage->setFocus();
      // Typing before the list has come makes the box load its list first. The keys then select
      // page 437 among the loaded entries.
      QTest::keyClicks(ctl.cbCodePage, u"437"_qs);
      EXPECT_GT(ctl.cbCodePage->count(), 50);
      EXPECT_EQ(ctl.cbCodePage->currentData().toUInt(), 437u);
      closeAndDestroy();
      // The page chosen by typing is the one written at close.
      EXPECT_EQ(iniInt(u"CodePageNumber"), 437);
    } else {
      // Closed before the list came: the stored position and number are written back unchanged,
      // and AutoCodePage is 1 only for the automatic case. The second argument of iniInt is the
      // value used when the key is absent.
      closeAndDestroy();
      EXPECT_EQ(iniInt(u"CodePage"), 0);
      EXPECT_EQ(iniInt(u"CodePageNumber"), 850);
      EXPECT_EQ(iniInt(u"AutoCodePage", 0), c.shownFirst == AutomaticCodePage ? 1 : 0);
    }
  }
}

TEST_F(CreateTest, FailingCodePageListingReportsAndClosesKeepingTheStoredPage) {
  writeIni("[Config]\nCodePage=3\nCodePageNumber=850\n");
  form = std::make_unique<TfrmMain>();
  ctl = TWindowControls(*form);
  // Replaces the page enumerator with one that fails, before show() triggers the listing.
  form->EnumerateCodePages = [](bool (*)(std::u16string_view)) { return false; };
  form->show();
  // The window closes itself after reporting, so the test waits for it to become hidden rather
  // than closing it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 5000));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, u"Error reading code pages"_qs);
  EXPECT_EQ(messages[0].type, ui::mtError);
  EXPECT_TRUE(messages[0].title.isEmpty());
  EXPECT_EQ(messages[0].pos, ui::NoPosition);
  // The box stays empty, yet the stored position and number survive, so a failed listing
  // overwrites nothing.
  EXPECT_EQ(ctl.cbCodePage->count(), 0);
  EXPECT_EQ(iniInt(u"CodePage"), 3);
  EXPECT_EQ(iniInt(u"CodePageNumber"), 850);
}

TEST_F(CreateTest, CloseWritesConfigAndTheHistories) {
  open();
  ctl.cbSubdir->setChecked(true);
  ctl.cbBom->setChecked(false);
  ctl.cbCodePage->setCurrentIndex(2);
  select(ctl.rgDirection, 1);
  select(ctl.rgFormat, 2);
  ctl.edSourceDir->AddItem(u"/src/"_qs);
  ctl.edTxtFile->AddItem(u"*.txt;*.csv"_qs);
  // The resize is what Width and Height must hold after close. Maximized stays 0 because the
  // window was never maximized.
  form->resize(640, 500);
  form->close();
  EXPECT_EQ(iniInt(u"SubDirs"), 1);
  EXPECT_EQ(iniInt(u"CodePage"), 2);
  EXPECT_EQ(iniInt(u"Mode"), 1);
  EXPECT_EQ(iniInt(u"Format"), 2);
  EXPECT_EQ(iniInt(u"UseBom"), 0);
  EXPECT_EQ(iniInt(u"Width"), 640);
  EXPECT_EQ(iniInt(u"Height"), 500);
  EXPECT_EQ(iniInt(u"Maximized"), 0);
  EXPECT_EQ(iniText(u"Source", u"History0"), u"/src/");
  EXPECT_EQ(iniText(u"Files", u"History0"), u"*.txt;*.csv");
  // Destroying the window must not report any write error.
  form.reset();
  EXPECT_TRUE(errors().isEmpty()) << errors().join(u'|').toStdString();

  // The next start finds everything again, the window's size too.
  open();
  // A second open() reads the file the first close wrote.
  EXPECT_TRUE(ctl.cbSubdir->isChecked());
  EXPECT_EQ(ctl.rgDirection->itemIndex(), 1);
  EXPECT_EQ(ctl.rgFormat->itemIndex(), 2);
  EXPECT_EQ(ctl.cbCodePage->currentIndex(), 2);
  EXPECT_EQ(ctl.edSourceDir->currentText(), u"/src/"_qs);
  EXPECT_EQ(form->size(), QSize(640, 500));
}

// A place stored at a larger font, scale or screen is brought into the screen's available
// area, so that every control (Convert last) can be reached; the minimum size still holds.
TEST_F(CreateTest, RestoredPlaceIsKeptWithinTheScreen) {
  // The primary screen's available area is what every stored place is checked against.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    int left, top, width, height;
  } places[] = {{-300, 4000, 3000, 3000}, {area.right() - 100, 10, 600, 500}, {5, area.bottom() - 50, 600, 500}};
  for (const auto& p : places) {
    writeIni("[Config]\nLeft=" + std::to_string(p.left) + "\nTop=" + std::to_string(p.top) +
             "\nWidth=" + std::to_string(p.width) + "\nHeight=" + std::to_string(p.height) + "\n");
    open();
    const QRect frame = form->frameGeometry();
    // The window either fits the area entirely, or it has been shrunk to its minimum size when
    // even that cannot fit.
    EXPECT_TRUE(area.contains(frame) || frame.size() == form->minimumSize())
        << p.left << "," << p.top << ": " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height();
    // Whatever happened to the frame, the Convert button's global rect must lie inside the
    // available area.
    EXPECT_TRUE(area.contains(QRect(ctl.bbConvert->mapToGlobal(QPoint(0, 0)), ctl.bbConvert->size()))) << p.left;
    closeAndDestroy();
  }
}

TEST_F(CreateTest, StoredSizeBelowTheMinimumOpensAtTheMinimum) {
  writeIni("[Config]\nWidth=100\nHeight=50\n");
  open();
  // Both stored dimensions fall below the minimum, so the window opens at exactly 496 by 482.
  EXPECT_EQ(form->size(), QSize(496, 482));
}

TEST_F(CreateTest, RefusedSettingsWritesAreShownAndTheWindowStillCloses) {
  // A folder in place of the settings file: every write is refused (also for root).
  std::filesystem::create_directory(iniPath());
  // The window opens normally even though its settings file cannot be written.
  open();
  ctl.edSourceDir->AddItem(u"/src/"_qs);
  closeAndDestroy();
  // The expected text names the settings path and ends with a full stop.
  const QString refused = u"Unable to write to "_qs + Q(iniPath()) + u'.';
  // Told once: the histories are part of the one write at close.
  EXPECT_EQ(errors(), (QStringList{refused})) << errors().join(u'|').toStdString();
}

}  // namespace
}  // namespace codeshift::testing
