// The directory chooser: results of Execute, the path box list, keys, the file list width,
// folder links, the network rule, the context menu's questions (answered through hooks, and
// through real dialogs where what follows their closing matters) and refreshing one folder.
#include "ui/ShellDirDialog.h"

#include "fs/NativePath.h"
#include "shell/ShellDelete.h"
#include "shell/ShellFolders.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"
#include "ui/MessageDialogs.h"
#include "ui/SelectDialog.h"
#include "ui/testing/ModalHelper.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

using testsupport::ScopedEnv;

// Records message boxes and answers them with OK.
struct MessageLog {
  // Every message request, in order; the hook answers mrOk so no window opens.
  std::vector<ui::MessageDialogRequest> seen;
  ui::ScopedMessageDialogHook hook{[this](const ui::MessageDialogRequest& r) {
    seen.push_back(r);
    return ui::mrOk;
  }};
};

// Each test runs with HOME, the XDG config, data and runtime folders inside a fresh temp dir, and
// the working folder is put back at the end.
class ShellDirDialogTest : public ::testing::Test {
 protected:
  ShellDirDialogTest()
      : home_("HOME", tmp_.path()), config_("XDG_CONFIG_HOME", tmp_.file("config")),
        data_("XDG_DATA_HOME", tmp_.file("share")), runtime_("XDG_RUNTIME_DIR", tmp_.file("run")),
        cwd_(QDir::currentPath()) {
    // This entry makes Documents the personal folder, which the start-folder test asserts through
    // util::PersonalFolder.
    tmp_.write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    tmp_.write("Documents/readme.txt", "x");
    tmp_.write("Data/Texts/a.txt", "a");
    tmp_.write("Other/b.txt", "b");
    // The runtime folder starts without gvfs, so the network button stays hidden; the data folder
    // holds the trash for the trash test.
    stdfs::create_directories(tmp_.file("run"));
    stdfs::create_directories(tmp_.file("share"));
  }
  // One test changes the working folder; this restores it so later tests see the old one.
  ~ShellDirDialogTest() override { QDir::setCurrent(cwd_); }

  // Absolute path inside the temp dir, in the form the dialog reports.
  QString Path(const std::string& relative) const { return QString::fromStdString(tmp_.file(relative)); }

  // Runs Execute; `act` works on the shown dialog and closes it.
  bool Execute(ui::TShellDirDialog& dialog, QString& dir, std::function<void(ui::TShellDirDialog*)> act,
               const QString& home = QString()) {
    // Armed before Execute, which blocks in the dialog's event loop until act closes it.
    uitest::OnNextModal([act](QWidget* w) { act(qobject_cast<ui::TShellDirDialog*>(w)); });
    // Returns whether a folder was taken; dir is both the start folder and, on success, the
    // result.
    return dialog.Execute(QStringLiteral("Choose"), true, true, true, home, dir);
  }

  testsupport::TempDir tmp_;
  ScopedEnv home_, config_, data_, runtime_;
  QString cwd_;
};

TEST_F(ShellDirDialogTest, OkReturnsTheFolderWithATrailingDelimiterAndRemembersIt) {
  ui::TShellDirDialog dialog;
  QString dir = Path("Data");
  bool dropDown = true;
  ASSERT_TRUE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Choose"));
    EXPECT_EQ(d->cbxSelectedDir->currentText(), Path("Data"));
    EXPECT_EQ(d->ShellTreeView->Path(), Path("Data"));
    EXPECT_TRUE(d->btbOK->isEnabled());
    // The path box has no drop-down until a folder has been remembered.
    dropDown = d->PathBoxHasDropDown();
    d->btbOK->click();
  }));
  // OK adds the trailing '/' to the folder given without one.
  EXPECT_EQ(dir, Path("Data") + u'/');
  EXPECT_FALSE(dropDown);

  dir = Path("Data");
  ASSERT_TRUE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    dropDown = d->PathBoxHasDropDown();
    d->btbOK->click();
  }));
  EXPECT_TRUE(dropDown);
  dir = Path("Other/");
  ASSERT_TRUE(Execute(dialog, dir, [](ui::TShellDirDialog* d) { d->btbOK->click(); }));
  EXPECT_EQ(dir, Path("Other/"));
  // Three OKs leave two entries: Data is not listed twice, and the stored entries carry no
  // trailing '/'.
  ASSERT_EQ(dialog.cbxSelectedDir->count(), 2);
  EXPECT_EQ(dialog.cbxSelectedDir->itemText(0), Path("Data"));
  EXPECT_EQ(dialog.cbxSelectedDir->itemText(1), Path("Other"));
}

