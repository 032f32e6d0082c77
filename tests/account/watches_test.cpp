// Watch folders at work for the account: photos copied into a watched folder become
// jobs of its destination once they settle, other files are passed over, a paused
// watch adds nothing until it is resumed, a watch of another account waits, and a new
// start adds what arrived while nothing watched; under "Pause all" their jobs start
// paused. A photo the journal refused is added once it takes it again, and one first
// seen cut short leaves the incomplete list once it arrives whole.
#include "account/watches.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "account/account_fixture.h"
#include "support/jpeg.h"
#include "ui/scripted_service.h"

namespace brenvale::account {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedService;

// Makes every journal opened in this process refuse new jobs a given number of times,
// as a full or locked one does, and counts the refusals.
class RefusingJournal {
 public:
  static RefusingJournal& Get() {
    static RefusingJournal journal;
    return journal;
  }
  void Refuse(int times) {
    std::lock_guard lock(mu_);
    left_ = times;
  }
  bool WaitForRefusals(int count) {
    std::unique_lock lock(mu_);
    return refused_cv_.wait_for(lock, 30s, [&] { return refused_ >= count; });
  }

 private:
  RefusingJournal() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RefusingJournal::attach));
  }
  static int attach(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_set_authorizer(db, &RefusingJournal::authorize, &Get());
    return SQLITE_OK;
  }
  static int authorize(void* self, int action, const char* table, const char*, const char*,
                       const char*) {
    if (action != SQLITE_INSERT || !table || std::strcmp(table, "upload_jobs") != 0)
      return SQLITE_OK;
    auto* journal = static_cast<RefusingJournal*>(self);
    std::lock_guard lock(journal->mu_);
    if (journal->left_ == 0) return SQLITE_OK;
    --journal->left_;
    ++journal->refused_;
    journal->refused_cv_.notify_all();
    return SQLITE_DENY;
  }

  std::mutex mu_;
  std::condition_variable refused_cv_;
  int left_ = 0;
  int refused_ = 0;
};

class WatchesTest : public testing::AccountTest {
 protected:
  // Before the journal opens, so that it can be made to refuse.
  static void SetUpTestSuite() { RefusingJournal::Get(); }
  // The watches go before the account they follow.
  void TearDown() override {
    watches_.reset();
    AccountTest::TearDown();
  }
  static Account::EngineStarter noEngine() {
    return [](const base::Context&, journal::Store&, api::Remote&, const std::string&,
              const std::string&, const std::string&,
              queue::Engine::Changed) -> std::unique_ptr<queue::Engine> { return nullptr; };
  }
  Account& connected() {
    Account& a = make(service_.origin(), ScriptedService::Token(), noEngine());
    service_.beforeStop = [this] {
      watches_.reset();
      drop();
    };
    a.Restore();
    EXPECT_TRUE(UntilState(State::kConnected));
    return a;
  }
  void start() {
    watches_ = std::make_unique<Watches>(*account_, *store_,
                                         watch::Options{.settle = 100ms, .retry = 200ms});
    ASSERT_FALSE(watches_->Start([this] {
      std::lock_guard lock(watchMu_);
      watchChanged_.notify_all();
    }));
  }
  // Waits until holds(List()) after a change of the watches.
  bool until(const std::function<bool(const std::vector<WatchState>&)>& holds) {
    std::unique_lock lock(watchMu_);
    return watchChanged_.wait_for(lock, 30s, [&] { return holds(watches_->List()); });
  }
  std::string photo(const std::string& folder, const std::string& name, uint32_t seed) {
    const std::string staged = dir_.WriteFile("staged/" + name, testing::EncodeJpeg(8, 8, seed));
    std::filesystem::create_directories(folder);
    std::filesystem::rename(staged, folder + "/" + name);
    return folder + "/" + name;
  }
  size_t jobsIn(const std::string& gallery) {
    auto jobs = store_->Uploads(base::Context::Background(), "acct-1", account_->Now().origin);
    size_t n = 0;
    for (const auto& job : jobs.ok() ? *jobs : std::vector<journal::Job>{})
      n += job.Destination.GalleryID == gallery ? 1 : 0;
    return n;
  }

  ScriptedService service_;
  std::unique_ptr<Watches> watches_;
  std::mutex watchMu_;
  std::condition_variable watchChanged_;
};

