// SIGTERM ends the real program cleanly, whether the start-up screen or the main
// window is up: exit status 0, the journal closed, the data folder free for the next
// start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "app/process.h"
#include "base/context.h"
#include "journal/store.h"
#include "support/temp_dir.h"

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

class StopSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_ / "data";
    ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ / "config").c_str(), 0700), 0);
  }

  std::unique_ptr<Process> launch() {
    return std::make_unique<Process>(
        UPLOADER_BINARY,
        std::vector<std::string>{"-data-dir", data_, "-app-url", "http://127.0.0.1:9"},
        std::map<std::string, std::string>{
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_CONFIG_HOME", dir_ / "config"},
            // No secret store: the saved connection fails at once instead of asking a
            // desktop's keyring.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ / "no-bus"},
        });
  }

  void expectCleanExit(Process& process) {
    EXPECT_EQ(process.Wait(30s), 0);
    EXPECT_TRUE(LockIsFree(data_ + "/owner.lock"));
    struct stat st;
    EXPECT_NE(stat((data_ + "/queue.sqlite-wal").c_str(), &st), 0) << "journal left open";
    EXPECT_NE(stat((data_ + "/lightroom.json").c_str(), &st), 0) << "bridge left published";
  }

  TempDir dir_;
  std::string data_;
};

TEST_F(StopSignalTest, WithTheMainWindowUp) {
  auto process = launch();
  // The bridge publishes itself once the window has been built.
  ASSERT_TRUE(WaitForFile(data_, "lightroom.json", 30s));
  process->Signal(SIGTERM);
  expectCleanExit(*process);

  // The next start takes the folder over.
  auto next = launch();
  ASSERT_TRUE(WaitForFile(data_, "lightroom.json", 30s));
  // A second signal right behind the first is not handled: the quit already runs.
  next->Signal(SIGTERM);
  next->Signal(SIGTERM);
  expectCleanExit(*next);
}

TEST_F(StopSignalTest, WithTheStartUpScreenUp) {
  // A journal of a newer version keeps the start-up screen up with its failure.
  {
    auto store = journal::Open(base::Context::Background(), data_ + "/queue.sqlite");
    ASSERT_TRUE(store.ok());
    ASSERT_FALSE((*store)->Close());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data_ + "/queue.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 12", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto process = launch();
  // The activation socket exists once this copy owns the folder, which is after the
  // stop signals were blocked: from then on SIGTERM is the program's to handle.
  ASSERT_TRUE(WaitForFile(data_, "activation.sock", 30s));
  process->Signal(SIGINT);
  EXPECT_EQ(process->Wait(30s), 0);
  EXPECT_TRUE(LockIsFree(data_ + "/owner.lock"));
  struct stat st;
  EXPECT_NE(stat((data_ + "/lightroom.json").c_str(), &st), 0) << "no window, no bridge";
}

}  // namespace
}  // namespace brenvale::testing