TEST_F(ShellDirDialogTest, CancelAndEscapeLeaveDirUnchanged) {
  ui::TShellDirDialog dialog;
  QString dir = Path("Data");
  EXPECT_FALSE(Execute(dialog, dir, [](ui::TShellDirDialog* d) { d->btbCancel->click(); }));
  // Escape in the tree cancels like the Cancel button; neither remembers anything.
  EXPECT_FALSE(Execute(dialog, dir, [](ui::TShellDirDialog* d) { QTest::keyClick(d->ShellTreeView, Qt::Key_Escape); }));
  EXPECT_EQ(dir, Path("Data"));
  EXPECT_EQ(dialog.cbxSelectedDir->count(), 0);
}

// Enter does what OK does: it takes an existing folder and remembers it, and it takes
// nothing while OK is disabled (a typed path that does not exist).
TEST_F(ShellDirDialogTest, EnterDoesWhatOkDoes) {
  ui::TShellDirDialog dialog;
  QString dir = Path("Data/Texts");
  // Return in the tree takes the folder as OK does.
  ASSERT_TRUE(Execute(dialog, dir, [](ui::TShellDirDialog* d) { QTest::keyClick(d->ShellTreeView, Qt::Key_Return); }));
  EXPECT_EQ(dir, Path("Data/Texts/"));
  EXPECT_EQ(dialog.cbxSelectedDir->count(), 1);  // remembered, as OK does

  dir = Path("Data");
  bool stayed = false;
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    QLineEdit* edit = d->cbxSelectedDir->lineEdit();
    edit->selectAll();
    // keyClicks types into the edit, so the path box holds a folder that does not exist.
    QTest::keyClicks(edit, Path("Data/Missing"));
    EXPECT_FALSE(d->btbOK->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    // Neither Return in the edit nor Enter in the tree closes the chooser while OK is disabled.
    QTest::keyClick(d->ShellTreeView, Qt::Key_Enter);
    stayed = d->isVisible();
    d->btbCancel->click();
  }));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(dir, Path("Data"));
}

// "/" typed in the tree starts a path in the path box instead of jumping to the top node,
// so that Enter then takes the typed folder, not "/".
TEST_F(ShellDirDialogTest, SlashTypedInTheTreeStartsAPath) {
  ui::TShellDirDialog dialog;
  QString dir = Path("Data");
  ASSERT_TRUE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    d->ShellTreeView->setFocus();
    QTest::keyClick(d->ShellTreeView, Qt::Key_Slash, Qt::NoModifier);
    EXPECT_TRUE(d->cbxSelectedDir->lineEdit()->hasFocus());
    EXPECT_EQ(d->cbxSelectedDir->currentText(), QStringLiteral("/"));
    EXPECT_EQ(d->ShellTreeView->Path(), Path("Data"));  // the tree stayed where it was
    // The leading '/' is already in the box, so only the rest of the path is typed.
    QTest::keyClicks(d->cbxSelectedDir->lineEdit(), Path("Other").mid(1));
    QTest::keyClick(d->cbxSelectedDir->lineEdit(), Qt::Key_Return);
  }));
  EXPECT_EQ(dir, Path("Other/"));
}

// The tree shows folders only (no pipes, sockets, devices or broken links), and offers to
// open a folder only when it has a subfolder.
TEST_F(ShellDirDialogTest, TreeListsFoldersOnlyAndArrowsOnlyForSubfolders) {
  // A named pipe, a link to a missing folder and a hidden folder with its own subfolder sit beside
  // Texts.
  ASSERT_EQ(::mkfifo(tmp_.file("Data/pipe").c_str(), 0600), 0);
  stdfs::create_directory_symlink(tmp_.file("Nowhere"), tmp_.file("Data/broken"));
  stdfs::create_directories(tmp_.file("Data/.hidden/inner"));
  ui::TShellDirDialog dialog;
  QString dir = Path("Data");
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    QAbstractItemModel* model = d->ShellTreeView->model();
    const QModelIndex data = d->ShellTreeView->Selected();
    // The model may load rows lazily; fetchMore makes sure they are there before counting.
    if (model->canFetchMore(data)) model->fetchMore(data);
    QStringList names;
    for (int row = 0; row < model->rowCount(data); ++row) names << model->index(row, 0, data).data().toString();
    // The pipe and the broken link are left out, while the hidden folder is listed.
    EXPECT_EQ(names, QStringList({".hidden", "Texts"}));  // hidden ones are shown here
    for (int row = 0; row < model->rowCount(data); ++row) {
      const QModelIndex child = model->index(row, 0, data);
      // Only .hidden has a subfolder; Texts holds a single file and so has no children.
      EXPECT_EQ(model->hasChildren(child), child.data().toString() == u".hidden") << row;
    }
    d->btbCancel->click();
  }));
}

