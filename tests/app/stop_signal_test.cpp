// SIGTERM ends the real program cleanly, whether the start-up screen or the main
// window is up: exit status 0, the journal closed, the data folder free for the next
// start. The launch's error windows end on SIGTERM and SIGINT too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/process.h"
#include "base/context.h"
#include "journal/store.h"
#include "support/temp_dir.h"
#include "ui/keyring_bus.h"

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

  // blocked: the stop signals the program starts with blocked; one sent at once then
  // waits for the program to read it, whatever it is doing by then. By default without a
  // session bus: the saved connection fails at once instead of asking a desktop's keyring.
  std::unique_ptr<Process> launch(const std::string& appURL = "http://127.0.0.1:9",
                                  const std::vector<int>& blocked = {},
                                  const std::string& bus = "") {
    return std::make_unique<Process>(
        UPLOADER_BINARY, std::vector<std::string>{"-data-dir", data_, "-app-url", appURL},
        std::map<std::string, std::string>{
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_CONFIG_HOME", dir_ / "config"},
            {"DBUS_SESSION_BUS_ADDRESS", bus.empty() ? "unix:path=" + dir_ / "no-bus" : bus},
        },
        blocked);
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

// The window restores the saved connection from a keyring that keeps it waiting (its
// password prompt is shown to nobody), or from a bus without any keyring.
TEST_F(StopSignalTest, WhileTheKeyringKeepsTheRestoreWaitingOrThereIsNone) {
  for (auto keyring : {KeyringBus::Keyring::kPrompt, KeyringBus::Keyring::kNone}) {
    const bool stuck = keyring == KeyringBus::Keyring::kPrompt;
    SCOPED_TRACE(stuck ? "stuck keyring" : "no keyring");
    KeyringBus bus(keyring, /*forThisProcess=*/false);
    ASSERT_TRUE(bus.ready());
    auto process = launch("http://127.0.0.1:9", {}, bus.address());
    ASSERT_TRUE(WaitForFile(data_, "lightroom.json", 30s));
    if (stuck) {
      ASSERT_TRUE(bus.waitForCalls("Prompt", 1, 30000));
    }
    process->Signal(SIGTERM);
    // Far sooner than the keyring's own time-out of a minute.
    EXPECT_EQ(process->Wait(10s), 0);
    EXPECT_TRUE(LockIsFree(data_ + "/owner.lock"));
  }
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

// A launch that cannot go on shows its error window until the user quits; an interrupt
// or terminate signal ends it the same way, with status 0 and the folder untouched.
TEST_F(StopSignalTest, TheLaunchErrorWindowsEndOnASignal) {
  struct Case {
    const char* name;
    std::string appURL;
    int signal;
  };
  const Case cases[] = {
      // The single-instance step fails: a file where the data folder should be.
      {"folder failure", "http://127.0.0.1:9", SIGTERM},
      // The service address is not one the program can use.
      {"start-up settings", "ftp://example.invalid", SIGINT},
  };
  ASSERT_EQ(rmdir(data_.c_str()), 0);
  int file = open(data_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  close(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = launch(c.appURL, {SIGINT, SIGTERM});
    process->Signal(c.signal);
    EXPECT_EQ(process->Wait(30s), 0) << "the error window did not end on the signal";
    struct stat st;
    ASSERT_EQ(stat(data_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
  }
}

}  // namespace
}  // namespace brenvale::testing
