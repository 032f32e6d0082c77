// The running copy's side of "add --wait" in-process, over a real journal on disk and the
// real command channel: each photo is reported once its job settles (uploaded, stuck,
// cancelled or gone), the document follows, and each change of the journal costs the
// waiting command the same few statements however many photos still wait.
#include "app/command_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "account/account_fixture.h"
#include "platform/command_channel.h"
#include "support/jpeg.h"
#include "ui/scripted_service.h"

namespace brenvale::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScriptedService;

// Counts the statements that the journals opened in this process run on threads other
// than the one that first asked: the test's own writes are not counted. It also tells
// when a thread it follows has moved on from the first kind of statement it ran.
class StatementCount {
 public:
  static StatementCount& Get() {
    static StatementCount count;
    return count;
  }
  int64_t Others() const { return others_.load(); }
  // Follows the calling thread from now on.
  void Follow() {
    std::lock_guard lock(mu_);
    followed_ = std::this_thread::get_id();
    first_.clear();
    movedOn_ = false;
  }
  bool WaitUntilTheFollowedThreadMovesOn() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return movedOn_; });
  }

 private:
  StatementCount() : test_(std::this_thread::get_id()) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementCount::attach));
  }
  static int attach(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementCount::traced, &Get());
    return SQLITE_OK;
  }
  static int traced(unsigned, void* self, void*, void* text) {
    auto* count = static_cast<StatementCount*>(self);
    if (std::this_thread::get_id() != count->test_) ++count->others_;
    std::lock_guard lock(count->mu_);
    if (std::this_thread::get_id() != count->followed_ || count->movedOn_) return 0;
    const std::string sql = static_cast<const char*>(text);
    if (count->first_.empty()) {
      count->first_ = sql;
    } else if (sql != count->first_) {
      count->movedOn_ = true;
      count->cv_.notify_all();
    }
    return 0;
  }

  const std::thread::id test_;
  std::atomic<int64_t> others_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread::id followed_;
  std::string first_;
  bool movedOn_ = false;
};

// The answer lines of one command, as they arrive.
class Answers {
 public:
  void Add(const std::string& line) {
    std::lock_guard lock(mu_);
    lines_.push_back(json::parse(line, nullptr, false));
    arrived_.notify_all();
  }
  // The next line; a discarded value when none came in time.
  json Next() {
    std::unique_lock lock(mu_);
    if (!arrived_.wait_for(lock, 30s, [&] { return !lines_.empty(); }))
      return json(json::value_t::discarded);
    json line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mu_;
  std::condition_variable arrived_;
  std::deque<json> lines_;
};

class AddWaitTest : public testing::AccountTest {
 protected:
  // Before the journal opens, so that its statements are counted.
  static void SetUpTestSuite() { StatementCount::Get(); }
  void TearDown() override {
    if (server_) server_->Close();
    if (command_.joinable()) command_.join();
    server_.reset();
    service_.reset();
    AccountTest::TearDown();
  }