TEST_F(ShellDirDialogTest, F5RefreshesOnlyWithoutModifiers) {
  ui::TShellDirDialog dialog;
  QSignalSpy refreshed(dialog.ShellTreeView, &ui::TShellTreeView::refreshed);
  QString dir = Path("Data");
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    // With Ctrl held, F5 does nothing; alone it refreshes once and keeps the selected folder.
    QTest::keyClick(d->ShellTreeView, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(refreshed.count(), 0);
    QTest::keyClick(d->ShellTreeView, Qt::Key_F5);
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(d->ShellTreeView->Path(), Path("Data"));  // the selection survives
    d->btbCancel->click();
  }));
}

TEST_F(ShellDirDialogTest, StartFolderFallsBackToHomeThenDocuments) {
  ui::TShellDirDialog dialog;
  QString dir = Path("missing");
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    // A start folder that does not exist falls back to the personal folder, Documents, when no
    // home is given.
    EXPECT_EQ(d->ShellTreeView->Path(), Path("Documents"));
    d->btbCancel->click();
  }));
  dir.clear();
  EXPECT_FALSE(Execute(
      dialog, dir,
      [&](ui::TShellDirDialog* d) {
        // With an empty dir and a home given, the chooser starts there, stores it as FDefaultDir
        // and shows the home button with it in the tooltip.
        EXPECT_EQ(d->ShellTreeView->Path(), Path("Other"));
        EXPECT_EQ(d->FDefaultDir, Path("Other"));
        EXPECT_TRUE(d->spbHome->isVisible());
        EXPECT_EQ(d->spbHome->toolTip(), QStringLiteral("Default: ") + Path("Other"));
        d->btbCancel->click();
      },
      Path("Other")));
  ASSERT_EQ(QString::fromStdU16String(util::PersonalFolder()), Path("Documents"));

  // Without a documents folder the chooser starts in the current folder.
  stdfs::remove_all(tmp_.file("Documents"));
  ASSERT_TRUE(QDir::setCurrent(Path("Data/Texts")));
  dir.clear();
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    // With no documents folder the chooser starts in the working folder set just above.
    EXPECT_EQ(d->ShellTreeView->Path(), Path("Data/Texts"));
    d->btbCancel->click();
  }));
}

TEST_F(ShellDirDialogTest, NetworkPathWithoutNetworkBrowsingOpensAtHome) {
  ui::TShellDirDialog dialog;
  // No gvfs folder exists under XDG_RUNTIME_DIR yet, so the network button is hidden.
  EXPECT_TRUE(dialog.spbNetwork->isHidden());  // no gvfs folder in the test's runtime dir
  MessageLog messages;
  QString dir = QStringLiteral("//server/share");
  EXPECT_FALSE(Execute(
      dialog, dir,
      [&](ui::TShellDirDialog* d) {
        EXPECT_EQ(d->ShellTreeView->Path(), Path("Other"));
        d->btbCancel->click();
      },
      Path("Other")));
  // A network path without network browsing brings exactly one error message with no position, and
  // the chooser opens at the home folder.
  ASSERT_EQ(messages.seen.size(), 1u);
  EXPECT_EQ(messages.seen[0].message, QStringLiteral("Browsing the network is not supported on this system!"));
  EXPECT_EQ(messages.seen[0].type, ui::mtError);
  EXPECT_EQ(messages.seen[0].pos, ui::NoPosition);
}

TEST_F(ShellDirDialogTest, NetworkButtonFollowsTheNetworkMountFolder) {
  // A gvfs folder under the runtime folder makes the network button visible; clicking it shows the
  // network root at that folder.
  stdfs::create_directories(tmp_.file("run/gvfs/smb-share"));
  ui::TShellDirDialog dialog;
  EXPECT_FALSE(dialog.spbNetwork->isHidden());
  dialog.spbNetworkClick();
  EXPECT_EQ(dialog.ShellTreeView->Root(), QStringLiteral("rfNetwork"));
  EXPECT_EQ(dialog.ShellTreeView->Path(), Path("run/gvfs"));
}

