// The desktop seam and the window look.
#include "ui/Desktop.h"

#include "tests/support/TempDir.h"
#include "ui/WindowStyle.h"
#include "ui/testing/FakeDesktop.h"
#include "ui/testing/ModalHelper.h"

#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// QtNameFilters reads the text as description|patterns pairs: each pair becomes "description
// (patterns)", the patterns of one pair are split at ';' and joined by spaces, "*.*" turns into
// "*", and an empty text gives no filters. For example "HTML files|*.html;*.htt" becomes "HTML
// files (*.html *.htt)".
TEST(Desktop, FiltersBecomeQtNameFiltersWithEveryFileForStarDotStar) {
  EXPECT_EQ(ui::QtNameFilters(u"all files |*.*"_qs), QStringList{u"all files (*)"_qs});
  EXPECT_EQ(ui::QtNameFilters(u"Text files|*.txt|HTML files|*.html;*.htt|all|*.*"_qs),
            (QStringList{u"Text files (*.txt)"_qs, u"HTML files (*.html *.htt)"_qs, u"all (*)"_qs}));
  EXPECT_TRUE(ui::QtNameFilters({}).isEmpty());
}

// TScopedDesktop makes Desktop() return the given desktop until it is destroyed; after that
// Desktop() returns the one in use before, which is checked by comparing addresses.
TEST(Desktop, ScopedDesktopIsInUseOnlyWhileItLives) {
  ui::TDesktop* real = &ui::Desktop();
  {
    ui::testing::TFakeDesktop fake;
    ui::TScopedDesktop scoped(fake);
    EXPECT_EQ(&ui::Desktop(), &fake);
    // The fake answers each runFileDialog call with the next queued list and records every
    // request. So two calls with one answer queued give one path, one empty result and two
    // recorded requests.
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

// Types `name` into the real file dialog's name box and accepts it.
void TypeNameAndAccept(QWidget* modal, const QString& name) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  // ASSERT_NE only returns from this helper, not from the test, and the caller's modal handler
  // then goes on.
  ASSERT_NE(dialog, nullptr);
  auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_qs);
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept() checks the name
}

TEST(Desktop, RealFileDialogRefusesANameInAMissingFolderWhileItStaysOpen) {
  testsupport::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  // Both dialog kinds must behave the same way, and SCOPED_TRACE tags any failure with the kind as
  // a number.
  for (auto kind : {ui::FileDialogRequest::Kind::Open, ui::FileDialogRequest::Kind::Save}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ui::FileDialogRequest request;
    request.kind = kind;
    request.title = u"Pick"_qs;
    request.directory = folder;
    request.pathMustExist = true;

    // A name in a missing folder: a warning over the dialog, which stays open (no second
    // dialog); then a new name in an existing folder is taken as it is.
    QString warning;
    QWidget* warningParent = nullptr;
    QWidget* fileDialog = nullptr;
    bool openUnderWarning = false, openAfterWarning = false;
    QFont warningFont;
    // The inner handler is registered before the first accept so that it catches the warning box
    // that this accept raises. It records the box's text, parent and font, and whether the file
    // dialog is still visible, before it closes the box.
    uitest::OnNextModal([&](QWidget* w) {
      fileDialog = w;
      uitest::OnNextModal([&](QWidget* box) {
        if (auto* message = qobject_cast<QMessageBox*>(box)) warning = message->text();
        warningParent = box->parentWidget();
        warningFont = box->font();
        openUnderWarning = w->isVisible();
        qobject_cast<QDialog*>(box)->accept();
      });
      TypeNameAndAccept(w, u"no/such/out.bin"_qs);  // returns once the warning is closed
      openAfterWarning = w->isVisible();
      TypeNameAndAccept(w, u"new.bin"_qs);
    });
    EXPECT_EQ(ui::Desktop().runFileDialog(nullptr, request), QStringList{folder + u"/new.bin"_qs});
    // The warning names the missing folder, which is the folder part of the typed name resolved
    // against the dialog's directory, followed by two fixed lines.
    EXPECT_EQ(warning, folder + u"/no/such\nThe folder does not exist.\nCheck the path and try again."_qs);
    EXPECT_EQ(warningParent, fileDialog);
    EXPECT_TRUE(openUnderWarning);
    EXPECT_TRUE(openAfterWarning);
    EXPECT_EQ(warningFont.pixelSize(), ui::WindowFont().pixelSize());
  }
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
