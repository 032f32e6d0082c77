/*
 * Tests which old Lightroom records and upload jobs pruning may delete. The helpers write rows
 * straight into the journal file with SQL, which allows ages and combinations of state that would
 * take many steps to reach through the store. Ages are counted back from the manual clock's time,
 * read once in SetUp after the store has opened the file. Each test then prunes with a cutoff of
 * 30 days and compares the IDs that are left.
 */
#include <gtest/gtest.h>

#include <set>

#include "journal_fixture.h"

namespace brenvale::journal::testing {
namespace {

// 86,400,000 milliseconds. The 64-bit type matters once this is multiplied: 40 days are
// 3,456,000,000, more than a 32-bit int holds.
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;

class LightroomPruneTest : public JournalTest {
 protected:
  void SetUp() override {
    store = OpenStore();
    ASSERT_TRUE(store);
    now = clock.UnixMillis();
  }

  // Returned as text because it is pasted into the SQL statements below.
  std::string Ago(int days) { return std::to_string(now - days * kDayMs); }

  void Run(const std::string& id, const std::string& state, int touched_days_ago) {
    Exec(path, "INSERT INTO lightroom_runs(id,account,origin,state,payload,touched_at) VALUES('" +
                   id + "','a','o','" + state + "','{}'," + Ago(touched_days_ago) + ")");
  }
  // A retired export (acked, no budget) unless told otherwise.
  void Export(const std::string& id, const std::string& state, int retired_days_ago,
              const std::string& photo = "p", int budget = 0) {
    // Both keys are derived from the ID, so exports in one test never share a key.
    Exec(path,
         "INSERT INTO lightroom_exports(id,account,origin,source_key,revision_key,state,budget,"
         "expires_at,payload,acked,retire_at) VALUES('" +
             id + "','a','o','s-" + id + "','r-" + id + "','" + state + "'," +
             std::to_string(budget) + ",0,json_object('remotePhotoId','" + photo + "'),1," +
             Ago(retired_days_ago) + ")");
  }
  void Member(const std::string& run, const std::string& job, int acked) {
    Exec(path, "INSERT INTO lightroom_run_jobs(run_id,job_id,acked) VALUES('" + run + "','" + job +
                   "'," + std::to_string(acked) + ")");
  }
  void UploadJob(const std::string& id, const std::string& state, const std::string& control,
                 int receipt_pending, const std::string& retry = "") {
    // The job always ended 40 days ago, even in a state such as uploading, so age alone never
    // explains why a job is kept.
    Exec(path,
         "INSERT INTO upload_jobs(id,account,origin,path,gallery,scene,state,control,payload,"
         "receipt_pending,terminal_at) VALUES('" +
             id + "','a','o','/spool/" + id + "','g','','" + state + "','" + control +
             "',json_object('PhotoID','p','RetryRequestID','" + retry + "')," +
             std::to_string(receipt_pending) + "," + Ago(40) + ")");
  }
  // A set makes the comparison independent of row order.
  std::set<std::string> Ids(const std::string& table, const std::string& col = "id") {
    auto rows = Query(path, "SELECT " + col + " FROM " + table);
    return {rows.begin(), rows.end()};
  }