TEST_F(ShellDirDialogTest, FolderWithoutFileSystemPathDisablesOk) {
  ui::TShellDirDialog dialog;
  QString dir = Path("Data");
  ASSERT_TRUE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    EXPECT_TRUE(d->btbOK->isEnabled());
    // The fixture has no gvfs folder here, so the network root leaves nothing selected and an
    // empty path box.
    d->spbNetworkClick();  // a root with no folder behind it: nothing to choose
    EXPECT_FALSE(d->ShellTreeView->Selected().isValid());
    EXPECT_FALSE(d->btbOK->isEnabled());
    EXPECT_EQ(d->cbxSelectedDir->currentText(), QString());
    // Typing an existing folder enables OK again.
    QTest::keyClicks(d->cbxSelectedDir->lineEdit(), Path("Other"));
    EXPECT_TRUE(d->btbOK->isEnabled());
    d->btbOK->click();
  }));
  EXPECT_EQ(dir, Path("Other/"));

  // Enter with an empty path box takes nothing, as OK cannot.
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    d->spbNetworkClick();
    QTest::keyClick(d->ShellTreeView, Qt::Key_Enter);
    EXPECT_TRUE(d->isVisible());
    d->btbCancel->click();
  }));
  EXPECT_EQ(dir, Path("Other/"));
}

TEST_F(ShellDirDialogTest, LinkToAFolderPutsItsTargetIntoThePathBox) {
  stdfs::create_directory_symlink(tmp_.file("Data/Texts"), tmp_.file("Other/Shortcut"));
  ui::TShellDirDialog dialog;
  QString dir = Path("Other");
  ASSERT_TRUE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    ASSERT_TRUE(d->ShellTreeView->SetPath(Path("Other/Shortcut")));
    // Selecting a link to a folder puts the link's target, not the link, into the path box.
    EXPECT_EQ(d->cbxSelectedDir->currentText(), Path("Data/Texts"));

    d->btbOK->click();
  }));
  EXPECT_EQ(dir, Path("Data/Texts/"));
}

TEST_F(ShellDirDialogTest, FileListWidthRule) {
  ui::TShellDirDialog dialog;
  // Checked before Execute, so the file panel shows from the start, listing the start folder.
  dialog.cbxFiles->setChecked(true);
  QString dir = Path("Data/Texts");
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    ASSERT_TRUE(d->PanelRight->isVisible());
    EXPECT_EQ(d->ShellListView->Folder(), Path("Data/Texts"));
    const int rightEdge = d->PanelRight->x() + d->PanelRight->width();
    const int leftWidth = d->PanelLeft->width();
    d->cbxFiles->click();
    EXPECT_FALSE(d->PanelRight->isVisible());
    // Hiding the panel shrinks the dialog to the left panel; showing it restores the old right
    // edge.
    EXPECT_EQ(d->width(), leftWidth);
    d->cbxFiles->click();
    EXPECT_TRUE(d->PanelRight->isVisible());
    EXPECT_EQ(d->width(), rightEdge);
    // Columns in letter widths: the rest for the name, then 12, 15 and 17.
    const int x = d->fontMetrics().horizontalAdvance(QLatin1Char('X'));
    QHeaderView* header = d->ShellListView->header();
    // The name column gets the list width in X widths less 48, at least 16: a list 100 X wide
    // gives 52 X; the other columns take 12, 15 and 17.
    EXPECT_EQ(header->sectionSize(0), std::max(d->ShellListView->width() / x - 48, 16) * x);
    EXPECT_EQ(header->sectionSize(1), 12 * x);
    EXPECT_EQ(header->sectionSize(2), 15 * x);
    EXPECT_EQ(header->sectionSize(3), 17 * x);
    d->btbCancel->click();
  }));
  // Without the file view the check box is hidden and so is the list.
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) { d->btbCancel->click(); }));
  uitest::OnNextModal([](QWidget* w) {
    auto* d = qobject_cast<ui::TShellDirDialog*>(w);
    EXPECT_FALSE(d->cbxFiles->isVisible());
    EXPECT_FALSE(d->PanelRight->isVisible());
    d->btbCancel->click();
  });
  // Execute is called directly with other flags, so the helper is armed here rather than through
  // the fixture's Execute; the panel stays hidden even though the box is still checked.
  EXPECT_FALSE(dialog.Execute("T", false, false, true, QString(), dir));
}

