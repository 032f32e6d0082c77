// What a web page can make the uploader do through a link. The real program runs,
// connected (a token in the test's own keyring) to the real development service with a
// gallery chosen, so that any photo handed to it would be added at once. Link texts a
// page could choose reach it as a second launch's arguments, as the value of -url, over
// the activation socket and through the installed desktop entries as a browser hands a
// link to the desktop (xdg-open, gio open): every one is refused and no photo is added,
// while photos handed over around them still are.
//
// Runs inside tests/platform/with_keyring.sh, like the commands test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "app/process.h"
#include "app/run_uploader.h"
#include "app/x_server.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "platform/activation.h"
#include "platform/command_channel.h"
#include "platform/handoff_spool.h"
#include "platform/keychain.h"
#include "support/jpeg.h"
#include "support/temp_dir.h"

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

// Enough "../" to climb from any working folder of a test to the root.
std::string climb() {
  std::string up;
  for (int i = 0; i < 30; ++i) up += "../";
  return up;
}

class HostileLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service_.origin().empty());
    config_ = dir_ / "config";
    data_ = config_ + "/BRENVALE/Uploader";
    std::filesystem::create_directories(data_);
    ASSERT_EQ(chmod(data_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(browser_.c_str(), 0700), 0);
    const std::string token = http_.PairAutoApproved();
    auto client = api::Client::New(service_.origin());
    ASSERT_TRUE(client.ok()) << client.error().Message();
    origin_ = (*client)->Origin();
    ASSERT_FALSE(platform::Keychain().Save(base::Context::Background(), origin_, token))
        << "no Secret Service: run this test inside tests/platform/with_keyring.sh";

    // The folder a page would like uploaded.
    for (int i = 0; i < 2; ++i) {
      dir_.WriteFile("Private/IMG_" + std::to_string(i) + ".jpg",
                     EncodeJpeg(8, 8, static_cast<uint32_t>(100 + i)));
    }

    // The running copy, with a gallery chosen by an upload link.
    {
      FolderWatch watch(data_);
      uploader_ = std::make_unique<Process>(
          UPLOADER_BINARY,
          std::vector<std::string>{
              "-url", "brenvale-uploader://upload?handoff=" + http_.MintHandoff("gal-0005")},
          env());
      ASSERT_TRUE(watch.WaitForNew(platform::command::kSocketName, 60s));
    }
    ASSERT_TRUE(handOverAndWait().empty());
    ASSERT_EQ(known_.size(), 1u);
  }

  void TearDown() override {
    if (uploader_) {
      uploader_->Signal(SIGTERM);
      EXPECT_EQ(uploader_->Wait(60s), 0);
    }
  }

  // The environment of a desktop program of the test's user.
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", config_},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"BRENVALE_UPLOADER_APP_URL", origin_},
            {"ASAN_OPTIONS",
             std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                 ":detect_leaks=0"}};
  }

  // The program (or another one) started in the browser's working folder, with SIGTERM
  // held until the program reads it.
  std::unique_ptr<Process> startInBrowserFolder(const std::string& program,
                                                const std::vector<std::string>& args,
                                                std::map<std::string, std::string> environment) {
    std::vector<std::string> shell = {"-c", "cd \"$0\" && exec \"$@\"", browser_, program};
    shell.insert(shell.end(), args.begin(), args.end());
    return std::make_unique<Process>("/bin/sh", shell, environment, std::vector<int>{SIGTERM});
  }

  // A launch that a refused link keeps on its error window ends on SIGTERM once it has
  // decided; one that handed something over has ended by itself.
  void launchAndEnd(const std::vector<std::string>& args) {
    auto launch = startInBrowserFolder(UPLOADER_BINARY, args, env());
    launch->Signal(SIGTERM);
    EXPECT_EQ(launch->Wait(60s), 0);
  }

  // The paths of the journal's jobs, each in the chosen gallery.
  std::set<std::string> added() const {
    std::set<std::string> paths;
    for (const auto& row : JournalRows(data_ + "/" + app::kJournalFileName,
                                       "SELECT path, gallery FROM upload_jobs")) {
      EXPECT_EQ(row[1], "gal-0005") << row[0];
      paths.insert(row[0]);
    }
    return paths;
  }

  // Hands a new photo to the running copy as a file manager would, waits until it is
  // added and every hand-off before it is done with, and returns what was added since
  // the last call besides it.
  std::set<std::string> handOverAndWait() {
    const std::string photo = dir_.WriteFile("handed/IMG_" + std::to_string(handed_) + ".jpg",
                                             EncodeJpeg(8, 8, static_cast<uint32_t>(handed_)));
    ++handed_;
    FolderWatch journal(data_);
    {
      Process launch(UPLOADER_BINARY, {photo}, env());
      EXPECT_EQ(launch.Wait(60s), 0);
    }
    EXPECT_TRUE(journal.WaitUntil([&] { return added().count(photo) == 1; }, 60s))
        << "the handed-over photo was not added";
    FolderWatch spool(data_ + "/handoff");
    EXPECT_TRUE(spool.WaitUntil([&] { return platform::SpooledHandoffs(data_).empty(); }, 60s));
    std::set<std::string> now = added(), besides;
    for (const auto& path : now) {
      if (path != photo && !known_.count(path)) besides.insert(path);
    }
    known_ = std::move(now);
    return besides;
  }

  // Nothing but a photo handed over on purpose was added since the last check.
  void expectNothingAdded() {
    for (const auto& path : handOverAndWait()) ADD_FAILURE() << "added: " << path;
  }

  std::string privateFolder() const { return dir_ / "Private"; }

  TempDir dir_;
  std::string config_, data_;
  const std::string browser_ = dir_ / "browser";
  e2e::DevServiceProcess service_{{"--auto-approve"}};
  e2e::ServiceHttp http_{service_.origin()};
  std::string origin_;
  std::unique_ptr<Process> uploader_;
  int handed_ = 0;               // photos handed over on purpose
  std::set<std::string> known_;  // the journal's paths at the last check
};