  void connect() {
    auto noEngine = [](const base::Context&, journal::Store&, api::Remote&, const std::string&,
                       const std::string&, const std::string&,
                       queue::Engine::Changed) -> std::unique_ptr<queue::Engine> {
      return nullptr;
    };
    account::Account& a = make(scripted_.origin(), ScriptedService::Token(), noEngine);
    scripted_.beforeStop = [this] { drop(); };
    a.Restore();
    ASSERT_TRUE(UntilState(account::State::kConnected));
    ASSERT_TRUE(a.ChooseGallery("gal-1", "Weddings"));
  }
  // Sends an add of paths that waits, on a thread of its own.
  void addAndWait(const std::vector<std::string>& paths) {
    ASSERT_EQ(mkdir((dir_ / "data").c_str(), 0700), 0);
    // Once the photos are in, the command looks up their jobs and then starts to follow
    // them.
    CommandService::Hooks hooks;
    hooks.added = [](const account::IntakeOutcome&) { StatementCount::Get().Follow(); };
    service_ = std::make_unique<CommandService>(*account_, *store_, dir_ / "data", hooks);
    const std::string socket = dir_ / "command.sock";
    auto server = platform::command::Server::Listen(
        socket, [this](const std::string& request, platform::command::Connection& connection) {
          service_->Serve(request, connection);
        });
    ASSERT_TRUE(server.ok()) << server.error().Message();
    server_ = std::move(*server);
    const std::string request = json{{"command", "add"}, {"paths", paths}, {"wait", true}}.dump();
    command_ = std::thread([this, socket, request] {
      (void)platform::command::Exchange(socket, request,
                                        [this](const std::string& line) { answers_.Add(line); });
    });
  }
  // The owner's jobs once there are count of them.
  std::vector<journal::Job> jobsOnce(size_t count) {
    const base::Context bg = base::Context::Background();
    auto [limit, stop] = base::WithTimeout(bg, 30s);
    for (;;) {
      auto changed = store_->Changes();
      auto jobs = store_->Uploads(bg, "acct-1", account_->Now().origin);
      if (jobs.ok() && jobs->size() >= count) {
        stop();
        return *jobs;
      }
      if (changed->Wait(limit)) {
        stop();
        return {};
      }
    }
  }
  void settle(journal::Job job, const char* state) {
    job.State = state;
    if (job.State == journal::StateComplete) job.PhotoID = "photo-" + job.ID;
    if (job.State == journal::StateAttention) job.Message = "Could not read this photo.";
    ASSERT_FALSE(store_->SaveUpload(base::Context::Background(), job));
  }
  // Deletes the job behind the store's back, as a pruning of history would.
  void removeBehind(const journal::Job& job) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "queue.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const std::string sql = "DELETE FROM upload_jobs WHERE id='" + job.ID + "'";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  ScriptedService scripted_;
  std::unique_ptr<CommandService> service_;
  std::unique_ptr<platform::command::Server> server_;
  std::thread command_;
  Answers answers_;
};

TEST_F(AddWaitTest, EachPhotoIsReportedOnceItSettlesAndEachChangeCostsTheSameFewReads) {
  connect();
  // A photo's look at the journal after a change: one, with room for one more.
  constexpr int64_t kReadsPerChange = 2;
  constexpr size_t kPhotos = 120;
  for (size_t i = 0; i < kPhotos; ++i) {
    dir_.WriteFile("shoot/IMG_" + std::to_string(1000 + i) + ".jpg",
                   testing::EncodeJpeg(8, 8, static_cast<uint32_t>(i)));
  }
  addAndWait({dir_ / "shoot"});
  std::vector<journal::Job> jobs = jobsOnce(kPhotos);
  ASSERT_EQ(jobs.size(), kPhotos);
  // Settled before the command found them, they would be told only in the document.
  ASSERT_TRUE(StatementCount::Get().WaitUntilTheFollowedThreadMovesOn());

  // One job settles per change; the command reports it before the next.
  int64_t before = 0, most = 0;
  size_t mostWhileWaiting = 0;
  for (size_t i = 0; i + 3 < kPhotos; ++i) {
    settle(jobs[i], journal::StateComplete);
    json answer = answers_.Next();
    ASSERT_TRUE(answer.contains("photo")) << answer.dump();
    EXPECT_EQ(answer["photo"]["path"], jobs[i].Candidate.Path);
    EXPECT_EQ(answer["photo"]["state"], "complete");
    const int64_t now = StatementCount::Get().Others();
    if (i > 0 && now - before > most) {
      most = now - before;
      mostWhileWaiting = kPhotos - i;
    }
    before = now;
  }
  EXPECT_LE(most, kReadsPerChange)
      << "after a change with " << mostWhileWaiting << " photos waiting";

  // The last three: one stuck, one cancelled and one gone from the journal (which only
  // the next change brings to light).
  removeBehind(jobs[kPhotos - 1]);
  settle(jobs[kPhotos - 2], journal::StateCancelled);
  settle(jobs[kPhotos - 3], journal::StateAttention);
  std::map<std::string, std::pair<std::string, std::string>> told;
  for (int i = 0; i < 3; ++i) {
    json answer = answers_.Next();
    ASSERT_TRUE(answer.contains("photo")) << answer.dump();
    told[answer["photo"]["path"].get<std::string>()] = {
        answer["photo"]["state"].get<std::string>(), answer["photo"]["message"].get<std::string>()};
  }
  EXPECT_EQ(told[jobs[kPhotos - 3].Candidate.Path],
            std::make_pair(std::string("attention"), std::string("Could not read this photo.")));
  EXPECT_EQ(told[jobs[kPhotos - 2].Candidate.Path].first, "cancelled");
  EXPECT_EQ(told[jobs[kPhotos - 1].Candidate.Path].first, "removed");

  json document = answers_.Next();
  ASSERT_TRUE(document.contains("request")) << document.dump();
  EXPECT_EQ(document["added"], kPhotos);
  EXPECT_EQ(document["photos"].size(), kPhotos);
  EXPECT_EQ(document["arrived"], false);
}

}  // namespace
}  // namespace brenvale::app