TEST_F(ShellDirDialogTest, ClosingThePathListGoesToTheSelectedEntryElseHome) {
  ui::TShellDirDialog dialog;
  dialog.AddToDirList(Path("Data/Texts"));
  dialog.AddToDirList(Path("Other"));
  QString dir = Path("Data");
  EXPECT_FALSE(Execute(
      dialog, dir,
      [&](ui::TShellDirDialog* d) {
        QComboBox* box = d->cbxSelectedDir;
        // Opens the list, waits until it shows, closes it and gives queued events 50 ms to run.
        auto closeUp = [&] {
          box->showPopup();
          QTRY_VERIFY(box->view()->isVisible());
          box->hidePopup();
          QTest::qWait(50);
        };
        // Choosing an entry from the list.
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        box->view()->setCurrentIndex(box->model()->index(1, 0));
        // Return on entry 1 picks Other; QTRY_COMPARE waits for the tree to follow.
        QTest::keyClick(box->view(), Qt::Key_Return);
        QTRY_COMPARE(d->ShellTreeView->Path(), Path("Other"));
        // Closing the list over a text that is an entry goes there too.
        d->ShellTreeView->SetPath(Path("Data"));
        // A typed text equal to an entry counts as that entry when the list closes.
        box->setEditText(Path("Data/Texts"));
        closeUp();
        EXPECT_EQ(d->ShellTreeView->Path(), Path("Data/Texts"));
        // With no entry selected the chooser goes to its home folder.
        box->setEditText(QStringLiteral("/nowhere"));
        closeUp();
        EXPECT_EQ(d->ShellTreeView->Path(), Path("Documents"));
        d->btbCancel->click();
      },
      Path("Documents")));
}

TEST_F(ShellDirDialogTest, UpGoesToTheParentBelowTheTopLevel) {
  ui::TShellDirDialog dialog;
  dialog.GotoDirectory(Path("Data/Texts"));
  dialog.spbUpClick();
  EXPECT_EQ(dialog.ShellTreeView->Path(), Path("Data"));
  dialog.ShellTreeView->SetRoot(Path("Data"));
  ASSERT_TRUE(dialog.ShellTreeView->SetPath(Path("Data/Texts")));
  // Here Data is the root, so the parent of Texts is the top node and Up stays put.
  dialog.spbUpClick();  // the parent is the top node: nothing happens
  EXPECT_EQ(dialog.ShellTreeView->Path(), Path("Data/Texts"));
  ASSERT_TRUE(dialog.ShellTreeView->SetPath(Path("Data")));
  // Up from the top node returns to the computer root at "/".
  dialog.spbUpClick();  // the top node: back to the computer root
  EXPECT_EQ(dialog.ShellTreeView->Root(), QStringLiteral("rfMyComputer"));
  EXPECT_EQ(dialog.ShellTreeView->Path(), QStringLiteral("/"));
}

TEST_F(ShellDirDialogTest, HomeButtonGoesHomeOrReportsAMissingHome) {
  ui::TShellDirDialog dialog;
  // FDefaultDir is set directly, without Execute, and the home button goes there.
  dialog.FDefaultDir = Path("Other");
  dialog.GotoDirectory(Path("Data"));
  dialog.spbHomeClick();
  EXPECT_EQ(dialog.ShellTreeView->Path(), Path("Other"));

  MessageLog messages;
  dialog.AddToDirList(Path("Data"));
  dialog.AddToDirList(Path("gone"));
  dialog.AddToDirList(Path("Data"));
  dialog.AddToDirList(QString());
  // Duplicates and the empty text are not added, so two entries remain: Data and gone.
  EXPECT_EQ(dialog.cbxSelectedDir->count(), 2);
  dialog.FDefaultDir = Path("gone");
  // A home folder that is gone brings one message, with CR LF and a trailing '!', and drops that
  // folder from the path list, leaving only Data.
  dialog.spbHomeClick();
  ASSERT_EQ(messages.seen.size(), 1u);
  EXPECT_EQ(messages.seen[0].message, QStringLiteral("Directory not found:\r\n") + Path("gone") + u'!');
  ASSERT_EQ(dialog.cbxSelectedDir->count(), 1);
  EXPECT_EQ(dialog.cbxSelectedDir->itemText(0), Path("Data"));
}

