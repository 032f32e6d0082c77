// The main window's frame: layout and first texts, the control rules before and after a
// connection is configured, Activate, the menus, the close button, and the quit
// sequence with its update hand-off. Real journal, real service client (its origin
// refuses connections), credentials in memory.
#include "ui/window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "api/fakes.h"
#include "brand/theme.h"
#include "journal/store.h"
#include "support/temp_dir.h"
#include "ui/ui_fixture.h"
#include "ui/window_fixture.h"

namespace brenvale::ui {
namespace {

using testing::FindButton;
using testing::WaitUntil;
using testing::WindowFixture;

// The prefix up to and including "handoff=" is 35 characters long, and 64 hex digits follow it.
constexpr char kLink[] =
    "brenvale-uploader://upload?handoff="
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Same form as kLink with different digits, so a test can tell which of the two links was kept.
constexpr char kOtherLink[] =
    "brenvale-uploader://upload?handoff="
    "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

using WindowTest = testing::WindowFixture;

// Follows a first start with a configured connection but no saved token, from the hidden window to
// the settled empty list. The texts that depend on restoring or loading are waited for, since they
// need not be there when Start returns.
TEST_F(WindowTest, StartsNotConnectedWithTheEmptyListText) {
  Window& w = make();
  w.ConfigureConnection(connection());
  EXPECT_TRUE(w.window()->isHidden()) << "New shows nothing";
  w.Start();

  QMainWindow* main = w.window();
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(dockVisible_);
  EXPECT_EQ(main->windowTitle(), "BRENVALE Uploader");
  EXPECT_EQ(main->size(), QSize(700, 560));
  // Restoring finds no saved token: not connected, and no error text.
  ASSERT_TRUE(WaitUntil([&] { return shows("Not connected"); }));
  ASSERT_TRUE(WaitUntil([&] { return shows("Connect your account to start uploading."); }));
  EXPECT_TRUE(status()->isHidden());
  EXPECT_TRUE(FindButton(main, "Connect account")->isVisibleTo(main));
  EXPECT_TRUE(FindButton(main, "Choose gallery")->isVisibleTo(main));
  // The three add buttons are shown but disabled until an account is connected, so each needs both
  // the visibility and the enabled state to be right.
  EXPECT_FALSE(FindButton(main, "Choose gallery")->isEnabled());
  EXPECT_FALSE(FindButton(main, "Choose photo")->isEnabled());
  EXPECT_FALSE(FindButton(main, "Choose folder")->isEnabled());
  EXPECT_FALSE(FindButton(main, "Stop adding")->isVisibleTo(main));
  EXPECT_TRUE(FindButton(main, "Clear finished")->isVisibleTo(main));
  EXPECT_FALSE(FindButton(main, "Clear finished")->isEnabled());
  EXPECT_FALSE(FindButton(main, "Refresh")->isEnabled());
  // Searched by type alone, which yields the scene picker as long as no other combo box is found
  // before it.
  auto* scene = main->findChild<QComboBox*>();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->placeholderText(), "Choose a scene");
  EXPECT_EQ(scene->width(), 200);
  EXPECT_FALSE(scene->isEnabled());
  // The list load finds no jobs: the count line hides, the empty text shows.
  ASSERT_TRUE(WaitUntil([&] { return named("count")->isHidden(); }));
  EXPECT_FALSE(main->findChild<QListView*>()->isVisibleTo(main));

  testing::SaveScreenshot(main, "main_window_light");
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  testing::SaveScreenshot(main, "main_window_dark");
  // The theme is set on the application, which later tests in this process share, so the standard
  // palette is put back.
  brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());
}

