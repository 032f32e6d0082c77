// Settings: the start-at-login controls for every login state, the first-start
// default, the update controls and the tray item that follows them, the dialog itself,
// and the real autostart entry of an installed layout.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <filesystem>

#include "brand/theme.h"
#include "platform/login.h"
#include "support/scoped_env.h"
#include "ui/ui_fixture.h"
#include "ui/window_fixture.h"

namespace brenvale::testing {
namespace {

// Expected both when the login state is unavailable and when reading it fails; the user gets the
// same advice for either.
constexpr char kUnavailableNote[] =
    "Install BRENVALE Uploader (for example from its package) and open it from your "
    "applications menu to start at login.";
// Expected when setStartAtLogin returns an error.
constexpr char kChangeFailed[] =
    "Could not change this setting. Check Startup Applications in your desktop’s settings.";

// The scripted operations read and write the fixture's own fields, so a test can change an answer
// while the window is open by setting loginState_, setError_ or openError_. Tests that replace a
// function in ops_ create a new window afterwards.
class SettingsTest : public WindowFixture {
 protected:
  // The window with scripted login answers.
  ui::Window& makeWith(base::Result<platform::LoginState> state, bool release = false) {
    loginState_ = state;
    // With a tray, because several tests trigger entries of the tray menu.
    ops_ = fakeOperations(/*tray=*/true);
    ops_.loginStatus = [this] { return loginState_; };
    ops_.setStartAtLogin = [this](bool on) -> base::Error {
      // Recorded before the refusal below, so setCalls_ also counts attempts that failed.
      setCalls_.push_back(on);
      if (setError_) return setError_;
      // Reached only when the change is accepted. After a refusal loginStatus still reports the
      // old state, which the box must then show.
      loginState_ = on ? platform::LoginEnabled : platform::LoginDisabled;
      return {};
    };
    ops_.openLoginSettings = [this] { return openError_; };
    ops_.isRelease = [release] { return release; };
    // When a test calls this again, the new window is created before the assignment lets go of the
    // previous one.
    window_ = ui::Window::New(*qApp, *store_, ops_);
    return *window_;
  }