TEST_F(ShellDirDialogTest, NewFolderIsCreatedWithMissingLevels) {
  ui::TShellDirDialog dialog;
  dialog.GotoDirectory(Path("Data"));
  std::vector<std::pair<QString, QString>> asked;
  // The hook stands in for the input window: the caption is the current folder, the value starts
  // empty, and "New/Sub" is returned.
  ui::SetInputQueryHook([&](const QString& caption, const QString& prompt, QString& value) {
    asked.emplace_back(caption, prompt);
    EXPECT_EQ(value, QString());
    value = QStringLiteral("New/Sub");
    return true;
  });
  dialog.spbNewClick();
  // Both missing levels are created and the tree moves to the innermost one.
  EXPECT_TRUE(QFileInfo(Path("Data/New/Sub")).isDir());
  EXPECT_EQ(dialog.ShellTreeView->Path(), Path("Data/New/Sub"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, Path("Data"));
  EXPECT_EQ(asked[0].second, QStringLiteral("&New subdirectory:"));

  // A file in the way: the folder cannot be created and the tree stays.
  tmp_.write("Other/blocker", "x");
  dialog.GotoDirectory(Path("Other"));
  ui::SetInputQueryHook([](const QString&, const QString&, QString& value) {
    value = QStringLiteral("blocker/x");
    return true;
  });
  MessageLog messages;
  dialog.spbNewClick();
  ASSERT_EQ(messages.seen.size(), 1u);
  EXPECT_EQ(messages.seen[0].message,
            QStringLiteral("Could not create directory:\r\n") + Path("Other/blocker/x") + u'!');
  EXPECT_EQ(dialog.ShellTreeView->Path(), Path("Other"));

  // When the question is declined no message follows; the hook is cleared afterwards so that later
  // tests get the real input window.
  ui::SetInputQueryHook([](const QString&, const QString&, QString&) { return false; });
  dialog.spbNewClick();
  EXPECT_EQ(messages.seen.size(), 1u);
  ui::SetInputQueryHook({});
}

TEST_F(ShellDirDialogTest, NewFolderGivesTheTreeTheFocusInEveryCase) {
  ui::TShellDirDialog dialog;
  int asked = 0;
  ui::SetInputQueryHook([&](const QString&, const QString&, QString&) {
    ++asked;
    return false;
  });
  QString dir = Path("Data");
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    d->cbxSelectedDir->setFocus();
    d->spbNewClick();  // declined
    // Focus goes to the tree even after the question is declined.
    EXPECT_EQ(d->focusWidget(), d->ShellTreeView);
    // Nothing is selected now, so the next click asks nothing, yet the tree still takes the focus;
    // asked therefore ends at 1.
    d->spbNetworkClick();  // no folder selected: nothing is asked
    d->cbxSelectedDir->setFocus();
    d->spbNewClick();
    EXPECT_EQ(d->focusWidget(), d->ShellTreeView);
    d->btbCancel->click();
  }));
  ui::SetInputQueryHook({});
  EXPECT_EQ(asked, 1);
}

// Collects what one deletion run asked, reported and refreshed.
struct DeleteRun {
  std::vector<ui::SelectDialogRequest> questions;
  MessageLog messages;
  int refreshes = 0;
};

void DeleteWithAnswer(ui::TShellDirDialog& dialog, int answer, DeleteRun& run) {
  QObject::connect(dialog.ShellTreeView, &ui::TShellTreeView::refreshed, [&run] { ++run.refreshes; });
  // The hook answers the delete question with answer: 0 deletes for good, 1 moves to the trash, -1
  // cancels; it is removed when the function returns.
  ui::ScopedSelectDialogHook hook([&](const ui::SelectDialogRequest& r) {
    run.questions.push_back(r);
    return answer;
  });
  dialog.itmDeleteClick();
}

TEST_F(ShellDirDialogTest, DeleteDefinitelyReportsTheCounts) {
  // Victim holds two subfolders and three files in all.
  tmp_.write("Data/Victim/one/1.txt", "1");
  tmp_.write("Data/Victim/two/2.txt", "2");
  tmp_.write("Data/Victim/3.txt", "3");
  ui::TShellDirDialog dialog;
  dialog.GotoDirectory(Path("Data/Victim"));
  DeleteRun run;
  DeleteWithAnswer(dialog, 0, run);
  ASSERT_EQ(run.questions.size(), 1u);
  const ui::SelectDialogRequest& q = run.questions[0];
  EXPECT_EQ(q.title, QStringLiteral("Delete directory"));
  EXPECT_EQ(q.caption, QStringLiteral("Delete \"") + Path("Data/Victim") + u'"');
  EXPECT_EQ(q.type, ui::mtConfirmation);
  EXPECT_EQ(q.captionFormat, ui::fsBold);
  // Two captions with accelerators, no option box, no preselected button.
  EXPECT_EQ(q.buttons, QStringList({"&Definitely", "To &recycle bin"}));
  EXPECT_EQ(q.option, QString());
  EXPECT_EQ(q.buttonWidth, 0);
  EXPECT_EQ(q.preSelection, -1);
  ASSERT_EQ(run.messages.seen.size(), 1u);
  // Victim, one and two make three directories, holding three files.
  EXPECT_EQ(run.messages.seen[0].message, QStringLiteral("3 directories with 3 files deleted!"));
  EXPECT_EQ(run.messages.seen[0].type, ui::mtInformation);
  EXPECT_FALSE(tmp_.exists("Data/Victim"));
  // The tree moves to the parent of the deleted folder and is refreshed once.
  EXPECT_EQ(dialog.ShellTreeView->Path(), Path("Data"));
  EXPECT_EQ(run.refreshes, 1);
}

