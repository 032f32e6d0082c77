// Pause all, resume all and "retry waiting jobs now" on a journal on disk.
#include <gtest/gtest.h>

#include <map>

#include "journal_fixture.h"

namespace brenvale::journal::testing {
namespace {

// Runs the journal's owner-wide pause, resume and retry calls on a journal file, an owner being an
// account together with an origin. Add brings one job into a given state and control, a test then
// makes the bulk call, and Controls or a direct query shows what became of each job. Some tests
// close the store and open it again midway, so that what they see afterwards must have come from
// the file. The rule behind most of the expectations is that resuming all frees only the jobs that
// pausing all, or its standing hold on new jobs, had paused.
class BulkControlsTest : public JournalTest {
 protected:
  // A failed assertion in SetUp keeps the test body from running, so the tests can use store
  // without checking it first.
  void SetUp() override {
    store = OpenStore();
    ASSERT_TRUE(store);
  }

  // Adds a job in state with control, for account.
  std::string Add(const std::string& name, const std::string& state,
                  const std::string& control = "", const std::string& account = kAccount) {
    // The growing number gives each candidate of a test its own, so no two look like the same
    // file; exactly one job must be added per call.
    auto added =
        store->AcceptUploads(ctx, {MakeCandidate(name, ++inode_)}, Gallery(), account, kOrigin);
    EXPECT_TRUE(added.ok() && *added == 1);
    // Relies on Uploads listing the newest job last.
    Job job = store->Uploads(ctx, account, kOrigin)->back();
    job.State = state;
    EXPECT_FALSE(store->SaveUpload(ctx, job));
    // With an empty control the job keeps the one it was given on being accepted. While the owner
    // is held by pause all that is pause, which the test of the hold depends on.
    if (!control.empty()) {
      EXPECT_FALSE(store->UploadControl(ctx, job.ID, control));
    }
    return job.ID;
  }

  // Filename → control, for account.
  std::map<std::string, std::string> Controls(const std::string& account = kAccount) {
    std::map<std::string, std::string> out;
    auto jobs = store->Uploads(ctx, account, kOrigin);
    EXPECT_TRUE(jobs.ok());
    if (!jobs.ok()) return out;
    for (const Job& job : *jobs) {
      // Keyed by file name, so names within one account must differ or one job would hide another.
      out[job.Candidate.Filename] = job.Control;
    }
    return out;
  }