// Neither ConfigureConnection nor Start is called and nothing is waited for, so these checks see
// the window just as New leaves it. It is still hidden, which shows allows for.
TEST_F(WindowTest, WithoutAConnectionTheDestinationLabelStandsInForTheGalleryButton) {
  Window& w = make();
  QMainWindow* main = w.window();
  EXPECT_TRUE(shows("No gallery selected"));
  EXPECT_FALSE(FindButton(main, "Choose gallery")->isVisibleTo(main));
  EXPECT_FALSE(FindButton(main, "Clear finished")->isVisibleTo(main));
  EXPECT_TRUE(shows("Loading photos…")) << "until the first list load";
  EXPECT_TRUE(shows("Connect your account to start uploading."));
}

TEST_F(WindowTest, ActivateKeepsTheNewestLinkUntilConnected) {
  Window& w = make();
  w.ConfigureConnection(connection());

  // "nothex" is not a run of hex digits, so the link is refused with a message and nothing is kept
  // as pending.
  w.Activate("brenvale-uploader://upload?handoff=nothex");
  EXPECT_EQ(status()->text(),
            "Could not open this gallery. Return to BRENVALE and choose Open uploader again, or "
            "use the gallery picker.");
  EXPECT_TRUE(w.pendingHandoff().empty());
  EXPECT_TRUE(w.window()->isVisible()) << "every activation shows the window";

  w.Activate(kLink);
  EXPECT_EQ(status()->text(), "Connect your account to open this gallery.");
  // A second link before connecting replaces the first: the pending value becomes the "fedc…"
  // digits, not the "0123…" ones.
  w.Activate(kOtherLink);
  EXPECT_EQ(w.pendingHandoff(), std::string(kOtherLink).substr(35));

  w.Hide();
  // An empty string stands for an activation without a link. It must show the hidden window again
  // and leave the pending digits alone.
  w.Activate("");
  EXPECT_TRUE(w.window()->isVisible());
  EXPECT_EQ(w.pendingHandoff(), std::string(kOtherLink).substr(35)) << "a plain activation";
}

// Each half has its own scope because the second make destroys the first window, which would leave
// the first w dangling.
TEST_F(WindowTest, CloseButtonHidesWithATrayAndMinimisesWithout) {
  {
    Window& w = make(/*tray=*/true);
    w.Show();
    w.window()->close();
    EXPECT_TRUE(w.window()->isHidden());
    EXPECT_FALSE(dockVisible_);
    // The tray's "Show uploader" brings it back.
    w.trayMenu()->actions().at(0)->trigger();
    EXPECT_TRUE(w.window()->isVisible());
    EXPECT_TRUE(dockVisible_);
  }
  {
    Window& w = make(/*tray=*/false);
    w.Show();
    w.window()->close();
    // Without a tray there is no tray item to bring a hidden window back, so closing must leave it
    // minimised and not hidden.
    EXPECT_FALSE(w.window()->isHidden());
    EXPECT_TRUE(w.window()->isMinimized());
  }
}

TEST_F(WindowTest, MenusAndTheTrayMenuFollowTheUpdater) {
  Window& w = make();
  QStringList file;
  for (auto* action : w.window()->menuBar()->actions()) file << action->text();
  EXPECT_EQ(file, (QStringList{"File", "Settings"}));
  QStringList fileItems;
  for (auto* action : w.window()->menuBar()->actions().at(0)->menu()->actions()) {
    fileItems << action->text();
  }
  // Separators are listed too, and their empty text gives the "" entries.
  EXPECT_EQ(fileItems, (QStringList{"Show uploader", "", "Pause all", "Resume all", "", "Quit"}));

  // Reads the menu afresh on each call and writes separators as a dash, so their positions are
  // checked along with the items.
  auto trayItems = [&] {
    QStringList items;
    for (auto* action : w.trayMenu()->actions()) {
      items << (action->isSeparator() ? "—" : action->text());
    }
    return items;
  };
  EXPECT_EQ(w.trayMenu()->title(), "BRENVALE Uploader");
  EXPECT_EQ(trayItems(),
            (QStringList{"Show uploader", "Check for updates", "About BRENVALE Uploader",
                         "Settings…", "—", "Pause all", "Resume all", "—", "Quit"}));
  // Index 1 is "Check for updates" in the order just checked. Adding an item above it shifts this
  // index and those used in the tests below.
  auto checkItem = [&] { return w.trayMenu()->actions().at(1); };
  EXPECT_FALSE(checkItem()->isEnabled()) << "no updater has reported yet";

  w.UpdaterChanged({.Available = true, .CanCheck = true, .Automatic = false});
  ASSERT_TRUE(WaitUntil([&] { return checkItem()->isEnabled(); }));
  // Available stays true and only CanCheck changes, which shows that CanCheck alone is enough to
  // disable the item.
  w.UpdaterChanged({.Available = true, .CanCheck = false, .Automatic = false});
  ASSERT_TRUE(WaitUntil([&] { return !checkItem()->isEnabled(); }));
}

