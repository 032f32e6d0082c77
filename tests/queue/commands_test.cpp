// The user's pause, resume, cancel and retry, and the renewal a retry asks for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <set>

#include "api/errors.h"
#include "base/sha256.h"
#include "journal/sqlite.h"
#include "queue/engine_fixture.h"

namespace brenvale::queue::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Parks the worker inside its first part upload, pauses, then resumes. The pause must end the
// attempt without recording a failure, so State and Message stay as they were while the part was
// being sent and Control alone shows the pause.
TEST_F(EngineTest, PauseInterruptsWithoutChangingTheJobAndResumeRunsItAtOnce) {
  const std::string bytes = PhotoBytes(kPart + 100);
  const std::string id = AddPhoto("photo.jpg", bytes);
  base::Signal sending;
  // Atomic because the test thread clears it while the service hook reads it on a worker's thread.
  std::atomic<bool> hang{true};
  remote_.SetBefore([&](const base::Context& ctx, const Call& call) -> base::Error {
    if (call.op == "put" && hang) {
      sending.Fire();
      return HangUntilDone(ctx);
    }
    return {};
  });
  StartEngine();
  Await(sending);
  // Read while the worker is held in the put, so this is the job as last saved before the
  // interruption and a stable base for the comparisons below.
  journal::Job running = Job(id);
  const int notified = changed_;

  ASSERT_FALSE(engine_->Command(id, "pause"));
  EXPECT_GT(changed_, notified);
  WaitIdle();  // the attempt ended and nobody picked the paused job again
  journal::Job paused = Job(id);
  EXPECT_EQ(paused.Control, "pause");
  EXPECT_EQ(paused.State, running.State);
  EXPECT_EQ(paused.Message, running.Message);

  // Cleared before the resume; otherwise the new attempt's put would hang as the first one did.
  hang = false;
  // The test never advances the manual clock, so a resumed job that had to sit out a back-off
  // would never reach "complete" and the wait below would fail.
  const base::Time before = clock_.Now();
  ASSERT_FALSE(engine_->Command(id, ""));
  journal::Job done = WaitForState(id, "complete");
  EXPECT_EQ(done.Control, "");
  EXPECT_TRUE(clock_.Now().Equal(before)) << "resuming must not wait for the back-off";
  // The photo is 8,388,608 + 100 bytes, so it takes two parts. The comparison shows that the
  // interrupted first part was sent in full after the resume and that the second followed it.
  EXPECT_EQ(remote_.Received(done.UploadID), bytes);
}

TEST_F(EngineTest, CommandsReachOnlyTheEnginesAccount) {
  // The same file queued for another account and for the same account elsewhere.
  const std::string path = dir_.WriteFile("photo.jpg", PhotoBytes(100));
  journal::Candidate candidate{path, "photo.jpg", 100, {}, {}};
  struct Owner {
    std::string account, origin;
  };
  // Each entry differs from the engine's own pair in one half: the first in the account, the
  // second in the origin. A lookup that ignored either half would find one of these jobs.
  const std::vector<Owner> others = {{"account-2", kOrigin}, {kAccount, "https://other.test"}};
  std::vector<std::string> ids;
  for (const Owner& o : others) {
    ASSERT_TRUE(store_
                    ->AcceptUploads(base::Context::Background(), {candidate},
                                    {"gallery-1", "", "Gallery"}, o.account, o.origin)
                    .ok());
    auto jobs = store_->Uploads(base::Context::Background(), o.account, o.origin);
    // The size check guards the front() below and makes sure the ID belongs to the job just
    // accepted.
    ASSERT_TRUE(jobs.ok() && jobs->size() == 1);
    ids.push_back(jobs->front().ID);
  }
  StartEngine();
  for (size_t i = 0; i < others.size(); ++i) {
    for (const char* control : {"pause", "cancel"}) {
      // A job of another owner gets the same answer as an ID that does not exist.
      EXPECT_TRUE(base::Is(engine_->Command(ids[i], control), journal::ErrNoRows))
          << others[i].account << " " << others[i].origin << " " << control;
    }
    // Read back under the owner's own account and origin, to show that the refused commands left
    // no control on the row.
    auto job =
        store_->Upload(base::Context::Background(), ids[i], others[i].account, others[i].origin);
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(job->Control, "") << others[i].account << " " << others[i].origin;
  }
}