TEST_F(ShellDirDialogTest, DeleteToTheTrash) {
  tmp_.write("Data/Victim/1.txt", "1");
  ui::TShellDirDialog dialog;
  dialog.GotoDirectory(Path("Data/Victim"));
  DeleteRun run;
  DeleteWithAnswer(dialog, 1, run);
  ASSERT_EQ(run.messages.seen.size(), 1u);
  EXPECT_EQ(run.messages.seen[0].message, Path("Data/Victim") + QStringLiteral(" moved to Recycle Bin!"));
  EXPECT_FALSE(tmp_.exists("Data/Victim"));
  // The folder lands in the trash under XDG_DATA_HOME with its file intact.
  EXPECT_EQ(tmp_.read("share/Trash/files/Victim/1.txt"), "1");
}

TEST_F(ShellDirDialogTest, FailedDeletionIsReported) {
  tmp_.write("Data/Victim/keep.txt", "1");
  tmp_.write("Data/Victim/gone.txt", "1");
  ui::TShellDirDialog dialog;
  dialog.GotoDirectory(Path("Data/Victim"));
  const std::string undeletable = tmp_.file("Data/Victim/keep.txt");
  // The removal call reports EBUSY for keep.txt and really unlinks every other path; the calls are
  // reset right after the run.
  util::SetRemovalCalls({[undeletable](const std::string& path) {
                           if (path == undeletable) return EBUSY;
                           return unlink(path.c_str()) == 0 ? 0 : errno;
                         },
                         {}});
  DeleteRun run;
  DeleteWithAnswer(dialog, 0, run);
  util::SetRemovalCalls({});
  ASSERT_EQ(run.messages.seen.size(), 1u);
  // One failing file gives one error message; gone.txt is still removed while keep.txt stays.
  EXPECT_EQ(run.messages.seen[0].message, QStringLiteral("Error deleting directory:\r\n") + Path("Data/Victim") + u'!');
  EXPECT_EQ(run.messages.seen[0].type, ui::mtError);
  EXPECT_TRUE(tmp_.exists("Data/Victim/keep.txt"));
  EXPECT_FALSE(tmp_.exists("Data/Victim/gone.txt"));
}

TEST_F(ShellDirDialogTest, CancelledDeletionChangesNothing) {
  tmp_.write("Data/Victim/1.txt", "1");
  ui::TShellDirDialog dialog;
  dialog.GotoDirectory(Path("Data/Victim"));
  DeleteRun run;
  // Cancelling asks once and then changes nothing: no message, no refresh, no deletion, and the
  // tree stays put.
  DeleteWithAnswer(dialog, -1, run);
  EXPECT_EQ(run.questions.size(), 1u);
  EXPECT_TRUE(run.messages.seen.empty());
  EXPECT_EQ(run.refreshes, 0);
  EXPECT_TRUE(tmp_.exists("Data/Victim/1.txt"));
  EXPECT_EQ(dialog.ShellTreeView->Path(), Path("Data/Victim"));
}

}  // namespace

namespace {

// The path box and OK's result follow the tree after a real question window closes, when the
// chooser has not been activated again yet.
TEST_F(ShellDirDialogTest, PathBoxFollowsTheTreeAfterTheNewFolderInputCloses) {
  ui::TShellDirDialog dialog;
  QString dir = Path("Data");
  ASSERT_TRUE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    // Answers the real input window, armed before spbNewClick opens it.
    uitest::OnNextModal([](QWidget* w) {
      auto* input = qobject_cast<QInputDialog*>(w);
      ASSERT_NE(input, nullptr);
      input->setTextValue(QStringLiteral("New Folder/deeper"));
      input->accept();
    });
    d->spbNewClick();
    EXPECT_EQ(d->ShellTreeView->Path(), Path("Data/New Folder/deeper"));
    // The path box shows the new folder as soon as the window closes, without the chooser being
    // activated again.
    EXPECT_EQ(d->cbxSelectedDir->currentText(), Path("Data/New Folder/deeper"));
    d->btbOK->click();
  }));
  EXPECT_EQ(dir, Path("Data/New Folder/deeper/"));
}