TEST_F(HostileLinksTest, LinkTextsFromAPageAddNothingByLaunchOrActivation) {
  const std::string up = climb() + privateFolder().substr(1);
  const std::string code(64, '1');
  const std::vector<std::string> texts = {
      "brenvale-uploader:" + up,
      "BRENVALE-UPLOADER:" + up,
      " brenvale-uploader:" + up,
      "\tbrenvale-uploader:" + up,
      "brenvale-uploader:" + privateFolder(),
      "brenvale-uploader:~",
      "brenvale-uploader:%2e%2e/%2e%2e/" + up,
      "brenvale-uploader:" + up + "?handoff=" + code,
      "brenvale-uploader:?handoff=file://" + privateFolder(),
      "brenvale-uploader://upload?handoff=" + code + "&u=file://" + privateFolder(),
      "brenvale-uploader:///" + up,
      "http:" + up,
      "javascript:" + up,
      "handoff:" + std::string(32, 'a'),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE("launch with " + text);
    launchAndEnd({text});
    expectNothingAdded();
  }
  // The desktop's link handler passes its link as -url, which is a link whatever it says.
  for (const std::string& text :
       {std::string("../Private"), privateFolder(), "file://" + privateFolder()}) {
    SCOPED_TRACE("-url " + text);
    launchAndEnd({"-url", text});
    expectNothingAdded();
  }
  // Straight over the activation socket, the running copy refuses them itself.
  for (const auto& text : texts) {
    if (!platform::HandoffLineID(text).empty()) continue;  // the socket's own request line
    SCOPED_TRACE("activation line " + text);
    EXPECT_TRUE(platform::activation::Forward(data_ + "/activation.sock", text));
  }
  expectNothingAdded();
  EXPECT_FALSE(uploader_->Wait(0ms).has_value()) << "the running copy ended";
}

