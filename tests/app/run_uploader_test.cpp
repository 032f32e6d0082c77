// The run phase in this process, over a real data folder: links that arrive while the
// journal opens (one from the command line, two from a second real launch) reach the
// window in arrival order once it shows, as do photos of a later launch and those the
// last run left; a bridge that cannot start leaves the window working with one line on
// standard error.
#include "app/run_uploader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <future>

#include "api/fakes.h"
#include "app/process.h"
#include "app/quiet_settings.h"
#include "journal/store.h"
#include "platform/handoff_spool.h"
#include "support/temp_dir.h"
#include "ui/window.h"

namespace brenvale::app {
namespace {

using namespace std::chrono_literals;

std::string link(char digit) {
  return "brenvale-uploader://upload?handoff=" + std::string(64, digit);
}

class RunUploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_ / "data";
    testing::UseQuietSettings(settings_, data_, &receiver_);
  }

  // Takes the data folder as the running copy, with the given command-line links.
  void own(const std::vector<std::string>& links) {
    auto acquired =
        platform::AcquireInstance(base::Context::Background(), data_, links,
                                  [this](const std::string& l) { return receiver_.receive(l); });
    ASSERT_TRUE(acquired.ok()) << acquired.error().Message();
    ASSERT_TRUE(acquired->owner);
    instance_ = std::move(acquired->instance);
    settings_.instance = instance_.get();
  }

  void TearDown() override {
    if (instance_) (void)instance_->Close();
  }

  testing::TempDir dir_;
  std::string data_;
  LinkReceiver receiver_;
  std::unique_ptr<platform::Instance> instance_;
  RunSettings settings_;
};

TEST_F(RunUploaderTest, LinksWaitingWhileTheJournalOpensAreActivatedInArrivalOrder) {
  own({link('1')});
  const std::string journalPath = data_ + "/queue.sqlite";
  // While the journal "opens", a second launch forwards two more links over the
  // activation socket and ends.
  std::optional<int> secondLaunch;
  settings_.startupOperations.open = [&]() -> base::Result<std::unique_ptr<journal::Store>> {
    testing::Process second(UPLOADER_BINARY, {"-data-dir", data_, link('2'), link('3')}, {});
    secondLaunch = second.Wait(30s);
    return journal::Open(base::Context::Background(), journalPath);
  };
  ui::Window* window = nullptr;
  bool shownBeforeFirstLink = false;
  std::vector<std::string> activated;
  settings_.windowStarted = [&](ui::Window& w) { window = &w; };
  settings_.activated = [&](const std::string& l) {
    if (activated.empty()) shownBeforeFirstLink = window && window->window()->isVisible();
    activated.push_back(l);
    if (activated.size() == 3) window->Quit();
  };

  runUploader(*qApp, settings_);

  EXPECT_EQ(secondLaunch, 0);
  EXPECT_EQ(activated, (std::vector<std::string>{link('1'), link('2'), link('3')}));
  EXPECT_TRUE(shownBeforeFirstLink);
  EXPECT_FALSE(receiver_.receive(link('4'))) << "links are refused once the quit began";
  // The journal was closed: its write-ahead log is gone.
  struct stat st;
  EXPECT_NE(stat((journalPath + "-wal").c_str(), &st), 0);
  EXPECT_EQ(stat(journalPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RunUploaderTest, PhotosOfALaterLaunchAndThoseTheLastRunLeftWaitInTheWindow) {
  // A request that the last run took but had not added yet.
  auto left = platform::SpoolHandoff(data_, {{dir_ / "left.jpg"}, std::nullopt});
  ASSERT_TRUE(left.ok());
  own({});
  std::optional<int> secondLaunch;
  settings_.startupOperations.open = [&]() -> base::Result<std::unique_ptr<journal::Store>> {
    testing::Process second(
        UPLOADER_BINARY,
        {"-data-dir", data_, dir_ / "a.jpg", "file://" + (dir_ / "My%20b.jpg"), link('2')}, {});
    secondLaunch = second.Wait(30s);
    return journal::Open(base::Context::Background(), data_ + "/queue.sqlite");
  };
  ui::Window* window = nullptr;
  std::vector<std::string> activated;
  QString waiting;
  settings_.windowStarted = [&](ui::Window& w) { window = &w; };
  settings_.activated = [&](const std::string& line) {
    activated.push_back(line);
    if (activated.size() < 2) return;
    waiting = window->window()->findChild<QLabel*>("handoffWaiting")->text();
    window->Quit();
  };

  runUploader(*qApp, settings_);

  EXPECT_EQ(secondLaunch, 0);
  ASSERT_EQ(activated.size(), 2u);
  EXPECT_NE(platform::HandoffLineID(activated[0]), "");
  EXPECT_EQ(activated[1], link('2'));
  EXPECT_EQ(waiting, "Connect your account to upload 3 photos.");
  // Nothing was added, so both requests stay for the next start.
  const auto spooled = platform::SpooledHandoffs(data_);
  ASSERT_EQ(spooled.size(), 2u);
  EXPECT_EQ(spooled[0], *left);
  EXPECT_EQ(spooled[1], platform::HandoffLineID(activated[0]));
  auto request = platform::ReadHandoff(data_, spooled[1]);
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->Paths, (std::vector<std::string>{dir_ / "a.jpg", dir_ / "My b.jpg"}));
}

TEST_F(RunUploaderTest, ABridgeThatCannotStartLeavesTheWindowWorking) {
  own({});
  // Another holder of the bridge's lock.
  int lock = open((data_ + "/lightroom.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  bool visible = false;
  settings_.windowStarted = [&](ui::Window& w) {
    visible = w.window()->isVisible();
    w.Activate(link('a'));  // the window still takes links
    visible = visible && w.pendingHandoff() == std::string(64, 'a');
    w.Quit();
  };
  ::testing::internal::CaptureStderr();
  runUploader(*qApp, settings_);
  std::string err = ::testing::internal::GetCapturedStderr();
  close(lock);

  EXPECT_TRUE(visible);
  EXPECT_NE(err.find("Lightroom could not connect to the uploader. Reopen the uploader to try "
                     "again.\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace brenvale::app