  std::unique_ptr<Store> store;
  uint64_t inode_ = 0;
};

TEST_F(BulkControlsTest, ResumeAllResumesOnlyWhatPauseAllPausedAcrossAReopen) {
  Add("queued.jpg", StateQueued);
  Add("uploading.jpg", StateUploading);
  Add("processing.jpg", StateProcessing);
  Add("retrying.jpg", StateRetrying);
  Add("mine.jpg", StateQueued, ControlPause);  // paused by the user on its own
  Add("attention.jpg", StateAttention);
  Add("done.jpg", StateComplete);
  Add("cancelling.jpg", StateUploading, ControlCancel);
  Add("other.jpg", StateQueued, "", "acct-2");

  auto paused = store->PauseAllUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(paused.ok()) << paused.error().Message();
  // The four are queued, uploading, processing and retrying. The job already paused on its own is
  // not counted, those in attention and complete are left alone, and a pending cancel is not
  // overwritten by pause.
  EXPECT_EQ(paused->size(), 4u);
  const std::map<std::string, std::string> afterPause = {
      {"queued.jpg", "pause"},   {"uploading.jpg", "pause"},  {"processing.jpg", "pause"},
      {"retrying.jpg", "pause"}, {"mine.jpg", "pause"},       {"attention.jpg", ""},
      {"done.jpg", ""},          {"cancelling.jpg", "cancel"}};
  EXPECT_EQ(Controls(), afterPause);
  EXPECT_EQ(Controls("acct-2"), (std::map<std::string, std::string>{{"other.jpg", ""}}));

  // The record survives closing and opening the journal.
  ASSERT_FALSE(store->Close());
  store = OpenStore();
  ASSERT_TRUE(store);

  auto resumed = store->ResumeAllUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(resumed.ok()) << resumed.error().Message();
  EXPECT_EQ(*resumed, 4);
  // The expected result is derived from the state after the pause: the four controls are cleared,
  // while mine.jpg keeps its pause although its control reads the same as theirs did.
  auto afterResume = afterPause;
  for (auto& [name, control] : afterResume) {
    if (control == "pause" && name != "mine.jpg") control = "";
  }
  EXPECT_EQ(Controls(), afterResume);
  // No row may stay behind, or a later resume could free a job paused for another reason.
  EXPECT_EQ(Query(path, "SELECT count(*) FROM paused_together"), std::vector<std::string>{"0"});

  // Nothing left to resume: a second resume changes nothing.
  resumed = store->ResumeAllUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(*resumed, 0);
  EXPECT_EQ(Controls()["mine.jpg"], "pause");
}

// Pausing all is more than a change to the jobs present: it holds the owner, so jobs accepted
// later start out paused until everything is resumed.
TEST_F(BulkControlsTest, PauseAllHoldsForNewJobsOfTheOwnerUntilResumeAll) {
  Add("before.jpg", StateQueued);
  auto state = store->PausedAll(ctx, kAccount, kOrigin);
  ASSERT_TRUE(state.ok());
  EXPECT_FALSE(state->Held);
  ASSERT_TRUE(store->PauseAllUploads(ctx, kAccount, kOrigin).ok());

  Add("added.jpg", StateQueued);
  Add("other.jpg", StateQueued, "", "acct-2");
  // It holds across closing and opening the journal.
  ASSERT_FALSE(store->Close());
  store = OpenStore();
  ASSERT_TRUE(store);
  Add("reopened.jpg", StateQueued);
  // Both added.jpg and reopened.jpg were added without a control, so their pause comes from the
  // hold, the second time after it was read back from the file.
  EXPECT_EQ(Controls(),
            (std::map<std::string, std::string>{
                {"before.jpg", "pause"}, {"added.jpg", "pause"}, {"reopened.jpg", "pause"}}));
  EXPECT_EQ(Controls("acct-2"), (std::map<std::string, std::string>{{"other.jpg", ""}}));
  state = store->PausedAll(ctx, kAccount, kOrigin);
  ASSERT_TRUE(state.ok());
  EXPECT_TRUE(state->Held);
  // Counts before.jpg, added.jpg and reopened.jpg: jobs paused by the hold can be resumed with the
  // rest, just like those paused by the call itself.
  EXPECT_EQ(state->Resumable, 3);
  EXPECT_FALSE(store->PausedAll(ctx, "acct-2", kOrigin)->Held);
  auto next = store->NextUpload(ctx, kAccount, kOrigin, {});
  ASSERT_TRUE(next.ok());
  EXPECT_FALSE(next->Found) << "a new job of a paused owner is not picked";

  auto resumed = store->ResumeAllUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(*resumed, 3);
  // A job added after the resume starts without a control, which shows that the hold itself was
  // lifted along with the jobs' pauses.
  Add("after.jpg", StateQueued);
  EXPECT_EQ(Controls()["after.jpg"], "");
  state = store->PausedAll(ctx, kAccount, kOrigin);
  ASSERT_TRUE(state.ok());
  EXPECT_FALSE(state->Held);
  EXPECT_EQ(state->Resumable, 0);
}

// At the time of the resume a.jpg and c.jpg both read pause, so the control alone cannot tell them
// apart. Setting a control on a single job has to take it out of the group, and only c.jpg is
// resumed.
TEST_F(BulkControlsTest, AJobTheUserTookBackIsNoLongerResumedWithTheRest) {
  const std::string a = Add("a.jpg", StateQueued);
  const std::string b = Add("b.jpg", StateQueued);
  const std::string c = Add("c.jpg", StateQueued);
  ASSERT_TRUE(store->PauseAllUploads(ctx, kAccount, kOrigin).ok());
  // The user resumes a and pauses it again on its own; b is cancelled; c stays.
  ASSERT_FALSE(store->UploadControl(ctx, a, ControlNone));
  ASSERT_FALSE(store->UploadControl(ctx, a, ControlPause));
  ASSERT_FALSE(store->UploadControl(ctx, b, ControlCancel));

  auto resumed = store->ResumeAllUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(*resumed, 1);
  EXPECT_EQ(Controls(), (std::map<std::string, std::string>{
                            {"a.jpg", "pause"}, {"b.jpg", "cancel"}, {"c.jpg", ""}}));
}

TEST_F(BulkControlsTest, ExistingJournalGetsTheTableAndKeepsItsJobs) {
  Add("a.jpg", StateQueued);
  ASSERT_FALSE(store->Close());
  // A journal written before the table existed.
  Exec(path,
       "DROP TRIGGER paused_together_control; DROP TRIGGER paused_together_gone; "
       "DROP TABLE paused_together;");
  // Opening has to bring back the missing table, as the pause below could not record its jobs
  // without it. The one job paused then shows that a.jpg was kept.
  store = OpenStore();
  ASSERT_TRUE(store);
  auto paused = store->PauseAllUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(paused.ok()) << paused.error().Message();
  EXPECT_EQ(paused->size(), 1u);
  // The drops above leave user_version alone, so the table came back although no version number
  // told that it was absent.
  EXPECT_EQ(Query(path, "PRAGMA user_version"), std::vector<std::string>{"11"});
}

TEST_F(BulkControlsTest, RetryWaitingNowMakesOnlyWaitingRetriesDue) {
  const std::string waiting = Add("waiting.jpg", StateRetrying);
  const std::string queued = Add("queued.jpg", StateQueued);
  const std::string paused = Add("paused.jpg", StateRetrying, ControlPause);
  const std::string other = Add("other.jpg", StateRetrying, "", "acct-2");
  // All four jobs get the same time, 32 seconds ahead on the test's clock, so any difference seen
  // later comes from the retry call.
  const base::Time later = base::Time::FromUnixMillis(clock.UnixMillis() + 32'000);
  for (const auto& id : {waiting, queued, paused, other}) {
    ASSERT_FALSE(store->ScheduleUpload(ctx, id, later));
  }

  auto due = store->RetryWaitingUploadsNow(ctx, kAccount, kOrigin, clock.Now());
  ASSERT_TRUE(due.ok());
  // The paused one is made due too, but stays skipped while paused.
  EXPECT_EQ(*due, 2);
  auto next = store->NextUpload(ctx, kAccount, kOrigin, {});
  ASSERT_TRUE(next.ok());
  ASSERT_TRUE(next->Found);
  EXPECT_EQ(next->Job.ID, waiting);
  // With the due job excluded, paused.jpg is passed over and queued.jpg is not due yet. Wait
  // therefore gives the time left until queued.jpg, still the full 32 seconds, which also shows
  // that the retry call did not touch a job that was merely queued.
  next = store->NextUpload(ctx, kAccount, kOrigin, {waiting});
  ASSERT_TRUE(next.ok());
  EXPECT_FALSE(next->Found);
  EXPECT_EQ(next->Wait, std::chrono::seconds(32));
  // Read straight from the file: the other account's retrying job keeps its time to the
  // millisecond.
  EXPECT_EQ(Query(path, "SELECT ready_at FROM upload_jobs WHERE id='" + other + "'"),
            std::vector<std::string>{std::to_string(later.UnixMillis())});
}

}  // namespace
}  // namespace brenvale::journal::testing
