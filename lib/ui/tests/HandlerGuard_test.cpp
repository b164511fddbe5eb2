// The handler guard: errors escaping handlers end in one error box and nothing else.
#include "ui/HandlerGuard.h"

#include "l10n/Translate.h"
#include "locale/CodeshiftCatalogues.h"
#include "tests/support/TempDir.h"
#include "ui/Desktop.h"
#include "ui/testing/FakeDesktop.h"
#include "util/Errors.h"
#include "util/Messages.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

using ui::testing::TFakeDesktop;

// ErrorBoxText adds a full stop only when the message's last character has a code above '.'
// (U+002E). '!', ')' and '-' lie below it and stay as they are, '/' lies above it and gets one,
// and an empty message stays empty.
TEST(HandlerGuard, FullStopIsAppendedOnlyAfterCharactersAboveIt) {
  struct Case {
    QString message, shown;
  } cases[] = {
      {u""_qs, u""_qs},
      {u"Invalid code page"_qs, u"Invalid code page."_qs},
      {u"Done."_qs, u"Done."_qs},
      {u"Really!"_qs, u"Really!"_qs},  // '!' is below '.'
      {u"(see above)"_qs, u"(see above)"_qs},
      {u"a-"_qs, u"a-"_qs},         // '-' is just below '.'
      {u"/tmp/"_qs, u"/tmp/."_qs},  // '/' is just above '.'
      {u"code 5"_qs, u"code 5."_qs},
      {u"Datei \"ä\""_qs, u"Datei \"ä\""_qs},
      {u"Größe"_qs, u"Größe."_qs},
  };
  // Streaming the message names the failing case.
  for (const Case& c : cases) EXPECT_EQ(ui::ErrorBoxText(c.message), c.shown) << c.message.toStdString();
}

// RunGuarded returns false when the callable throws and true when it returns. Each throw, whatever
// its type, shows exactly one error box titled with the application title, and a normal return
// shows none.
TEST(HandlerGuard, EveryKindOfErrorEndsInOneErrorBoxWithTheTitle) {
  TFakeDesktop desktop;
  ui::TScopedDesktop scoped(desktop);
  ui::SetApplicationTitle(u"Guard Test"_qs);
  QWidget owner;

  // The box text is the formatted message, then the system's text for the error number, then the
  // full stop.
  EXPECT_FALSE(ui::RunGuarded(&owner, [] { throw util::AppError(util::msg::kCannotOpenFile, u"/x/ü", ENOENT); }));
  // The what() text is read as UTF-8, as the expected "plain ärror." shows.
  EXPECT_FALSE(ui::RunGuarded(&owner, [] { throw std::runtime_error("plain \xC3\xA4rror"); }));
  EXPECT_FALSE(ui::RunGuarded(&owner, [] { throw 42; }));
  EXPECT_TRUE(ui::RunGuarded(&owner, [] {}));

  ASSERT_EQ(desktop.errorBoxes.size(), 3u);
  EXPECT_EQ(desktop.errorBoxes[0].title, u"Guard Test"_qs);
  EXPECT_EQ(desktop.errorBoxes[0].text, u"Cannot open file \"/x/ü\". No such file or directory."_qs);
  EXPECT_EQ(desktop.errorBoxes[1].text, u"plain ärror."_qs);
  EXPECT_EQ(desktop.errorBoxes[2].text, u"Unknown error."_qs);
  // Clearing the title keeps it out of later tests.
  ui::SetApplicationTitle({});
}

// The error's text is put together in the window's language; the system's part as it comes.
TEST(HandlerGuard, TheErrorBoxShowsTheErrorTranslated) {
  testsupport::TempDir tmp;
  l10n::StartTranslation(tmp.path(), l10n::CodeshiftCatalogues(), "de_DE");
  TFakeDesktop desktop;
  ui::TScopedDesktop scoped(desktop);
  QWidget owner;
  // Translation is on while the guarded call builds the box text. Only the catalogue part comes
  // out in German; the strerror part is whatever the C library gives.
  ui::RunGuarded(&owner, [] { throw util::AppError(util::msg::kCannotOpenFile, u"/x/ü", ENOENT); });
  l10n::StopTranslation();
  ASSERT_EQ(desktop.errorBoxes.size(), 1u);
  EXPECT_EQ(desktop.errorBoxes[0].text,
            u"Die Datei \"/x/ü\" kann nicht geöffnet werden. "_qs + QString::fromUtf8(std::strerror(ENOENT)) + u'.');
}

class GuardedWindow : public QWidget {
 public:
  GuardedWindow() : button(new QPushButton(u"Go"_qs, this)) {
    // ConnectGuarded runs the slot under the guard, so a throw from it becomes an error box.
    ui::ConnectGuarded(button, &QPushButton::clicked, this, &GuardedWindow::buttonClick);
  }
  void buttonClick() {
    ++steps;  // a change made before the failure must stay
    throw util::AppError(u"Invalid code page");
  }
  QPushButton* button;
  int steps = 0;
};

TEST(HandlerGuard, ConnectedHandlerFailsWithoutClosingTheWindowOrUndoingItsChanges) {
  TFakeDesktop desktop;
  ui::TScopedDesktop scoped(desktop);
  GuardedWindow window;
  window.show();
  // Two clicks give two boxes and two steps: each failure is reported on its own, and the window
  // stays open.
  QTest::mouseClick(window.button, Qt::LeftButton);
  QTest::mouseClick(window.button, Qt::LeftButton);

  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.steps, 2);
  ASSERT_EQ(desktop.errorBoxes.size(), 2u);
  EXPECT_EQ(desktop.errorBoxes[1].text, u"Invalid code page."_qs);
}

TEST(HandlerGuard, CallableHandlersAreGuardedToo) {
  TFakeDesktop desktop;
  ui::TScopedDesktop scoped(desktop);
  QWidget owner;
  QPushButton button(&owner);
  bool ran = false;
  // A lambda slot is wrapped in the same way, and std::logic_error's what() becomes the box text.
  ui::ConnectGuarded(&button, &QPushButton::clicked, &owner, [&] {
    ran = true;
    throw std::logic_error("broken");
  });
  button.click();
  EXPECT_TRUE(ran);
  ASSERT_EQ(desktop.errorBoxes.size(), 1u);
  EXPECT_EQ(desktop.errorBoxes[0].text, u"broken."_qs);
}

}  // namespace
