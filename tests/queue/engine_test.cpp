// The engine around the step: how failures are shown, when jobs are tried again, and
// how it stops, also when the journal stops accepting writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "api/errors.h"
#include "base/crypto_library.h"
#include "base/thread_start.h"
#include "queue/engine_fixture.h"
#include "source/errors.h"

namespace brenvale::queue::testing {
namespace {

using std::chrono::seconds;

TEST_F(EngineTest, FailuresAreShownByWhatTheUserCanDo) {
  const std::string signIn = "Sign in again to continue.";
  const std::string invalid =
      "This photo could not be prepared. Choose Cancel upload, then export a new JPEG and add it "
      "again.";
  const std::string gallery = "Could not upload this photo. Check the gallery, then retry.";
  const std::string changed = "Photo unavailable or changed. Restore the original, then retry.";
  const std::string retry = "Connection interrupted. Retrying automatically.";
  auto http = [](int status, const char* code = "") {
    return base::Error::Make(api::HTTPError{status, code});
  };
  struct Case {
    const char* name;
    base::Error err;
    const char* state;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"expired", api::ErrUnauthorized, "attention", signIn},
      {"expired_wrapped", base::Errorf("{}: renew", api::ErrUnauthorized), "attention", signIn},
      {"invalid_jpeg", http(422, "invalid_jpeg"), "attention", invalid},
      {"unprocessable", http(422), "attention", invalid},
      {"conflict", http(409), "attention", gallery},
      {"bad_request", http(400), "attention", gallery},
      {"not_found", http(404), "attention", gallery},
      {"server_error", http(503), "retrying", retry},
      {"storage_forbidden", http(403), "retrying", retry},
      {"unusable_answer", api::ErrResponse, "retrying", retry},
      {"no_answer", api::errNetwork, "retrying", retry},
      // Earlier rows win when an error carries several reasons.
      {"changed_over_status", base::Errorf("{}: {}", source::ErrChanged, http(409)), "attention",
       changed},
      {"expired_over_status", base::Errorf("{}: {}", http(422), api::ErrUnauthorized), "attention",
       signIn},
  };
  std::map<std::string, base::Error> failure;  // by job ID
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    ids.push_back(AddPhoto(std::string(c.name) + ".jpg", PhotoBytes(100)));
    failure[ids.back()] = c.err;
  }
  remote_.SetBefore([&](const base::Context&, const Call& call) -> base::Error {
    return call.op == "create" ? failure.at(call.job) : base::Error();
  });
  StartEngine();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    journal::Job job = WaitForJob(ids[i], [](const journal::Job& j) {
      return j.State == "attention" || j.State == "retrying";
    });
    EXPECT_EQ(job.State, cases[i].state);
    EXPECT_EQ(job.Message, cases[i].message);
  }
}

TEST_F(EngineTest, APhotoThatCannotBeHashedSaysSoAndUploadsOnceLibcryptoIsThere) {
  const std::string bytes = PhotoBytes(kPart + 100);
  const std::string id = AddPhoto("a.jpg", bytes);
  {
    base::CryptoLibraryForTesting missing("libcrypto-missing.so.0");
    StartEngine();
    journal::Job stopped = WaitForState(id, "attention");
    EXPECT_EQ(stopped.Message,
              "Could not hash this photo: OpenSSL’s libcrypto is missing. Install it, then retry.");
    EXPECT_FALSE(engine_->Err()) << "the engine keeps running";
    // The journal says "attention" a moment before the worker lets go of the job.
    WaitIdle();
  }
  ASSERT_FALSE(engine_->Retry(id));
  journal::Job done = WaitForState(id, "complete");
  EXPECT_EQ(remote_.Received(done.UploadID), bytes);
}

TEST_F(EngineTest, WithoutThreadsItStopsWithThatReasonAndLeavesTheJobsAlone) {
  const std::string id = AddPhoto("a.jpg", PhotoBytes(100));
  const journal::Job before = Job(id);
  {
    base::FailThreadStartsForTesting noThreads;
    StartEngine();
  }
  EXPECT_TRUE(base::Is(engine_->Err(), base::ErrNoThread)) << engine_->Err().Message();
  EXPECT_GE(changed_.load(), 1) << "the listener hears of the stop";
  StopEngine();
  const journal::Job after = Job(id);
  EXPECT_EQ(after.State, before.State);
  EXPECT_EQ(after.Message, before.Message);
}

TEST_F(EngineTest, BacksOffAfterEachFailureAndResetsAfterASuccess) {
  const std::string id = AddPhoto("photo.jpg", PhotoBytes(100));
  std::mutex mu;
  int creates = 0;
  bool processing = false;
  remote_.SetBefore([&](const base::Context&, const Call& call) -> base::Error {
    std::lock_guard lock(mu);
    if (call.op == "create" && ++creates <= 6) return api::errNetwork;
    if (call.op == "upload" && processing) return api::errNetwork;
    return {};
  });
  // The seventh attempt succeeds but leaves the photo processing; polling it then fails.
  remote_.SetRewriteView([&](const Call& call, api::UploadView& view) {
    if (call.op != "complete") return;
    std::lock_guard lock(mu);
    processing = true;
    view.Status = "processing";
    view.PhotoID.reset();
  });

  StartEngine();
  std::vector<int64_t> waits;
  size_t seen = 0;
  for (int attempt = 1; attempt <= 8; ++attempt) {
    remote_.WaitForCalls(1);  // the attempt reached the service
    WaitIdle();
    // The longest wait an idle worker began since the attempt started is the job's delay.
    std::vector<base::Duration> sleeps = clock_.Sleeps();
    int64_t wait = 0;
    for (size_t i = seen; i < sleeps.size(); ++i) {
      if (sleeps[i] < std::chrono::hours(1)) {
        wait = std::max<int64_t>(wait, sleeps[i] / std::chrono::milliseconds(1));
      }
    }
    waits.push_back(wait);
    seen = sleeps.size();
    remote_.ClearCalls();
    Advance(std::chrono::milliseconds(wait));
  }
  EXPECT_EQ(waits, (std::vector<int64_t>{2000, 4000, 8000, 16000, 32000, 32000, 1000, 2000}));
  EXPECT_EQ(Job(id).State, "retrying");
}

