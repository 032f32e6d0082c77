#include <gtest/gtest.h>

#include "journal/queries.h"
#include "journal_fixture.h"

namespace brenvale::journal::testing {
namespace {

class SchedulingTest : public JournalTest {
 protected:
  void SetUp() override {
    store = OpenStore();
    ASSERT_TRUE(store);
  }

  // Adds a queued job and then saves it with the given state and upload.
  Job Add(const std::string& name, const std::string& state = StateQueued,
          const std::string& upload_id = "") {
    auto added =
        store->AcceptUploads(ctx, {MakeCandidate(name, ++inode_)}, Gallery(), kAccount, kOrigin);
    EXPECT_TRUE(added.ok() && *added == 1);
    auto jobs = store->Uploads(ctx, kAccount, kOrigin);
    Job job = jobs->back();
    job.State = state;
    job.UploadID = upload_id;
    EXPECT_FALSE(store->SaveUpload(ctx, job));
    return job;
  }

  NextJob Next(const std::vector<std::string>& active = {}) {
    auto next = store->NextUpload(ctx, kAccount, kOrigin, active);
    EXPECT_TRUE(next.ok()) << next.error().Message();
    return next.ok() ? *next : NextJob{};
  }
  std::string NextID(const std::vector<std::string>& active = {}) {
    NextJob next = Next(active);
    return next.Found ? next.Job.Candidate.Filename : "<none>";
  }