TEST_F(WindowTest, AboutBoxNamesTheVersion) {
  Window& w = make();
  // Hidden first, so that the visible window below proves the About item shows it.
  w.Hide();
  // The box is looked up right after trigger returns, so the action has to open it without
  // blocking. A nested dialog loop would hang the test here.
  w.trayMenu()->actions().at(2)->trigger();
  EXPECT_TRUE(w.window()->isVisible());
  auto* box = w.window()->findChild<QMessageBox*>("aboutBox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "About BRENVALE Uploader");
  EXPECT_EQ(box->text(),
            "Version 0.3.6\n\nUploads resume when your connection returns. Originals stay on "
            "your computer.");
  box->close();
}

TEST_F(WindowTest, QuitRunsTheShutdownOnceAndDropsLateResults) {
  Window& w = make();
  w.ConfigureConnection(connection());
  w.Start();
  // The callback counts runs of the shutdown, while quits_ counts calls to the faked
  // quitApplication. The two are checked apart because OnQuit has run by the time Quit returns,
  // but the application's quit may come later.
  int onQuit = 0;
  w.OnQuit = [&] { ++onQuit; };

  w.Quit();
  w.Quit();
  EXPECT_TRUE(w.closing());
  EXPECT_EQ(onQuit, 1);
  ASSERT_TRUE(WaitUntil([&] { return quits_ == 1; }));

  // Results that arrive after the quit began are dropped.
  w.UpdaterChanged({.Available = true, .CanCheck = true, .Automatic = true});
  // Lets pending events run, so an update that was merely queued would have reached the menu by
  // now. No updater reported before the quit, so the item must still be disabled.
  QTest::qWait(0);
  EXPECT_FALSE(w.trayMenu()->actions().at(1)->isEnabled());
  w.Show();
  EXPECT_EQ(onQuit, 1);
}

// PrepareUpdate runs the same shutdown as Quit but ends by calling the given callback where
// quitApplication would have been called. Once that shutdown is done, later requests skip straight
// to their final step.
TEST_F(WindowTest, AnUpdateHandOffReplacesTheQuitAndLaterQuitsAreImmediate) {
  Window& w = make();
  w.ConfigureConnection(connection());
  w.Start();
  int onQuit = 0;
  int resumed = 0;
  w.OnQuit = [&] { ++onQuit; };

  w.PrepareUpdate([&] { ++resumed; });
  ASSERT_TRUE(WaitUntil([&] { return resumed == 1; }));
  EXPECT_EQ(onQuit, 1);
  EXPECT_EQ(quits_, 0) << "the updater continues instead of the quit";

  w.PrepareUpdate([&] { ++resumed; });
  ASSERT_TRUE(WaitUntil([&] { return resumed == 2; })) << "a second request resumes at once";
  w.Quit();
  // No wait is needed: with the shutdown already done, Quit calls quitApplication before it
  // returns. Closing the window then raises the count from 1 to 2, while onQuit stays at 1.
  EXPECT_EQ(quits_, 1);
  w.window()->close();  // the close button now quits as well
  EXPECT_EQ(quits_, 2);
  EXPECT_EQ(onQuit, 1);
}

}  // namespace
}  // namespace brenvale::ui