TEST_F(WatchesTest, PhotosInAWatchedFolderBecomeJobsOfItsDestinationAndAPausedWatchWaits) {
  connected();
  // A watch of another account, made earlier: it waits.
  ASSERT_TRUE(store_
                  ->AddWatchFolder(base::Context::Background(), "acct-2", account_->Now().origin,
                                   dir_ / "theirs", {"g9", "", "Theirs"})
                  .ok());
  start();
  const std::string folder = dir_ / "tethered";
  std::filesystem::create_directories(folder);
  auto added = watches_->Add(folder, {"g1", "s1", "Weddings / Ceremony"});
  ASSERT_TRUE(added.ok()) << added.error().Message();
  ASSERT_TRUE(until([](const auto& list) {
    return list.size() == 2 && list[0].state == WatchState::State::kWaiting &&
           list[1].state == WatchState::State::kWatching;
  }));

  for (int i = 0; i < 3; ++i) photo(folder + "/card 1", "IMG_" + std::to_string(i) + ".jpg", i);
  dir_.WriteFile("tethered/IMG_0.xmp", "sidecar");
  ASSERT_TRUE(until([](const auto& list) { return list[1].added == 3; }));
  EXPECT_EQ(jobsIn("g1"), 3u);

  // Paused: photos wait in the folder; resumed, the scan adds them.
  ASSERT_FALSE(watches_->Pause(added->ID, true));
  ASSERT_TRUE(until([](const auto& list) { return list[1].state == WatchState::State::kPaused; }));
  photo(folder, "IMG_3.jpg", 3);
  ASSERT_FALSE(watches_->Pause(added->ID, false));
  ASSERT_TRUE(until([](const auto& list) { return list[1].added == 4; }));
  EXPECT_EQ(jobsIn("g1"), 4u);
  EXPECT_EQ(jobsIn("g9"), 0u);

  // A new start adds what arrived meanwhile, and nothing twice.
  watches_.reset();
  photo(folder, "IMG_4.jpg", 4);
  start();
  ASSERT_TRUE(until([](const auto& list) { return list.size() == 2 && list[1].added == 1; }));
  EXPECT_EQ(jobsIn("g1"), 5u);

  // Under "Pause all", a watched photo's job starts paused like any other.
  const std::string origin = account_->Now().origin;
  ASSERT_TRUE(store_->PauseAllUploads(base::Context::Background(), "acct-1", origin).ok());
  const std::string late = photo(folder, "IMG_5.jpg", 5);
  ASSERT_TRUE(until([](const auto& list) { return list[1].added == 2; }));
  auto jobs = store_->Uploads(base::Context::Background(), "acct-1", origin);
  ASSERT_TRUE(jobs.ok());
  for (const auto& job : *jobs) {
    if (job.Candidate.Path == late) {
      EXPECT_EQ(job.Control, journal::ControlPause);
    }
  }

  ASSERT_FALSE(watches_->Remove(added->ID));
  ASSERT_TRUE(until([](const auto& list) { return list.size() == 1; }));
}

TEST_F(WatchesTest, APhotoTheJournalRefusedIsAddedOnceTheJournalTakesItAgain) {
  connected();
  start();
  const std::string folder = dir_ / "tethered";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(watches_->Add(folder, {"g1", "", "Weddings"}).ok());
  ASSERT_TRUE(until([](const auto& list) {
    return list.size() == 1 && list[0].state == WatchState::State::kWatching;
  }));

  RefusingJournal::Get().Refuse(1);
  const std::string refused = photo(folder, "IMG_0001.jpg", 1);
  ASSERT_TRUE(RefusingJournal::Get().WaitForRefusals(1));
  ASSERT_TRUE(until([](const auto& list) { return list[0].added == 1; }));
  auto jobs = store_->Uploads(base::Context::Background(), "acct-1", account_->Now().origin);
  ASSERT_TRUE(jobs.ok());
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ((*jobs)[0].Candidate.Path, refused);
}

TEST_F(WatchesTest, APhotoFirstSeenCutShortLeavesTheIncompleteListWhenItArrivesWhole) {
  connected();
  start();
  const std::string folder = dir_ / "tethered";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(watches_->Add(folder, {"g1", "", "Weddings"}).ok());

  // The writer stopped halfway, and later finished the file in place.
  const std::string whole = testing::EncodeJpeg(64, 64, 7);
  const std::string path = folder + "/IMG_0001.jpg";
  dir_.WriteFile("tethered/IMG_0001.jpg", whole.substr(0, whole.size() / 2));
  ASSERT_TRUE(until([&](const auto& list) {
    return list.size() == 1 && list[0].incomplete == std::vector<std::string>{path};
  }));
  EXPECT_EQ(jobsIn("g1"), 0u);
  dir_.WriteFile("tethered/IMG_0001.jpg", whole);
  ASSERT_TRUE(until([](const auto& list) { return list[0].added == 1; }));
  EXPECT_EQ(watches_->List()[0].incomplete, std::vector<std::string>{});
  auto jobs = store_->Uploads(base::Context::Background(), "acct-1", account_->Now().origin);
  ASSERT_TRUE(jobs.ok());
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ((*jobs)[0].Candidate.Bytes, static_cast<int64_t>(whole.size()));
}

TEST_F(WatchesTest, WithoutAConnectionWatchesWaitAndNoneCanBeAdded) {
  make(service_.origin(), "", noEngine());
  service_.beforeStop = [this] {
    watches_.reset();
    drop();
  };
  ASSERT_TRUE(store_
                  ->AddWatchFolder(base::Context::Background(), "acct-1", service_.origin(),
                                   dir_ / "tethered", {"g1", "", "Weddings"})
                  .ok());
  start();
  ASSERT_TRUE(until([](const auto& list) {
    return list.size() == 1 && list[0].state == WatchState::State::kWaiting;
  }));
  EXPECT_TRUE(watches_->Add(dir_ / "other", {"g1", "", "Weddings"}).error().Is(ErrNoAccount));
}

}  // namespace
}  // namespace brenvale::account