// The entries as installed, the way a browser hands a link to the desktop: its opener
// finds the link scheme's entry and starts the program found on PATH.
TEST_F(HostileLinksTest, TheDesktopsOpenersHandAPagesLinkToTheProgramWhichAddsNothing) {
  for (const char* tool : {"/usr/bin/xdg-open", "/usr/bin/gio", "/usr/bin/update-desktop-database",
                           "/usr/bin/Xvfb", "/usr/bin/python3"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing (scripts/setup)";
  }
  // xdg-open hands links to a program only on a display, as a browser has one.
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string prefix = dir_ / "usr";
  {
    Process install("/bin/sh",
                    {"-c", "exec \"$0\" --install \"$1\" --prefix \"$2\" >/dev/null", CMAKE_COMMAND,
                     BRENVALE_BUILD_DIR, prefix},
                    {});
    ASSERT_EQ(install.Wait(120s), 0);
    Process database("/usr/bin/update-desktop-database", {prefix + "/share/applications"}, {});
    ASSERT_EQ(database.Wait(60s), 0);
  }
  // The program on PATH: the built one, noting each start (its process id and arguments)
  // and holding SIGTERM until the program reads it.
  const std::string launches = dir_ / "launches";
  ASSERT_EQ(mkdir(launches.c_str(), 0700), 0);
  const std::string wrapper =
      dir_.WriteFile("bin/brenvale-uploader",
                     "#!/usr/bin/python3\n"
                     "import json, os, signal, sys\n"
                     "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})\n"
                     "note = os.path.join(os.environ['BRENVALE_TEST_LAUNCHES'], str(os.getpid()))\n"
                     "with open(note + '.tmp', 'w') as f:\n"
                     "    json.dump(sys.argv[1:], f)\n"
                     "os.rename(note + '.tmp', note)\n"
                     "os.execv('" UPLOADER_BINARY "', ['brenvale-uploader'] + sys.argv[1:])\n");
  ASSERT_EQ(chmod(wrapper.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ / "no-system-data").c_str(), 0700), 0);

  std::map<std::string, std::string> desktop = env();
  desktop["PATH"] = dir_ / "bin:/usr/bin:/bin";
  desktop["XDG_DATA_HOME"] = prefix + "/share";
  desktop["XDG_DATA_DIRS"] = dir_ / "no-system-data";
  desktop["BRENVALE_TEST_LAUNCHES"] = launches;
  desktop["DISPLAY"] = x.display();
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                           "GNOME_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY", "BROWSER"}) {
    desktop[name] = "";
  }

  const std::string up = climb() + privateFolder().substr(1);
  const std::vector<std::string> links = {
      "brenvale-uploader:" + up,
      "brenvale-uploader:" + up + "?handoff=" + std::string(64, '1'),
  };
  // The user's own defaults: none, so the desktop database chooses; and the Open With
  // entry named as the scheme's program, as an earlier version could leave it.
  const struct {
    const char* name;
    const char* mimeapps;
    bool openWith;
  } defaults[] = {
      {"no default of the user's", "[Default Applications]\n", false},
      {"Open With named for links",
       "[Default Applications]\nx-scheme-handler/brenvale-uploader=com.brenvale.uploader.desktop\n",
       true},
  };
  std::set<std::string> seen;
  for (const auto& chosen : defaults) {
    std::ofstream(config_ + "/mimeapps.list") << chosen.mimeapps;
    for (const std::vector<std::string>& opener :
         {std::vector<std::string>{"/usr/bin/xdg-open"},
          std::vector<std::string>{"/usr/bin/gio", "open"}}) {
      for (const auto& link : links) {
        SCOPED_TRACE(std::string(chosen.name) + ", " + opener.back() + " " + link);
        FolderWatch started(launches);
        std::vector<std::string> args(opener.begin() + 1, opener.end());
        args.push_back(link);
        auto opening = startInBrowserFolder(opener.front(), args, desktop);
        std::string pid;
        ASSERT_TRUE(started.WaitUntil(
            [&] {
              for (const auto& entry : std::filesystem::directory_iterator(launches)) {
                const std::string name = entry.path().filename();
                if (name.find('.') == std::string::npos && seen.insert(name).second) {
                  pid = name;
                  return true;
                }
              }
              return false;
            },
            60s))
            << "the opener started no program";
        const nlohmann::json given = nlohmann::json::parse(ReadFile(launches + "/" + pid));
        EXPECT_EQ(given.back(), link) << given;
        // Which entry started it: the link scheme's own, or Open With's as the user chose.
        EXPECT_EQ(given, chosen.openWith ? nlohmann::json({link}) : nlohmann::json({"-url", link}));
        kill(std::stoi(pid), SIGTERM);
        EXPECT_TRUE(WaitForEnd(std::stoi(pid), 60s));
        EXPECT_EQ(opening->Wait(60s), 0);
        expectNothingAdded();
      }
    }
  }
}

}  // namespace
}  // namespace brenvale::testing
