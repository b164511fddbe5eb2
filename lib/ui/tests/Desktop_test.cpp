// The desktop seam and the window look.
#include "ui/Desktop.h"

#include "ui/WindowStyle.h"
#include "ui/testing/FakeDesktop.h"

#include <QFontInfo>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(Desktop, FiltersBecomeQtNameFiltersWithEveryFileForStarDotStar) {
  EXPECT_EQ(ui::QtNameFilters(u"all files |*.*"_qs), QStringList{u"all files (*)"_qs});
  EXPECT_EQ(ui::QtNameFilters(u"Text files|*.txt|HTML files|*.html;*.htt|all|*.*"_qs),
            (QStringList{u"Text files (*.txt)"_qs, u"HTML files (*.html *.htt)"_qs, u"all (*)"_qs}));
  EXPECT_TRUE(ui::QtNameFilters({}).isEmpty());
}

TEST(Desktop, ScopedDesktopIsInUseOnlyWhileItLives) {
  ui::TDesktop* real = &ui::Desktop();
  {
    ui::testing::TFakeDesktop fake;
    ui::TScopedDesktop scoped(fake);
    EXPECT_EQ(&ui::Desktop(), &fake);
    fake.fileAnswers.push_back({u"/a/b"_qs});
    ui::FileDialogRequest request;
    request.title = u"Pick"_qs;
    EXPECT_EQ(ui::Desktop().runFileDialog(nullptr, request), QStringList{u"/a/b"_qs});
    EXPECT_TRUE(ui::Desktop().runFileDialog(nullptr, request).isEmpty());  // nothing queued: cancelled
    ASSERT_EQ(fake.fileRequests.size(), 2u);
    EXPECT_EQ(fake.fileRequests[0].title, u"Pick"_qs);
  }
  EXPECT_EQ(&ui::Desktop(), real);
}

TEST(WindowStyle, ElevenPixelSansSerifAndAPictureForEveryButton) {
  const QFont font = ui::WindowFont();
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_EQ(font.styleHint(), QFont::SansSerif);

  QPushButton button(u"Quit"_qs);
  ui::SetButtonIcon(&button, "no-such-icon-anywhere", QStyle::SP_DialogCloseButton);
  EXPECT_FALSE(button.icon().isNull());
}

}  // namespace
