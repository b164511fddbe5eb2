// Start-up identity, Enter on push buttons, our own icon set and name-only file pictures.
#include "ui/AppIdentity.h"

#include "tests/support/TempDir.h"
#include "ui/NameOnlyIconProvider.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every freedesktop name the windows and dialogs put on a button or picture.
const char* const kUsedIconNames[] = {
    // base64 window
    "go-next",
    "go-previous",
    "edit-paste",
    "edit-copy",
    "application-exit",
    // directory chooser: roots, small buttons, OK and Cancel
    "user-desktop",
    "folder-documents",
    "computer",
    "network-workgroup",
    "go-home",
    "go-up",
    "folder-new",
    "dialog-ok",
    "dialog-cancel",
    // selection dialog
    "dialog-warning",
    "dialog-error",
    "dialog-information",
    "dialog-question",
    // recoder window
    "folder-open",
    "document-open",
    "help-about",
    "media-playback-start",
    "process-stop",
};

// Hides every icon theme while it lives, as on a desktop without one.
class NoIconTheme {
 public:
  NoIconTheme() : name_(QIcon::themeName()), paths_(QIcon::themeSearchPaths()) {
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
  }
  ~NoIconTheme() {
    QIcon::setThemeSearchPaths(paths_);
    QIcon::setThemeName(name_);
  }

 private:
  QString name_;
  QStringList paths_;
};

// Pixels that are not fully transparent.
int PaintedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

// The icon painted into a transparent image of `size`.
QImage Painted(const QIcon& icon, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  icon.paint(&painter, QRect(QPoint(0, 0), size));
  return image;
}

TEST(OwnIcons, EveryUsedNameHasOurPictureAndButtonsShowItWithoutATheme) {
  NoIconTheme none;
  for (const char* name : kUsedIconNames) {
    SCOPED_TRACE(name);
    const QIcon own = ui::OwnIcon(QString::fromLatin1(name));
    ASSERT_FALSE(own.isNull());
    const QImage ownImage = own.pixmap(QSize(32, 32), 1.0).toImage();
    EXPECT_GT(PaintedPixels(ownImage), 32 * 32 / 10);  // a picture, not an empty square
    // Not the style's stand-in: the very picture of our set.
    const QIcon shown = ui::ButtonIcon(name, QStyle::SP_FileIcon);
    EXPECT_EQ(shown.pixmap(QSize(32, 32), 1.0).toImage(), ownImage);
    // Sharp at 150 %: drawn at the device size, not scaled up.
    EXPECT_EQ(shown.pixmap(QSize(32, 32), 1.5).size(), QSize(48, 48));
    // Painted as a button paints it: the same picture in the same place.
    EXPECT_EQ(Painted(shown, QSize(40, 30)), Painted(own, QSize(40, 30)));
  }
  // A name we do not ship still gives the style's picture.
  EXPECT_TRUE(ui::OwnIcon(QStringLiteral("no-such-icon")).isNull());
  EXPECT_FALSE(ui::ButtonIcon("no-such-icon", QStyle::SP_DialogCloseButton).isNull());
}

TEST(OwnIcons, DisabledLookDiffersFromTheNormalOne) {
  NoIconTheme none;
  const QIcon icon = ui::ButtonIcon("edit-paste", QStyle::SP_FileIcon);
  EXPECT_NE(icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage(),
            icon.pixmap(QSize(24, 24), 1.0, QIcon::Normal).toImage());
}

TEST(AppIdentity, BothProgramsHaveAnApplicationIcon) {
  NoIconTheme none;
  for (const char* id : {"org.codeshift.Codeshift", "org.codeshift.Base64"}) {
    SCOPED_TRACE(id);
    const QIcon icon = ui::ApplicationIcon(QString::fromLatin1(id));
    ASSERT_FALSE(icon.isNull());
    EXPECT_GT(PaintedPixels(icon.pixmap(QSize(48, 48), 1.0).toImage()), 48 * 48 / 4);
  }
  EXPECT_TRUE(ui::ApplicationIcon(QStringLiteral("org.example.None")).isNull());
}

// The icon is set once the event loop runs, so that it does not hold back the first window;
// a window shown before then takes it too.
TEST(AppIdentity, WindowIconComesOnceTheEventLoopRuns) {
  NoIconTheme none;
  const QString id = QStringLiteral("org.codeshift.Base64");
  QApplication::setWindowIcon(QIcon());
  ui::ApplyApplicationIdentity(*qApp, id);
  QWidget window;
  window.show();
  QCoreApplication::sendPostedEvents();
  const QImage expected = ui::ApplicationIcon(id).pixmap(QSize(48, 48), 1.0).toImage();
  EXPECT_EQ(QApplication::windowIcon().pixmap(QSize(48, 48), 1.0).toImage(), expected);
  EXPECT_EQ(window.windowIcon().pixmap(QSize(48, 48), 1.0).toImage(), expected);
  QApplication::setWindowIcon(QIcon());
}

TEST(AppIdentity, EnterAndKeypadEnterPressTheFocusedPushButton) {
  ui::InstallEnterPressesButtons(QApplication::instance());
  ui::InstallEnterPressesButtons(QApplication::instance());  // twice is once
  QWidget window;
  auto* first = new QPushButton(QStringLiteral("First"), &window);
  auto* second = new QPushButton(QStringLiteral("Second"), &window);
  second->move(0, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QSignalSpy firstClicks(first, &QPushButton::clicked);
  QSignalSpy secondClicks(second, &QPushButton::clicked);

  second->setFocus();
  QTest::keyClick(second, Qt::Key_Return);
  QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(secondClicks.count(), 2);
  EXPECT_EQ(firstClicks.count(), 0);  // only the focused one, once per press

  QTest::keyClick(second, Qt::Key_Return, Qt::ControlModifier);  // not a plain Enter
  second->setEnabled(false);
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Return);
  EXPECT_EQ(secondClicks.count(), 2);
  EXPECT_EQ(firstClicks.count(), 1);
}

TEST(NameOnlyIconProvider, TypeComesFromTheNameNeverFromTheContent) {
  testsupport::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  // A PNG signature in a file without an extension: Qt's own provider reads it and says
  // "PNG image".
  const QString sniffable = folder + QStringLiteral("/picture");
  {
    QFile file(sniffable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  }
  QFile named(folder + QStringLiteral("/notes.png"));  // empty: only its name says PNG
  ASSERT_TRUE(named.open(QIODevice::WriteOnly));
  named.close();
  ui::TNameOnlyIconProvider provider;
  EXPECT_FALSE(provider.type(QFileInfo(sniffable)).contains(QStringLiteral("PNG")));
  EXPECT_FALSE(provider.icon(QFileInfo(sniffable)).isNull());
  EXPECT_TRUE(provider.type(QFileInfo(named.fileName())).contains(QStringLiteral("PNG")));
  EXPECT_EQ(provider.type(QFileInfo(folder)), QFileIconProvider().type(QFileInfo(folder)));
}

}  // namespace