  std::unique_ptr<Store> store;
  uint64_t inode_ = 0;
};

TEST_F(SchedulingTest, NothingToDoAndNothingDueYet) {
  NextJob none = Next();
  EXPECT_FALSE(none.Found);
  EXPECT_EQ(none.Wait, base::Duration(0));

  Job job = Add("a.jpg");
  ASSERT_FALSE(
      store->ScheduleUpload(ctx, job.ID, base::Time::FromUnixMillis(clock.UnixMillis() + 30'000)));
  NextJob later = Next();
  EXPECT_FALSE(later.Found);
  EXPECT_EQ(later.Wait, std::chrono::seconds(30));

  clock.Advance(std::chrono::seconds(30));
  NextJob now = Next();
  EXPECT_TRUE(now.Found);
  EXPECT_EQ(now.Job.ID, job.ID);

  // A time far ahead (year 3000, beyond what a wait can hold) waits a day at a time.
  Exec(path, "UPDATE upload_jobs SET ready_at=32503680000000");
  EXPECT_EQ(Next().Wait, std::chrono::hours(24));
}

TEST_F(SchedulingTest, EqualReadyTimesComeOutInInsertionOrderAndActiveJobsAreSkipped) {
  Job a = Add("a.jpg"), b = Add("b.jpg"), c = Add("c.jpg");
  EXPECT_EQ(NextID(), "a.jpg");
  EXPECT_EQ(NextID({a.ID}), "b.jpg");
  EXPECT_EQ(NextID({b.ID, a.ID}), "c.jpg");
  EXPECT_FALSE(Next({a.ID, b.ID, c.ID}).Found);

  // The earliest ready time wins over insertion order.
  ASSERT_FALSE(store->ScheduleUpload(ctx, a.ID, base::Time::FromUnixMillis(5)));
  ASSERT_FALSE(store->ScheduleUpload(ctx, b.ID, base::Time::FromUnixMillis(5)));
  ASSERT_FALSE(store->ScheduleUpload(ctx, c.ID, base::Time::FromUnixMillis(1)));
  EXPECT_EQ(NextID(), "c.jpg");
}

TEST_F(SchedulingTest, PausedAndAttentionJobsWaitForTheUser) {
  Job paused = Add("paused.jpg");
  Job attention = Add("attention.jpg", StateAttention);
  ASSERT_FALSE(store->UploadControl(ctx, paused.ID, ControlPause));
  EXPECT_FALSE(Next().Found);
  EXPECT_EQ(Next().Wait, base::Duration(0));

  ASSERT_FALSE(store->UploadControl(ctx, attention.ID, ControlCancel));
  EXPECT_EQ(NextID(), "attention.jpg");
  ASSERT_FALSE(store->UploadControl(ctx, paused.ID, ControlNone));
  EXPECT_EQ(NextID({attention.ID}), "paused.jpg");

  // Finished jobs are never picked.
  Add("done.jpg", StateComplete);
  EXPECT_EQ(NextID({attention.ID, paused.ID}), "<none>");
}

TEST_F(SchedulingTest, FourOpenUploadsHoldBackNewOnes) {
  Job fresh = Add("fresh.jpg");  // first in line, but would open a fifth upload
  std::vector<Job> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(Add("open" + std::to_string(i) + ".jpg", StateUploading, "up"));
  }
  EXPECT_EQ(NextID(), "open0.jpg");
  EXPECT_EQ(NextID({open[0].ID, open[1].ID, open[2].ID, open[3].ID}), "<none>");

  // Cancelling needs no new upload.
  ASSERT_FALSE(store->UploadControl(ctx, fresh.ID, ControlCancel));
  EXPECT_EQ(NextID(), "fresh.jpg");
  ASSERT_FALSE(store->UploadControl(ctx, fresh.ID, ControlNone));

  // An ended upload no longer counts.
  open[3].RemoteEnded = true;
  ASSERT_FALSE(store->SaveUpload(ctx, open[3]));
  EXPECT_EQ(NextID(), "fresh.jpg");

  // Three open uploads and one active job about to open its own: the limit is reached.
  Job starting = Add("starting.jpg");
  EXPECT_EQ(NextID({starting.ID}), "open0.jpg");
  EXPECT_EQ(NextID({starting.ID, open[0].ID, open[1].ID, open[2].ID}), "<none>");
}

// A damaged record is never picked, so it must not hold a place among the four open
// uploads either: four of them would stop every upload of the account.
TEST_F(SchedulingTest, DamagedRecordsWithOpenUploadsDoNotCountTowardTheLimit) {
  std::vector<Job> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(Add("open" + std::to_string(i) + ".jpg", StateUploading, "up"));
  }
  Add("fresh.jpg");
  std::vector<std::string> later;
  for (int i = 0; i < 4; ++i) later.push_back(Add("later" + std::to_string(i) + ".jpg").ID);
  // Not JSON, and JSON that is not a job.
  Exec(path, "UPDATE upload_jobs SET payload='{' WHERE id IN ('" + open[0].ID + "','" + open[1].ID +
                 "')");
  Exec(path, "UPDATE upload_jobs SET payload=json_set(payload,'$.Parts','none') WHERE id IN ('" +
                 open[2].ID + "','" + open[3].ID + "')");
  EXPECT_EQ(NextID(), "fresh.jpg");

  // Four open uploads that decode are the limit again.
  for (const std::string& id : later) {
    Exec(path, "UPDATE upload_jobs SET state='uploading',remote_active=1 WHERE id='" + id + "'");
  }
  EXPECT_EQ(NextID(), "later0.jpg");
}

// The scheduler's and the retention pass's selections must read only the rows the
// partial indexes hold, however many finished jobs the journal keeps.
TEST_F(SchedulingTest, SelectionsUseThePartialIndexes) {
  auto plan = [&](const std::string& sql) {
    std::string out;
    for (const auto& row : Query(path, "EXPLAIN QUERY PLAN " + sql)) out += row + "\n";
    return out;
  };
  // The listing's test of a record is a function of the store's own connections; it
  // plays no part in choosing the index.
  std::string listing = kListVisibleJobsSQL;
  listing.replace(listing.find("decodes_as_job(payload)"), 23, "1");
  struct Case {
    std::string name;
    std::string sql;
    std::string index;
  };
  const std::vector<Case> cases = {
      {"next", nextUploadSQL(false, 0), "upload_jobs_ready"},
      {"next, active", nextUploadSQL(false, 2), "upload_jobs_ready"},
      {"next, limited", nextUploadSQL(true, 2), "upload_jobs_ready_remote"},
      {"open uploads", kRemoteUploadsSQL, "upload_jobs_remote"},
      {"prune", kPruneUploadsSQL, "upload_jobs_retention"},
      // In order from the index: no sorting of every job the owner has.
      {"listing", listing, "upload_jobs_listed"},
  };
  for (const auto& c : cases) {
    std::string p = plan(c.sql);
    bool uses = p.find("USING INDEX " + c.index + " ") != std::string::npos ||
                p.find("USING COVERING INDEX " + c.index + " ") != std::string::npos;
    EXPECT_TRUE(uses) << c.name << ":\n" << p;
    EXPECT_EQ(p.find("SCAN upload_jobs\n"), std::string::npos) << c.name << ":\n" << p;
    EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << c.name << ":\n" << p;
  }
}

}  // namespace
}  // namespace brenvale::journal::testing
