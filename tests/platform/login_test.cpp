/*
 * Drives the start-at-login functions against a temporary XDG_CONFIG_HOME. The fixture replaces
 * the two things they depend on: how the installation is found and how a folder is opened. A test
 * decides whether an installation exists, calls the functions and compares the reported state with
 * the files on disk. The variable and the replacements are process-wide, so the fixture puts them
 * back after each test. The Installation tests at the end work without it.
 */
#include "platform/login.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brenvale::platform {
namespace {

// A temporary configuration folder and an installation the test decides about.
class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = ::getenv("XDG_CONFIG_HOME");
    if (old) oldConfig_ = old;
    // Keeps an unset variable apart from an empty one, so that TearDown can restore either.
    hadConfig_ = old != nullptr;
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    // Both functions read the fixture when they are called, so install() takes effect although it
    // runs after SetUp. They capture this, so TearDown has to clear them before the fixture is
    // destroyed.
    SetLoginEnvironment({[this] { return installation_; },
                         [this](const std::string& folder) {
                           opened_.push_back(folder);
                           return base::Error();
                         }});
  }
  void TearDown() override {
    SetLoginEnvironment({});
    if (hadConfig_) {
      ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  void install(const std::string& executable = "/usr/bin/brenvale-uploader") {
    installation_ =
        Installation{executable, "/usr/share/applications/" + std::string(kDesktopEntryName)};
  }
  std::string entry() const { return tmp_ / "config/autostart/com.brenvale.uploader.desktop"; }
  LoginState status() {
    // ASSERT needs a void function, so a failure is recorded with EXPECT and a plain state is
    // returned instead of dereferencing an error.
    auto s = LoginStatus();
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : LoginUnavailable;
  }

  testing::TempDir tmp_;
  std::optional<Installation> installation_;
  std::vector<std::string> opened_;

 private:
  std::string oldConfig_;
  bool hadConfig_ = false;
};

TEST_F(LoginTest, NotInstalledIsUnavailableAndTouchesNothing) {
  EXPECT_EQ(status(), LoginUnavailable);
  for (bool enabled : {true, false}) {
    base::Error err = SetStartAtLogin(enabled);
    EXPECT_TRUE(Is(err, ErrLoginNeedsInstall));
    EXPECT_EQ(err.Message(), "Start at login requires an installed application bundle");
  }
  base::Error open = OpenLoginSettings();
  EXPECT_EQ(open.Message(), "Login Items requires an installed application bundle");
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "config"));
}

TEST_F(LoginTest, EnableWritesTheAutostartEntryAndDisableRemovesIt) {
  install();
  EXPECT_EQ(status(), LoginDisabled);

  ASSERT_EQ(SetStartAtLogin(true), base::Error());
  EXPECT_EQ(status(), LoginEnabled);
  std::string written = testing::ReadFile(entry());
  EXPECT_NE(written.find("[Desktop Entry]\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nType=Application\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nExec=/usr/bin/brenvale-uploader\n"), std::string::npos) << written;

  // Enabling twice keeps one entry.
  ASSERT_EQ(SetStartAtLogin(true), base::Error());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp_ / "config/autostart"),
                          std::filesystem::directory_iterator()),
            1);

  ASSERT_EQ(SetStartAtLogin(false), base::Error());
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(status(), LoginDisabled);
  EXPECT_EQ(SetStartAtLogin(false), base::Error());
}

TEST_F(LoginTest, QuotesAnExecutablePathWithSpecialCharacters) {
  install("/opt/my \"apps\"/100%/bin/brenvale-uploader");
  ASSERT_EQ(SetStartAtLogin(true), base::Error());
  // The space calls for quotes around the whole path. Each inner quote is written as two
  // backslashes and a quote: Exec quoting adds one backslash and the string escaping of desktop
  // files doubles it. 100% becomes 100%% because a single % starts a field code.
  EXPECT_NE(testing::ReadFile(entry()).find(
                "\nExec=\"/opt/my \\\\\"apps\\\\\"/100%%/bin/brenvale-uploader\"\n"),
            std::string::npos)
      << testing::ReadFile(entry());
}

TEST_F(LoginTest, AnEntrySwitchedOffByTheDesktopCountsAsDisabled) {
  install();
  // Only keys in the [Desktop Entry] group count: the last case has Hidden=true under an action's
  // group and stays enabled.
  const std::pair<std::string, LoginState> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=x\n", LoginEnabled},
      {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", LoginDisabled},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", LoginDisabled},
      {"[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n", LoginEnabled},
  };
  for (const auto& [content, want] : cases) {
    tmp_.WriteFile("config/autostart/com.brenvale.uploader.desktop", content);
    EXPECT_EQ(status(), want) << content;
  }
}

TEST_F(LoginTest, FailureToWriteIsReported) {
  install();
  // A regular file at this path makes writing the entry fail for root too, which removed
  // permissions would not.
  tmp_.WriteFile("config/autostart", "a file where the folder belongs");
  base::Error err = SetStartAtLogin(true);
  EXPECT_TRUE(Is(err, ErrLoginNotChanged));
  EXPECT_EQ(err.Message(), "Login setting could not be changed");
}

TEST_F(LoginTest, OpenLoginSettingsShowsTheAutostartFolder) {
  install();
  ASSERT_EQ(OpenLoginSettings(), base::Error());
  EXPECT_EQ(opened_, std::vector<std::string>{tmp_ / "config/autostart"});
  // Nothing in this test created the folder before, so the call itself has to make it.
  EXPECT_TRUE(std::filesystem::is_directory(tmp_ / "config/autostart"));
}

TEST(Installation, NeedsTheDesktopEntryOfItsPrefix) {
  testing::TempDir tmp;
  std::string exe = tmp.WriteFile("prefix/bin/brenvale-uploader", "");
  EXPECT_EQ(InstallationOf(exe), std::nullopt);

  // The prefix is the parent of bin, so prefix/bin is matched with prefix/share/applications.
  std::string desktop =
      tmp.WriteFile("prefix/share/applications/com.brenvale.uploader.desktop", "");
  auto found = InstallationOf(exe);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->executable, exe);
  EXPECT_EQ(found->desktopFile, desktop);

  // The same program outside a bin folder, e.g. in a build tree.
  std::string loose = tmp.WriteFile("prefix/build/brenvale-uploader", "");
  EXPECT_EQ(InstallationOf(loose), std::nullopt);
}

TEST(Installation, ThisTestProgramIsNotInstalled) {
  SetLoginEnvironment({});
  auto state = LoginStatus();
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(*state, LoginUnavailable);
}

}  // namespace
}  // namespace brenvale::platform
