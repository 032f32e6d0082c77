/*
 * Checks which finished upload jobs are deleted with age, and in what portions. Opening a store
 * runs a first pass over jobs finished more than thirty days ago, and further passes follow daily
 * while it stays open; PruneUploadHistory deletes a single batch up to a given cutoff. The tests
 * move a manual clock and write some rows directly with SQL, then reopen the store or prune by
 * hand and look at what is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "journal_fixture.h"

namespace brenvale::journal::testing {
namespace {

using std::chrono::hours;
constexpr auto kDay = hours(24);

class RetentionTest : public JournalTest {
 protected:
  // Saves the job as finished now (complete with a photo).
  void Finish(Store& store, Job job) {
    // job is a copy, so the caller's own keeps its old state; the tests go on to use only its ID.
    job.State = StateComplete;
    job.PhotoID = "photo-" + job.Candidate.Filename;
    ASSERT_FALSE(store.SaveUpload(ctx, job));
  }
  Job Add(Store& store, const std::string& name) {
    auto added =
        store.AcceptUploads(ctx, {MakeCandidate(name, ++inode_)}, Gallery(), kAccount, kOrigin);
    EXPECT_TRUE(added.ok() && *added == 1);
    // Relies on the listing putting the newest job last.
    return store.Uploads(ctx, kAccount, kOrigin)->back();
  }
  // Adds n jobs that finished at the given time, in one go.
  void AddFinished(Store& store, int n, base::Time at) {
    std::vector<Candidate> cs;
    for (int i = 0; i < n; ++i) cs.push_back(MakeCandidate("bulk" + std::to_string(i), 0));
    ASSERT_EQ(*store.AcceptUploads(ctx, cs, Gallery(), kAccount, kOrigin), n);
    // Sets the state in the column and in the JSON together, so the two agree, and dates the jobs
    // through terminal_at. The pattern finds them by the "bulk" in their names.
    Exec(path,
         "UPDATE upload_jobs SET state='complete',terminal_at=" + std::to_string(at.UnixMillis()) +
             ",payload=json_set(payload,'$.State','complete','$.PhotoID','p') WHERE path LIKE "
             "'%bulk%'");
  }
  std::set<std::string> Names(Store& store) {
    std::set<std::string> names;
    auto jobs = store.Uploads(ctx, kAccount, kOrigin);
    EXPECT_TRUE(jobs.ok());
    for (const Job& job : *jobs) {
      names.insert(job.Candidate.Filename);
    }
    return names;
  }
  // Counts the rows of the table itself, whatever their owner or state, while Names sees one
  // owner's listing.
  int64_t Count() { return std::stoll(Query(path, "SELECT count(*) FROM upload_jobs").front()); }

  // Raised before each use, so the first candidate gets 1. AddFinished passes 0 and shares no
  // number with these.
  uint64_t inode_ = 0;
};

TEST_F(RetentionTest, FinishedJobsGoAfterThirtyDaysWhetherDismissedOrNot) {
  base::Time start = clock.Now();
  {
    auto store = OpenStore();
    Finish(*store, Add(*store, "dismissed.jpg"));
    ASSERT_FALSE(store->DismissFinishedUploads(ctx, kAccount, kOrigin));
    Finish(*store, Add(*store, "visible.jpg"));
  }
  clock.Advance(2 * kDay);
  {
    auto store = OpenStore();
    Finish(*store, Add(*store, "later.jpg"));
    Add(*store, "unfinished.jpg");
  }
  // "dismissed" and "visible" finished 31 days ago, "later" 29 days ago.
  clock.Set(start);
  // Counted from start, not from the present: 31 more days on top of the 2 already passed would
  // make "later.jpg" 31 days old, and it would go too.
  clock.Advance(31 * kDay);
  auto store = OpenStore();  // the first pass runs inside Open
  EXPECT_EQ(Names(*store), (std::set<std::string>{"later.jpg", "unfinished.jpg"}));
}

TEST_F(RetentionTest, JobsThatMayStillMatterAreNeverDeleted) {
  {
    auto store = OpenStore();
    // The control: it has nothing to protect it, so its absence at the end proves that the pass
    // ran.
    Finish(*store, Add(*store, "plain.jpg"));

    Job paused = Add(*store, "paused.jpg");
    Finish(*store, paused);
    ASSERT_FALSE(store->UploadControl(ctx, paused.ID, ControlPause));

    Job receipt = Add(*store, "receipt.jpg");
    Finish(*store, receipt);

    Job retry = Add(*store, "retry.jpg");
    Finish(*store, retry);
    Job exported = Add(*store, "exported.jpg");
    Finish(*store, exported);
    Add(*store, "queued.jpg");
    store->Close();

    // A run waiting for a receipt, a retry request recorded after the job finished, and
    // an export sharing an ID.
    Exec(path,
         "UPDATE upload_jobs SET receipt_pending=1,payload=json_set(payload,'$.ReceiptPending',"
         "json('true')) WHERE id='" +
             receipt.ID + "'");
    Exec(path, "UPDATE upload_jobs SET payload=json_set(payload,'$.RetryRequestID','" +
                   std::string(32, 'a') + "') WHERE id='" + retry.ID + "'");
    Exec(path,
         "INSERT INTO lightroom_exports(id,account,origin,source_key,revision_key,state,budget,"
         "expires_at,payload) VALUES('" +
             exported.ID + "','a','o','s','r','accepted',0,0,'{}')");
  }
  // Far beyond thirty days, so age alone would remove every finished job here.
  clock.Advance(400 * kDay);
  auto store = OpenStore();
  EXPECT_EQ(Names(*store), (std::set<std::string>{"paused.jpg", "receipt.jpg", "retry.jpg",
                                                  "exported.jpg", "queued.jpg"}));
}

// A finished record that is no longer JSON may hide a retry request: it stays, and the
// jobs beside it, of its account or another, go as usual.
TEST_F(RetentionTest, ADamagedFinishedRecordIsKeptAndStopsNoOneElsesPruning) {
  auto store = OpenStore();
  Finish(*store, Add(*store, "plain.jpg"));
  Job damaged = Add(*store, "damaged.jpg");
  Finish(*store, damaged);
  auto other = store->AcceptUploads(ctx, {MakeCandidate("other.jpg", ++inode_)}, Gallery(),
                                    "acct-2", kOrigin);
  ASSERT_TRUE(other.ok() && *other == 1);
  Job theirs = store->Uploads(ctx, "acct-2", kOrigin)->front();
  Finish(*store, theirs);
  Exec(path, "UPDATE upload_jobs SET payload='{\"Bytes\":' WHERE id='" + damaged.ID + "'");

  // The cutoff lies one millisecond ahead of the clock, so jobs finished at this very moment
  // already count as old.
  auto n = store->PruneUploadHistory(ctx, base::Time::FromUnixMillis(clock.UnixMillis() + 1));
  ASSERT_TRUE(n.ok()) << n.error().Message();
  // "plain.jpg" and the other account's job: one call covers all accounts.
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(Query(path, "SELECT id FROM upload_jobs"), std::vector<std::string>{damaged.ID});
}

TEST_F(RetentionTest, BatchesOfFiveHundredWakeWaitersOnlyWhenSomethingWent) {
  auto store = OpenStore();
  AddFinished(*store, 1200, clock.Now());
  base::Time cutoff = base::Time::FromUnixMillis(clock.UnixMillis() + 1);

  std::vector<int64_t> batches;
  for (int i = 0; i < 3; ++i) {
    // Taken before the prune, since a signal fetched afterwards would not show that this batch
    // fired it.
    auto signal = store->Changes();
    auto n = store->PruneUploadHistory(ctx, cutoff);
    ASSERT_TRUE(n.ok()) << n.error().Message();
    batches.push_back(*n);
    EXPECT_TRUE(signal->Fired());
  }
  // 1200 jobs in batches of at most 500 leave 200 for the third call.
  EXPECT_EQ(batches, (std::vector<int64_t>{500, 500, 200}));

  auto signal = store->Changes();
  auto none = store->PruneUploadHistory(ctx, cutoff);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0);
  EXPECT_FALSE(signal->Fired());
}

TEST_F(RetentionTest, OnePassDeletesAtMostTenBatchesAndTheDailyPassTakesTheRest) {
  {
    auto store = OpenStore();
    AddFinished(*store, 6000, clock.Now());
  }
  clock.Advance(31 * kDay);
  auto store = OpenStore();
  // Ten batches of 500 remove 5000 of the 6000 jobs while the store opens.
  EXPECT_EQ(Count(), 1000);

  // The next pass is a day away.
  clock.WaitForSleepers(1);
  EXPECT_EQ(clock.Sleeps().back(), kDay);
  clock.Advance(kDay);
  // Bounds the loop below, so a daily pass that never comes fails the test instead of hanging it.
  auto [wctx, cancel] = base::WithTimeout(ctx, std::chrono::seconds(60));
  for (;;) {
    // The signal is fetched before the list is read. The other way round, a deletion between the
    // two steps would be missed and the wait could run into the timeout.
    auto signal = store->Changes();
    if (store->Uploads(ctx, kAccount, kOrigin)->empty()) break;
    ASSERT_FALSE(signal->Wait(wctx)) << "the daily pass did not run";
  }
  cancel();
  EXPECT_EQ(Count(), 0);
}

}  // namespace
}  // namespace brenvale::journal::testing