  // Goes through the menu action, as a user would. Returns null when no visible dialog results.
  QDialog* openSettings() {
    window_->window()->findChild<QAction*>("settingsAction")->trigger();
    return settings();
  }
  // Dialogs that are not visible are passed over, because a closed one may still be a child of the
  // window.
  QDialog* settings() const {
    for (auto* dialog : window_->window()->findChildren<QDialog*>()) {
      if (dialog->windowTitle() == "Settings" && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }
  // Finds a box by its exact text, or returns null. The dialog must be open, since settings() is
  // used without a check; the same holds for note below.
  QCheckBox* box(const QString& text) const {
    for (auto* b : settings()->findChildren<QCheckBox*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }
  QLabel* note(const char* name) const { return settings()->findChild<QLabel*>(name); }

  ui::PlatformOperations ops_;
  base::Result<platform::LoginState> loginState_{platform::LoginDisabled};
  // Every value passed to setStartAtLogin, in order. makeWith does not clear it, so a test that
  // loops over windows sees the calls of all of them unless it clears it itself.
  std::vector<bool> setCalls_;
  // Empty means that the change succeeds; the same goes for openError_ when the settings are
  // opened.
  base::Error setError_;
  base::Error openError_;
  // Reads the stored preference itself, not what the window shows.
  bool configured() const { return preferences_.Get(ui::preference::kLoginStartupConfigured); }
};

TEST_F(SettingsTest, LoginControlsFollowEveryLoginState) {
  const base::Error failed = base::Error::New("status failed");
  struct Row {
    const char* name;
    base::Result<platform::LoginState> state;
    bool checked, enabled, openShown;
    std::string note;
  };
  // A failed read looks just like "unavailable": unchecked, disabled and with the install note.
  // "Needs approval" is unchecked but can be clicked, and it is the one state here that offers the
  // button to the desktop's settings.
  const Row rows[] = {
      {"status fails", failed, false, false, false, kUnavailableNote},
      {"unavailable", platform::LoginUnavailable, false, false, false, kUnavailableNote},
      {"disabled", platform::LoginDisabled, false, true, false, ""},
      {"enabled", platform::LoginEnabled, true, true, false, ""},
      {"needs approval", platform::LoginRequiresApproval, false, true, true,
       "Allow BRENVALE Uploader in your desktop’s Startup Applications."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeWith(row.state);
    ASSERT_NE(openSettings(), nullptr);
    QCheckBox* login = box("Start at login");
    EXPECT_EQ(login->isChecked(), row.checked);
    EXPECT_EQ(login->isEnabled(), row.enabled);
    EXPECT_EQ(note("loginNote")->text().toStdString(), row.note);
    EXPECT_EQ(FindButton(settings(), "Open Startup Applications")->isVisible(), row.openShown);
    // Setting the box from the state must not count as a click. The list is not cleared between
    // rows, so a stray call in one row fails the later ones too.
    EXPECT_TRUE(setCalls_.empty()) << "showing the state never changes it";
    settings()->close();
  }
}

TEST_F(SettingsTest, ChangingStartAtLoginRecordsTheChoiceAndReportsFailures) {
  makeWith(platform::LoginDisabled);
  openSettings();
  // The box starts unchecked, so this click asks for true and the next one for false.
  box("Start at login")->click();
  EXPECT_EQ(setCalls_, std::vector<bool>{true});
  EXPECT_TRUE(configured());
  EXPECT_TRUE(box("Start at login")->isChecked());

  // Refuses from now on. The second click asks for false, loginState_ stays enabled, and the box
  // has to go back to checked.
  setError_ = base::Error::New("refused");
  box("Start at login")->click();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(setCalls_, (std::vector<bool>{true, false}));
  EXPECT_TRUE(box("Start at login")->isChecked()) << "the box shows the state that holds";
  EXPECT_EQ(note("loginNote")->text(), kChangeFailed);
  QAbstractButton* open = FindButton(settings(), "Open Startup Applications");
  // A failed change offers the button as well, although the state is "enabled" and needs no
  // approval.
  EXPECT_TRUE(open->isVisible());

  // openLoginSettings reads this field when it is called, so the open dialog's button now fails
  // and its message replaces the earlier one.
  openError_ = base::Error::New("no file manager");
  open->click();
  EXPECT_EQ(note("loginNote")->text(),
            "Could not open Startup Applications. Open your desktop’s settings, then choose "
            "Startup Applications.");
}

TEST_F(SettingsTest, TheFirstStartOfAReleaseTurnsStartAtLoginOnOnce) {
  struct Case {
    const char* name;
    bool release;
    bool configured;
    platform::LoginState state;
    std::vector<bool> expectSet;
    bool expectConfigured;
  };
  // The preference records that the default has been dealt with. A copy that is already on makes
  // no call but is still recorded, so turning it off later is not undone at the next start. A copy
  // that is not installed is left unrecorded, so a later start can still apply the default.
  const Case cases[] = {
      {"release, first start", true, false, platform::LoginDisabled, {true}, true},
      {"release, user turned it off before", true, true, platform::LoginDisabled, {}, true},
      {"release, already on", true, false, platform::LoginEnabled, {}, true},
      {"release, not installed", true, false, platform::LoginUnavailable, {}, false},
      {"development build", false, false, platform::LoginDisabled, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls pile up across windows; without this the first case's {true} would show up in the next
    // one.
    setCalls_.clear();
    // Must be stored before Start, which is expected to act on it.
    preferences_.Set(ui::preference::kLoginStartupConfigured, c.configured);
    makeWith(c.state, c.release).Start();
    EXPECT_EQ(setCalls_, c.expectSet);
    EXPECT_EQ(configured(), c.expectConfigured);
  }
}

TEST_F(SettingsTest, OneDialogWithDisconnectDisabledWhileNotConnected) {
  makeWith(platform::LoginEnabled);
  // The connection is configured but Start is not called, so no account is connected.
  window_->ConfigureConnection(connection());
  QDialog* first = openSettings();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), QSize(420, 360));
  // Found by position, as is the update check at index 1 in the tests below: a change in the tray
  // menu's order has to be followed here.
  window_->trayMenu()->actions().at(3)->trigger();  // the tray's "Settings…"
  // Counts the dialogs itself, because settings() returns the first visible one and would hide a
  // second.
  int open = 0;
  for (auto* dialog : window_->window()->findChildren<QDialog*>()) {
    open += dialog->windowTitle() == "Settings" && dialog->isVisible();
  }
  EXPECT_EQ(open, 1);
  QAbstractButton* disconnect = FindButton(first, "Disconnect account");
  ASSERT_NE(disconnect, nullptr);
  EXPECT_FALSE(disconnect->isEnabled());
  EXPECT_TRUE(ShowsLabel(first, "Disconnecting stops current uploads."));
  SaveScreenshot(first, "settings_light");
  // The theme applies to the whole application, so the standard palette is put back after the dark
  // screenshot for whatever runs next.
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  SaveScreenshot(first, "settings_dark");
  brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());

  // "Done" closes it; the next one is a fresh dialog with the same state.
  FindButton(first, "Done")->click();
  ASSERT_TRUE(WaitUntil([&] { return settings() == nullptr; }));
  ASSERT_NE(openSettings(), nullptr);
  EXPECT_TRUE(box("Start at login")->isChecked());
}

TEST_F(SettingsTest, UpdateControlsFollowTheUpdater) {
  makeWith(platform::LoginDisabled);
  openSettings();
  QCheckBox* automatic = box("Check for updates automatically");
  QAbstractButton* check = FindButton(settings(), "Check for updates");
  // Looks the action up at each call, so it follows the menu of whichever window is current.
  auto trayCheck = [&] { return window_->trayMenu()->actions().at(1); };

  // Nothing reported yet: no updater in this build.
  EXPECT_FALSE(automatic->isEnabled());
  EXPECT_EQ(note("updateNote")->text(), "Update checking isn’t available in this build.");
  EXPECT_FALSE(check->isEnabled());
  EXPECT_FALSE(trayCheck()->isEnabled());

  window_->UpdaterChanged({.Available = true, .CanCheck = true, .Automatic = true});
  // Waits instead of checking at once, so the test does not depend on the report showing before
  // UpdaterChanged returns.
  ASSERT_TRUE(WaitUntil([&] { return check->isEnabled(); }));
  EXPECT_TRUE(automatic->isEnabled());
  EXPECT_TRUE(automatic->isChecked());
  EXPECT_EQ(note("updateNote")->text(), "");
  EXPECT_TRUE(trayCheck()->isEnabled());

  // Still available but unable to check right now: the button and the tray entry are disabled
  // together.
  window_->UpdaterChanged({.Available = true, .CanCheck = false, .Automatic = true});
  ASSERT_TRUE(WaitUntil([&] { return !check->isEnabled(); }));
  EXPECT_FALSE(trayCheck()->isEnabled());

  // A switch the updater refuses puts the box back.
  int switches = 0;
  ops_.setAutomaticUpdates = [&](bool) {
    ++switches;
    return base::Error::New("refused");
  };
  // Ends the first window and the dialog it owns, so automatic and check point to nothing from
  // here on and the box is looked up afresh below.
  window_.reset();
  window_ = ui::Window::New(*qApp, *store_, ops_);
  window_->UpdaterChanged({.Available = true, .CanCheck = true, .Automatic = true});
  // The condition may run several times and triggers the settings action each time; that works
  // because a dialog that is already open is not doubled.
  ASSERT_TRUE(WaitUntil(
      [&] { return openSettings() && box("Check for updates automatically")->isEnabled(); }));
  // Asks to switch from on to off, which the operation refuses.
  box("Check for updates automatically")->click();
  // Exactly one call: putting the box back must not itself count as another switch.
  EXPECT_EQ(switches, 1);
  EXPECT_TRUE(box("Check for updates automatically")->isChecked());
  EXPECT_EQ(note("updateNote")->text(), "Could not change update checking. Try again.");
}

TEST_F(SettingsTest, ACheckThatCannotStartSaysSoButABusyUpdaterIsQuiet) {
  // Used here to fill ops_; the window it makes is replaced once the update operation is set.
  makeWith(platform::LoginDisabled);
  ops_.checkForUpdates = [] { return platform::ErrUpdateInProgress; };
  window_ = ui::Window::New(*qApp, *store_, ops_);
  window_->UpdaterChanged({.Available = true, .CanCheck = true, .Automatic = false});
  // Triggering a disabled action does nothing, so without this wait the check for a missing
  // message box would pass with no update check made.
  ASSERT_TRUE(WaitUntil([&] { return window_->trayMenu()->actions().at(1)->isEnabled(); }));
  window_->trayMenu()->actions().at(1)->trigger();
  // An update already in progress is no failure to the user, so no message appears.
  EXPECT_EQ(window_->window()->findChild<QMessageBox*>(), nullptr);

  // The same steps with the other error, which must be reported: the two outcomes differ only in
  // what checkForUpdates returns.
  ops_.checkForUpdates = [] { return platform::ErrUpdatesUnavailable; };
  window_ = ui::Window::New(*qApp, *store_, ops_);
  window_->UpdaterChanged({.Available = true, .CanCheck = true, .Automatic = false});
  ASSERT_TRUE(WaitUntil([&] { return window_->trayMenu()->actions().at(1)->isEnabled(); }));
  window_->trayMenu()->actions().at(1)->trigger();
  auto* box = window_->window()->findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Could not check for updates");
  EXPECT_EQ(box->text(), "Reopen BRENVALE Uploader and try again.");
  // The tray can be used while the window is hidden, and the message belongs to the window, so the
  // window has to be up as well.
  EXPECT_TRUE(window_->window()->isVisible());
}

// The real autostart entry: an installed layout in a temporary prefix.
TEST_F(SettingsTest, TheBoxWritesAndRemovesTheAutostartEntryOfAnInstalledCopy) {
  const std::string config = dir_ / "config";
  // Points the autostart directory into the test's own folder, so the user's real entry is not
  // touched.
  testing::ScopedEnv configHome("XDG_CONFIG_HOME", config);
  // Makes the platform code see an installed copy in the temporary prefix; without an installation
  // the box would be disabled.
  platform::SetLoginEnvironment(
      {[&] {
         return std::optional<platform::Installation>(platform::Installation{
             dir_ / "prefix/bin/brenvale-uploader",
             dir_ / "prefix/share/applications/com.brenvale.uploader.desktop"});
       },
       {}});
  // Marks the first-start default as dealt with, so only the clicks below change the entry.
  preferences_.Set(ui::preference::kLoginStartupConfigured, true);
  ops_ = fakeOperations(/*tray=*/true);
  // The real functions take the place of the scripted ones, so the box now reads and changes the
  // entry on disk.
  ops_.loginStatus = platform::LoginStatus;
  ops_.setStartAtLogin = platform::SetStartAtLogin;
  window_ = ui::Window::New(*qApp, *store_, ops_);
  // Autostart entries live in the "autostart" folder under XDG_CONFIG_HOME.
  const std::string entry = config + "/autostart/com.brenvale.uploader.desktop";

  openSettings();
  ASSERT_TRUE(box("Start at login")->isEnabled());
  // No entry exists yet, so the first click turns the setting on and writes the file, and the
  // second turns it off and removes it.
  box("Start at login")->click();
  EXPECT_TRUE(std::filesystem::exists(entry));
  box("Start at login")->click();
  EXPECT_FALSE(std::filesystem::exists(entry));

  // Changed behind the window's back: the next foreground refresh shows it.
  ASSERT_FALSE(platform::SetStartAtLogin(true));
  // The dialog has stayed open with the box unchecked since the second click; the refresh has to
  // read the state again and update it in place.
  window_->RefreshLoginState();
  EXPECT_TRUE(box("Start at login")->isChecked());

  // The environment is shared by the whole process and its function uses this fixture's dir_, so
  // it must not outlast the test.
  platform::SetLoginEnvironment({});
}

}  // namespace
}  // namespace brenvale::testing