  std::unique_ptr<Store> store;
  int64_t now = 0;
};

TEST_F(LightroomPruneTest, DeletesOnlyHistoryNothingStillNeeds) {
  Run("r-done", "cancelled", 40);
  Run("r-active", "active", 40);
  Run("r-recent", "cancelled", 1);

  // These two may go. The first is uploaded, acknowledged by its cancelled run and has a finished
  // job; the second expired without ever getting a photo.
  Export("published", "accepted", 40);
  Member("r-done", "published", 1);
  UploadJob("published", "complete", "", 0);
  Export("expired", "expired", 40, "");

  // Each export from here on has one reason to stay: a run still waiting for it, a paused,
  // retrying or unfinished job, a receipt still owed, a budget still held, an accepted export
  // without a remote photo, or a recent retirement.
  Export("waited-for", "accepted", 40);
  Member("r-active", "waited-for", 0);
  Export("paused", "accepted", 40);
  UploadJob("paused", "complete", "pause", 0);
  Export("retrying", "accepted", 40);
  UploadJob("retrying", "complete", "", 0, "ffff");
  Export("unfinished", "accepted", 40);
  UploadJob("unfinished", "uploading", "", 0);
  Export("receipt", "accepted", 40);
  UploadJob("receipt", "complete", "", 1);
  Export("holds-spool", "cancelled", 40, "", 1000);
  Export("no-photo", "accepted", 40, "");
  Export("recent", "cancelled", 1);

  // 30 days lies between the two ages used above, so rows of 40 days are old enough and rows of 1
  // day are not.
  base::Time cutoff = base::Time::FromUnixMillis(now - 30 * kDayMs);
  auto deleted = store->PruneLightroomHistory(ctx, cutoff);
  ASSERT_TRUE(deleted.ok()) << deleted.error().Message();
  EXPECT_EQ(*deleted, 4);  // one membership, two exports, one run
  EXPECT_EQ(Ids("lightroom_exports"),
            (std::set<std::string>{"waited-for", "paused", "retrying", "unfinished", "receipt",
                                   "holds-spool", "no-photo", "recent"}));
  EXPECT_EQ(Ids("lightroom_runs"), (std::set<std::string>{"r-active", "r-recent"}));
  EXPECT_EQ(Ids("lightroom_run_jobs", "job_id"), std::set<std::string>{"waited-for"});

  // The upload job outlived its export; now that the export is gone it can go too.
  EXPECT_EQ(Ids("upload_jobs").count("published"), 1u);
  // Order matters here: the job is pruned only after its export has gone. The other finished jobs
  // still have their exports, so the count is 1.
  auto pruned = store->PruneUploadHistory(ctx, cutoff);
  ASSERT_TRUE(pruned.ok());
  EXPECT_EQ(*pruned, 1);
  EXPECT_EQ(Ids("upload_jobs").count("published"), 0u);
}

// A damaged payload, an export's or its upload job's, is kept as it is, and pruning
// goes on for everything else (json_extract over it would fail every statement).
TEST_F(LightroomPruneTest, DamagedRecordsAreKeptWithoutStoppingTheRest) {
  Export("published", "accepted", 40);
  UploadJob("published", "complete", "", 0);
  Export("damaged-export", "accepted", 40);
  // The helper can only write valid JSON, so the payload is broken afterwards. A lone opening
  // brace does not parse.
  Exec(path, "UPDATE lightroom_exports SET payload='{' WHERE id='damaged-export'");
  // Here the export itself is sound and only its upload job is damaged, yet both have to stay.
  Export("damaged-job", "accepted", 40);
  UploadJob("damaged-job", "complete", "", 0);
  Exec(path, "UPDATE upload_jobs SET payload='{' WHERE id='damaged-job'");

  base::Time cutoff = base::Time::FromUnixMillis(now - 30 * kDayMs);
  auto deleted = store->PruneLightroomHistory(ctx, cutoff);
  ASSERT_TRUE(deleted.ok()) << deleted.error().Message();
  // Only the published export goes. It belongs to no run in this test, so no membership or run
  // adds to the count.
  EXPECT_EQ(*deleted, 1);
  EXPECT_EQ(Ids("lightroom_exports"), (std::set<std::string>{"damaged-export", "damaged-job"}));

  auto pruned = store->PruneUploadHistory(ctx, cutoff);
  ASSERT_TRUE(pruned.ok()) << pruned.error().Message();
  EXPECT_EQ(Ids("upload_jobs"), std::set<std::string>{"damaged-job"});
}

}  // namespace
}  // namespace brenvale::journal::testing