// Makes every later change of the journal's jobs fail, as a full disk would, through a
// connection of its own.
void RefuseWrites(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  int rc = sqlite3_exec(db,
                        "CREATE TRIGGER refuse_writes BEFORE UPDATE ON upload_jobs "
                        "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;",
                        nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

TEST_F(EngineTest, JournalThatRefusesWritesStopsBothWorkers) {
  const std::string bytes = PhotoBytes(kPart + 10);
  const std::string sending = AddPhoto("sending.jpg", bytes);
  const std::string waiting = AddPhoto("waiting.jpg", PhotoBytes(100));
  base::Signal released;
  remote_.SetBefore([&](const base::Context& ctx, const Call& call) -> base::Error {
    // One worker waits at the service until it is stopped; the other loses its journal
    // while a part is on its way.
    if (call.op == "create" && call.job == waiting) {
      base::Error err = HangUntilDone(ctx);
      released.Fire();
      return err;
    }
    if (call.op == "put" && call.part == 1) RefuseWrites(dir_ / "queue.sqlite");
    return {};
  });
  StartEngine();
  WaitUntilNotified([&] { return static_cast<bool>(engine_->Err()); });
  Await(released);  // the failure also stopped the other worker's attempt

  base::Error fatal = engine_->Err();
  EXPECT_NE(fatal.Message().find("database or disk is full"), std::string::npos);
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), seconds(60));
  EXPECT_FALSE(engine_->Stop(ctx));
  cancel();
  EXPECT_EQ(engine_->Err(), fatal);

  // Nothing is lost: the job stays as last saved, with its upload.
  journal::Job job = Job(sending);
  EXPECT_EQ(job.State, "uploading");
  EXPECT_EQ(job.UploadID, remote_.UploadOf(sending).ID);
  EXPECT_TRUE(job.Parts.empty());
  EXPECT_THAT(remote_.Puts(), ::testing::ElementsAre(1));

  // A stopped engine refuses commands with its cancellation.
  EXPECT_TRUE(base::Is(engine_->Command(sending, "pause"), base::Canceled));
  EXPECT_TRUE(base::Is(engine_->Retry(sending), base::Canceled));
}

TEST_F(EngineTest, AStopOutsideASaveStillReachesTheListener) {
  const std::string id = AddPhoto("photo.jpg", PhotoBytes(100));
  // The job's saves go through; only scheduling its next look (after the attempt) fails,
  // so no save reports the stop.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "queue.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse_schedule BEFORE UPDATE OF ready_at ON upload_jobs "
                         "WHEN NEW.ready_at <> 0 AND NEW.ready_at <> OLD.ready_at "
                         "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  StartEngine();
  WaitUntilNotified([&] { return static_cast<bool>(engine_->Err()); });
  EXPECT_NE(engine_->Err().Message().find("database or disk is full"), std::string::npos);
  EXPECT_EQ(Job(id).State, "complete") << "what was saved before the stop stays";
}

TEST_F(EngineTest, ErrAnswersWhileACommandWaitsForABusyJournal) {
  StartEngine();
  WaitIdle();  // no worker touches the journal from here on
  // Another program holds the journal's write lock: Pause all waits for it inside the
  // engine's command lock (for up to the journal's 5-second busy timeout).
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "queue.sqlite").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  base::Result<int64_t> paused = base::Error(base::Canceled);
  std::thread pausing([&] { paused = engine_->PauseAll(); });
  // The store's one connection is taken once Pause all has begun its transaction; a
  // read meanwhile runs out of its short deadline.
  for (;;) {
    auto [probe, cancel] =
        base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(50));
    auto read = store_->Uploads(probe, kAccount, kOrigin);
    cancel();
    if (!read.ok() && base::Is(read.error(), base::DeadlineExceeded)) break;
  }

  // The window asks while the transaction still waits.
  EXPECT_FALSE(engine_->Err());

  // Let go before the busy timeout: Pause all then goes through, so it was still
  // waiting when Err answered.
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  pausing.join();
  EXPECT_TRUE(paused.ok()) << paused.error().Message();
}

TEST_F(EngineTest, StopReturnsTheCallersErrorWhenItEndsFirst) {
  AddPhoto("photo.jpg", PhotoBytes(100));
  base::Signal entered, release;
  remote_.SetBefore([&](const base::Context&, const Call&) -> base::Error {
    entered.Fire();
    // A call that does not notice cancellation until the test lets it go.
    return release.Wait(base::Context::Background());
  });
  StartEngine();
  Await(entered);

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  EXPECT_TRUE(base::Is(engine_->Stop(ctx), base::Canceled));

  release.Fire();
  StopEngine();  // the workers end on their own
  EXPECT_FALSE(engine_->Err()) << "stopping is not a failure";
}

}  // namespace
}  // namespace brenvale::queue::testing