TEST_F(ShellDirDialogTest, PathBoxFollowsTheTreeAfterTheDeleteQuestionCloses) {
  tmp_.write("Data/Victim/1.txt", "1");
  ui::TShellDirDialog dialog;
  MessageLog messages;  // the report afterwards; the question itself is a real window
  QString dir = Path("Data/Victim");
  ASSERT_TRUE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    // The question is a real window answered here; only the report afterwards goes through the
    // MessageLog hook.
    uitest::OnNextModal([](QWidget* w) {
      auto* question = qobject_cast<ui::TSelectDialog*>(w);
      ASSERT_NE(question, nullptr);
      ASSERT_FALSE(question->Buttons.empty());
      question->Buttons[0]->click();  // "Definitely"
    });
    d->itmDeleteClick();
    EXPECT_FALSE(tmp_.exists("Data/Victim"));
    EXPECT_EQ(d->ShellTreeView->Path(), Path("Data"));
    EXPECT_EQ(d->cbxSelectedDir->currentText(), Path("Data"));
    d->btbOK->click();
  }));
  ASSERT_EQ(messages.seen.size(), 1u);
  EXPECT_EQ(messages.seen[0].message, QStringLiteral("1 directories with 1 files deleted!"));
  // OK takes the parent now selected, not the deleted folder.
  EXPECT_EQ(dir, Path("Data/"));  // not the deleted folder
}

// F5 and the context menu read the selected folder again without rebuilding the tree: other
// folders stay expanded, the model is the same, and only the changed rows come and go.
TEST_F(ShellDirDialogTest, RefreshReadsOnlyTheSelectedFolderAgain) {
  tmp_.write("Other/Keep/k.txt", "k");
  tmp_.write("Data/Texts/Old/o.txt", "o");
  ui::TShellDirDialog dialog;
  QString dir = Path("Other/Keep");
  EXPECT_FALSE(Execute(dialog, dir, [&](ui::TShellDirDialog* d) {
    ui::TShellTreeView* tree = d->ShellTreeView;
    // Selecting Other/Keep opened Other, so this persistent index checks later that Other stays
    // open.
    const QPersistentModelIndex keep = tree->Selected();  // "Other" is open above it
    ASSERT_TRUE(tree->SetPath(Path("Data/Texts")));
    tree->expand(tree->Selected());
    const QPersistentModelIndex textsNode = tree->Selected();
    QAbstractItemModel* model = tree->model();
    // A refresh that rebuilt the model would emit modelReset; this spy proves none does.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);

    stdfs::create_directories(tmp_.file("Data/Texts/New"));
    stdfs::remove_all(tmp_.file("Data/Texts/Old"));
    const auto children = [&] {
      QStringList names;
      for (int row = 0; row < model->rowCount(textsNode); ++row)
        names << model->index(row, 0, textsNode).data().toString();
      return names;
    };
    // Before the refresh the node still shows the rows it read earlier.
    EXPECT_EQ(children(), QStringList({"Old"}));

    QTest::keyClick(tree, Qt::Key_F5);
    EXPECT_EQ(children(), QStringList({"New"}));
    EXPECT_EQ(tree->model(), model);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(keep.isValid());
    EXPECT_TRUE(tree->isExpanded(keep.parent()));  // "Other" is still open
    EXPECT_EQ(tree->Path(), Path("Data/Texts"));

    // The context menu refreshes the node under the mouse the same way.
    stdfs::create_directories(tmp_.file("Data/Texts/Another"));
    // The context menu blocks until closed, so this timer, owned by the chooser, closes the popup
    // once it appears.
    auto* closer = new QTimer(d);
    QObject::connect(closer, &QTimer::timeout, [closer] {
      if (QWidget* menu = QApplication::activePopupWidget()) {
        menu->close();
        closer->stop();
      }
    });
    closer->start(10);
    // The menu is closed without choosing anything, yet the node's rows are read again, so the
    // refresh happens when the menu is requested at that node.
    emit tree->customContextMenuRequested(tree->visualRect(textsNode).center());
    EXPECT_EQ(children(), QStringList({"Another", "New"}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(tree->isExpanded(keep.parent()));
    d->btbCancel->click();
  }));
}

}  // namespace