// One combination of what the job recorded locally and what the service holds. Together they
// decide which calls a cancel makes and whether the job ends as cancelled or complete.
struct CancelCase {
  const char* name;
  bool hashed;                   // the job recorded its SHA-256
  const char* upload;            // the job's upload ID ("" for none)
  const char* service_status;    // status of the service's upload ("" for none)
  const char* state;             // expected end state
  std::vector<const char*> ops;  // expected service calls
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelTest : public EngineTest, public ::testing::WithParamInterface<CancelCase> {};

// Jobs waiting for the user ("attention") are picked again once cancelled.
TEST_P(CancelTest, CancelsOnTheServiceUnlessTheUploadFinished) {
  const CancelCase& c = GetParam();
  const std::string bytes = PhotoBytes(1000);
  const std::string id = AddPhoto("photo.jpg", bytes);
  // Tests the first character, so an empty status leaves the fake service without any upload for
  // this job.
  if (*c.service_status) {
    auto upload = FakeRemote::Held::Of("upload-1", id, bytes);
    upload.Status = c.service_status;
    if (upload.Status == "complete") upload.PhotoID = "photo-1";
    remote_.AddUpload(upload);
  }
  // Done before the engine starts, so that the workers first meet the job in this state.
  Edit(id, [&](journal::Job& job) {
    if (c.hashed) job.SHA256 = base::Sha256Hex(bytes).value();
    job.UploadID = c.upload;
    job.State = "attention";
    job.Message = "Could not upload this photo. Check the gallery, then retry.";
  });
  StartEngine();
  ASSERT_FALSE(engine_->Command(id, "cancel"));

  journal::Job job = WaitForState(id, c.state);
  std::vector<std::string> ops;
  for (const Call& call : remote_.Calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, std::vector<std::string>(c.ops.begin(), c.ops.end()));
  if (job.State == "complete") {
    EXPECT_EQ(job.PhotoID, "photo-1");
    EXPECT_EQ(job.Message, "Ready");
  } else {
    EXPECT_EQ(job.Message, "Cancelled");
  }
  EXPECT_TRUE(job.Terminal());
}

// Without a hash or upload ID nothing was announced, so no call is made. With a hash but no ID an
// upload may exist: "create" finds it, and "cancel" follows if it is still open. If the service
// reports the upload complete, in answer to either call, the job ends "complete" with photo-1
// instead of "cancelled".
INSTANTIATE_TEST_SUITE_P(
    Jobs, CancelTest,
    ::testing::Values(
        CancelCase{"never_announced", false, "", "", "cancelled", {}},
        CancelCase{"create_answer_lost", true, "", "uploading", "cancelled", {"create", "cancel"}},
        CancelCase{"open_upload", true, "upload-1", "uploading", "cancelled", {"cancel"}},
        CancelCase{"finished_meanwhile", true, "upload-1", "complete", "complete", {"cancel"}},
        CancelCase{"create_finished_meanwhile", true, "", "complete", "complete", {"create"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A record that no longer decodes is never picked, so only the user's cancel ends the
// service upload it still names; one that names none costs the service nothing.
TEST_F(EngineTest, RemovingADamagedRecordEndsTheUploadItStillNames) {
  const std::string bytes = PhotoBytes(1000);
  const std::string open = AddPhoto("open.jpg", bytes);
  const std::string plain = AddPhoto("plain.jpg", PhotoBytes(1000, 2));
  remote_.AddUpload(FakeRemote::Held::Of("upload-1", open, bytes));
  // The upload ID has to be stored while the record still decodes; the damage below leaves it in
  // place.
  Edit(open, [&](journal::Job& job) {
    job.SHA256 = base::Sha256Hex(bytes).value();
    job.UploadID = "upload-1";
    job.State = "uploading";
  });
  // Valid JSON, but not a job; and no JSON at all.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "queue.sqlite").c_str(), &db), SQLITE_OK);
  // The store has the same file open. With the timeout this second connection waits up to 5
  // seconds for a lock instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  // The first update spoils one field and leaves the rest of the JSON, including the upload ID,
  // readable. The second leaves nothing from which an ID could be read.
  const std::string damage =
      "UPDATE upload_jobs SET payload=json_set(payload,'$.Bytes','many') WHERE id='" + open +
      "'; UPDATE upload_jobs SET payload='{' WHERE id='" + plain + "';";
  ASSERT_EQ(sqlite3_exec(db, damage.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  StartEngine();
  WaitIdle();
  EXPECT_THAT(remote_.Calls(), IsEmpty());
  ASSERT_FALSE(engine_->RemoveDamaged(plain));
  EXPECT_THAT(remote_.Calls(), IsEmpty());
  ASSERT_FALSE(engine_->RemoveDamaged(open));
  // The call list is not cleared between the removals, so this one entry also proves that removing
  // the other record made no call.
  EXPECT_THAT(remote_.Calls(), ElementsAre(Call{"cancel", 0, "", "upload-1"}));
  auto left = store_->VisibleUploads(base::Context::Background(), kAccount, kOrigin);
  ASSERT_TRUE(left.ok());
  EXPECT_THAT(*left, IsEmpty());
}

// Two jobs that hang at the service keep both workers busy, so that retried jobs stay
// as Retry left them.
class RetryTest : public EngineTest {
 protected:
  // Call this before adding the jobs under test: the engine starts here with just the two blockers
  // to pick, and on return both workers hang in "create". Jobs added afterwards find no free
  // worker.
  void OccupyWorkers() {
    blockers_ = {AddPhoto("busy-1.jpg", PhotoBytes(100, 1)),
                 AddPhoto("busy-2.jpg", PhotoBytes(100, 2))};
    remote_.SetBefore([this](const base::Context& ctx, const Call& call) -> base::Error {
      if (call.op == "create") {
        // Fires when the second worker arrives, so the waiting test knows that both are taken.
        if (++busy_ == 2) occupied_.Fire();
        return HangUntilDone(ctx);
      }
      return {};
    });
    StartEngine();
    Await(occupied_);
  }

  std::vector<std::string> blockers_;
  // Atomic because both workers may count at the same moment.
  std::atomic<int> busy_{0};
  base::Signal occupied_;
};

TEST_F(RetryTest, PutsStoppedJobsBackInLineAndLeavesOthersAlone) {
  struct Case {
    const char* name;
    std::function<void(journal::Job&)> setup;
    bool requeued;
    bool new_request;  // a fresh RetryRequestID is expected
  };
  const std::string hash = base::Sha256Hex("x").value();
  const std::vector<Case> cases = {
      {"complete",
       [](journal::Job& j) {
         j.State = "complete";
         j.PhotoID = "photo-9";
       },
       false, false},
      {"cancelled", [](journal::Job& j) { j.State = "cancelled"; }, false, false},
      {"invalid_photo",
       [&](journal::Job& j) {
         j.State = "attention";
         // The flag decides here: without it, a job in "attention" that has an upload ID would be
         // requeued with a new request ID.
         j.InvalidPhoto = true;
         j.UploadID = "upload-9";
       },
       false, false},
      {"never_hashed", [](journal::Job& j) { j.State = "attention"; }, true, false},
      {"hashed",
       [&](journal::Job& j) {
         j.State = "attention";
         j.SHA256 = hash;
       },
       true, true},
      {"uploaded",
       [](journal::Job& j) {
         j.State = "retrying";
         j.UploadID = "upload-9";
       },
       true, true},
      {"request_pending",
       [](journal::Job& j) {
         j.State = "attention";
         j.UploadID = "upload-9";
         // A request ID that is still pending must survive the retry unchanged rather than be
         // replaced by a new one.
         j.RetryRequestID = "0123456789abcdef0123456789abcdef";
       },
       true, false},
  };

  // Occupied first: jobs with open uploads count against the limit of open uploads.
  OccupyWorkers();
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    ids.push_back(AddPhoto(std::string(c.name) + ".jpg", PhotoBytes(100)));
    Edit(ids.back(), [&](journal::Job& j) {
      c.setup(j);
      j.Message = "before";
    });
    // Every job is paused beforehand, so that the requeued ones can show the pause being cleared
    // and the others can show it being kept.
    ASSERT_FALSE(store_->UploadControl(base::Context::Background(), ids.back(), "pause"));
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    journal::Job before = Job(ids[i]);
    ASSERT_FALSE(engine_->Retry(ids[i]));
    journal::Job after = Job(ids[i]);
    if (!cases[i].requeued) {
      // Compares the whole record, so the pause and the "before" message must still be there too.
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(after.State, "queued");
    EXPECT_EQ(after.Message, "Waiting to upload");
    EXPECT_EQ(after.Control, "") << "a retry clears the pause";
    if (cases[i].new_request) {
      EXPECT_THAT(after.RetryRequestID, MatchesRegex("[0-9a-f]{32}"));
    } else {
      // Covers both cases without a new ID: "never_hashed" stays empty, "request_pending" keeps
      // the one it had.
      EXPECT_EQ(after.RetryRequestID, before.RetryRequestID);
    }
  }

  // A running job is left to its worker.
  journal::Job running = Job(blockers_[0]);
  ASSERT_FALSE(engine_->Retry(blockers_[0]));
  EXPECT_EQ(Job(blockers_[0]), running);

  EXPECT_TRUE(base::Is(engine_->Retry("no-such-job"), journal::ErrNoRows));
}

class RenewalTest : public EngineTest {
 protected:
  // A job whose service upload ended, as the service left it.
  std::string EndedJob(const std::string& bytes) {
    const std::string id = AddPhoto("photo.jpg", bytes);
    auto upload = FakeRemote::Held::Of("upload-1", id, bytes);
    upload.Status = "failed";
    upload.ErrorCode = "session_changed";
    // The service keeps the first part, up to 8,388,608 bytes. A shorter photo, such as one of
    // 1000 bytes, is held whole.
    upload.Parts[1] = bytes.substr(0, kPart);
    remote_.AddUpload(upload);
    Edit(id, [&](journal::Job& job) {
      job.SHA256 = upload.SHA256;
      job.UploadID = "upload-1";
      job.RemoteEnded = true;
      job.State = "attention";
      job.Message = "This upload has stopped. Choose Retry to start again.";
    });
    return id;
  }
};

// The photo is one byte longer than a part. The service already holds part 1 of the ended upload,
// so after the renewal just part 2, a single byte, is sent, and the content arrives complete under
// the old upload ID.
TEST_F(RenewalTest, RetriedJobStartsAFreshAttemptAndSendsWhatIsMissing) {
  const std::string bytes = PhotoBytes(kPart + 1);
  const std::string id = EndedJob(bytes);
  StartEngine();
  ASSERT_FALSE(engine_->Retry(id));
  journal::Job done = WaitForState(id, "complete");
  // The request ID and the ended mark belong to the pending renewal; both must be gone once it has
  // gone through.
  EXPECT_TRUE(done.RetryRequestID.empty());
  EXPECT_FALSE(done.RemoteEnded);
  EXPECT_EQ(remote_.Calls().front().op, "renew");
  EXPECT_THAT(remote_.Puts(), ElementsAre(2));
  EXPECT_EQ(remote_.Received("upload-1"), bytes);
}

TEST_F(RenewalTest, RejectedPhotoNeedsANewExport) {
  const std::string id = EndedJob(PhotoBytes(1000));
  remote_.SetBefore([](const base::Context&, const Call& call) -> base::Error {
    if (call.op == "renew") return base::Error::Make(api::HTTPError{422, "invalid_jpeg"});
    return {};
  });
  StartEngine();
  ASSERT_FALSE(engine_->Retry(id));
  // Waits for the flag and not the state, because the job was in "attention" even before the
  // retry. The flag turns true when the rejection is saved.
  journal::Job job = WaitForJob(id, [](const journal::Job& j) { return j.InvalidPhoto; });
  EXPECT_EQ(job.State, "attention");
  EXPECT_TRUE(job.RemoteEnded);
  EXPECT_TRUE(job.RetryRequestID.empty());
  EXPECT_EQ(job.Message,
            "This photo could not be prepared. Choose Cancel upload, then export a new JPEG and "
            "add it again.");
  // The refused renewal is the one call made: no new upload is created in its place and nothing is
  // sent.
  EXPECT_EQ(remote_.Calls().size(), 1u);

  // Retrying a rejected photo changes nothing.
  ASSERT_FALSE(engine_->Retry(id));
  EXPECT_EQ(Job(id), job);
}

}  // namespace
}  // namespace brenvale::queue::testing
