// Settings that last: which code page the window starts with (the locale's legacy page on a
// first start, the stored number, the stored position, and what a changed list or a broken
// value falls back to), and the settings file written once when the window closes.
#include "WindowTestSupport.h"
#include "fs/FileSystemCalls.h"
#include "tests/support/CountedReplacements.h"

namespace codeshift::testing {
namespace {

// A short list, as after a change of the system's pages: no 1250, no 932.
bool FewPages(bool (*add)(std::u16string_view)) {
  for (const char16_t* number : {u"437", u"850", u"866", u"1251", u"1252"}) add(number);
  return true;
}

struct PageCase {
  const char* name;
  const char* locale;  // LC_ALL
  const char* config;  // lines of [Config]
  bool fewPages;
  unsigned selected;  // the number of the selected entry (AutomaticCodePage for "Automatic")
  int position;       // or, when >= 0, the selected position
};

class CodePageSettingsTest : public WindowTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(CodePageSettingsTest, StartsWithTheStoredOrTheLocalesPageAndStoresItBack) {
  const PageCase& c = GetParam();
  const testsupport::ScopedEnv locale("LC_ALL", c.locale);
  if (c.fewPages) codePages = FewPages;
  writeIni(std::string("[Config]\n") + c.config);
  open();
  // Never no page: a run would have none to convert with.
  ASSERT_GE(ctl.cbCodePage->currentIndex(), 0);
  if (c.position >= 0)
    EXPECT_EQ(ctl.cbCodePage->currentIndex(), c.position);
  else
    EXPECT_EQ(ctl.cbCodePage->currentData().toUInt(), c.selected) << ctl.cbCodePage->currentText().toStdString();
  const unsigned shown = ctl.cbCodePage->currentData().toUInt();
  const int automatic = ctl.cbCodePage->count() - 1;

  form->close();  // writes the settings; the controls stay to be read
  // Position and number name the same real page; "Automatic" is a key of its own.
  const int position = iniInt(u"CodePage");
  ASSERT_GE(position, 0);
  ASSERT_LT(position, automatic);
  const unsigned stored = static_cast<unsigned>(iniInt(u"CodePageNumber"));
  EXPECT_EQ(stored, ctl.cbCodePage->itemData(position).toUInt());
  EXPECT_EQ(iniInt(u"AutoCodePage"), shown == AutomaticCodePage ? 1 : 0);
  if (shown != AutomaticCodePage) {
    EXPECT_EQ(stored, shown);
  }
  EXPECT_TRUE(errors().isEmpty()) << errors().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CodePageSettingsTest,
    ::testing::Values(
        PageCase{"FirstStartGerman", "de_DE.UTF-8", "", false, 1252, -1},
        PageCase{"FirstStartRussian", "ru_RU.UTF-8", "", false, 1251, -1},
        PageCase{"FirstStartJapanese", "ja_JP.UTF-8", "", false, 932, -1},
        PageCase{"NumberWinsOverPosition", "de_DE.UTF-8", "CodePage=0\nCodePageNumber=866\n", false, 866, -1},
        PageCase{"NumberGoneFromTheList", "ru_RU.UTF-8", "CodePage=1\nCodePageNumber=1250\n", true, 1251, -1},
        // Files of older versions hold the position alone.
        PageCase{"PositionAlone", "de_DE.UTF-8", "CodePage=3\n", true, 0, 3},
        PageCase{"PositionPastTheList", "ja_JP.UTF-8", "CodePage=100000\n", false, 932, -1},
        PageCase{"PositionOfAutomatic", "de_DE.UTF-8", "CodePage=5\n", true, 1252, -1},
        PageCase{"PositionNegative", "ru_RU.UTF-8", "CodePage=-1\nCodePageNumber=-5\n", false, 1251, -1},
        PageCase{"LocalesPageNotInTheList", "ja_JP.UTF-8", "", true, 0, 0},
        PageCase{"AutomaticKeepsThePageBehindIt", "de_DE.UTF-8", "CodePageNumber=866\nAutoCodePage=1\n", true,
                 AutomaticCodePage, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ClosingWritesTheSettingsFileOnce) {
  writeIni("[Config]\nCodePageNumber=1252\n[Source]\nHistory0=/a/\nHistory1=/b/\n[Files]\nHistory0=*.txt\n");
  open();
  ctl.cbSubdir->setChecked(true);
  ctl.edSourceDir->AddItem(u"/c/"_qs);
  ctl.edTxtFile->AddItem(u"*.csv"_qs);
  ctl.edDestDir->AddItem(u"/d/"_qs);
  const std::u16string longPatterns(5000, u'p');
  ctl.edTxtFile->AddItem(QString::fromStdU16String(longPatterns));

  testsupport::CountedReplacements counted;  // while the window closes
  closeAndDestroy();
  EXPECT_EQ(counted.renames(), 1);
  EXPECT_LE(counted.flushes(), 2);  // the file, and at most its folder
  EXPECT_EQ(iniInt(u"SubDirs"), 1);
  EXPECT_EQ(iniText(u"Source", u"History0"), u"/c/");
  EXPECT_EQ(iniText(u"Source", u"History2"), u"/b/");
  EXPECT_EQ(iniText(u"Files", u"History0"), longPatterns);  // long values come back whole
  EXPECT_EQ(iniText(u"Dest", u"History0"), u"/d/");

  open();
  EXPECT_EQ(ctl.edTxtFile->currentText(), QString::fromStdU16String(longPatterns));
}

}  // namespace
}  // namespace codeshift::testing
