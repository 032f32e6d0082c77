// Reserving exports: repeats, sharing, reviving, the one-unfinished-export rule, the
// run limit and the space bounds.
#include <gtest/gtest.h>

#include "lightroom_fixture.h"

namespace brenvale::journal::testing {
namespace {

// Drives reservations through a real store on a manual clock, from a new run through accepting,
// uploading, acknowledging and releasing the spool file. Which export a reservation yields depends
// on what the journal already holds for the photo: the same one again, a revived one, a new one,
// or a refusal. Most refusals are bracketed by two snapshots of every table, which must be equal.
// The order of the steps matters, since each one removes a single obstacle and the next attempt
// shows what still stands in the way. isJobID accepts exactly 32 lowercase hex digits.
bool isJobID(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(LightroomTest, ReservingTheSamePhotoAgainReturnsTheSameExport) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport first = Reserve(run, Photo("p1"));
  EXPECT_TRUE(isJobID(first.JobID)) << first.JobID;
  EXPECT_EQ(first.State, "reserved");
  EXPECT_EQ(first.Budget, MaxBytes);
  EXPECT_FALSE(first.Acked);
  EXPECT_EQ(first.SourceID, "cat-1:p1");
  EXPECT_EQ(first.SourceKey, lightroomSourceKey(run, first).value());
  EXPECT_EQ(first.RevisionKey, lightroomRevisionKey(first.SourceKey, first, run).value());
  EXPECT_EQ(Load(first.JobID), first);
  // The deadline is 24 hours, or 86,400,000 ms, after the clock's time at the reservation.
  EXPECT_EQ(Value("SELECT expires_at FROM lightroom_exports"),
            std::to_string(clock.UnixMillis() + 24 * 3600 * 1000));

  // Moves the clock so that touched_at can match it below only if the repeated reservation wrote
  // the run again.
  clock.Advance(std::chrono::seconds(1));
  LightroomExport again = Photo("p1");
  again.SourceID = "cat-1:p1";  // the plug-in may send it when it is right
  EXPECT_EQ(Reserve(run, again), first);
  EXPECT_EQ(Value("SELECT count(*) FROM lightroom_exports"), "1");
  // The repeat must add neither a second export nor a second membership of the run.
  EXPECT_EQ(Value("SELECT count(*) FROM lightroom_run_jobs"), "1");
  EXPECT_EQ(Value("SELECT touched_at FROM lightroom_runs"), std::to_string(clock.UnixMillis()));

  auto listed = store->LightroomRunExports(ctx, run);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, std::vector<LightroomExport>{first});
}

TEST_F(LightroomTest, RefusedReservationsChangeNothing) {
  LightroomRun run = CreateRun("run-1");
  LightroomRun cancelled = CreateRun("run-2");
  ASSERT_TRUE(store->CancelLightroomRun(ctx, cancelled).ok());
  // Gives the renamed case something to collide with: the file name is in neither key, so the same
  // revision is found again and the differing name makes it a conflict.
  Reserve(run, Photo("p1"));

  LightroomExport wrongSource = Photo("p2");
  // A source id is the catalog id, a colon and the photo id. This run belongs to cat-1, so
  // cat-2:p2 cannot be right.
  wrongSource.SourceID = "cat-2:p2";
  LightroomExport renamed = Photo("p1");
  renamed.Filename = "other.jpg";
  struct Case {
    const char* name;
    LightroomRun run;
    LightroomExport e;
    base::Error want;
  };
  const Case cases[] = {
      {"source id of another catalog", run, wrongSource, ErrLightroomConflict},
      {"same revision under another file name", run, renamed, ErrLightroomConflict},
      {"cancelled run", cancelled, Photo("p3"), ErrLightroomConflict},
      {"unknown run", MakeRun("run-9"), Photo("p3"), ErrNoRows},
  };
  // Taken once before the loop, so every case is held to the same state and a stray write by one
  // of them cannot become the next one's baseline.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(TryReserve(c.run, c.e).error().Is(c.want));
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(LightroomTest, ARunHoldsAtMostOneThousandExports) {
  LightroomRun run = CreateRun("run-1");
  // 999 finished members, written directly: only the membership count matters here.
  Exec(path,
       "BEGIN;"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<999) "
       "INSERT INTO lightroom_exports(id,account,origin,source_key,revision_key,state,budget,"
       "expires_at,payload,acked) SELECT printf('%032x',i),'" +
           kAccount + "','" + kOrigin +
           "',printf('src-%d',i),printf('rev-%d',i),'cancelled',0,0,'{}',1 FROM n;"
           "INSERT INTO lightroom_run_jobs(run_id,job_id) SELECT 'run-1',id FROM "
           "lightroom_exports;"
           "COMMIT;");
  // The 1000th member must still fit. The 999 rows above have a budget of 0, which keeps the spool
  // limit from interfering with the count.
  LightroomExport last = Reserve(run, Photo("p-1000"));
  ASSERT_EQ(Value("SELECT count(*) FROM lightroom_run_jobs"), "1000");

  const std::string before = Snapshot();
  EXPECT_TRUE(TryReserve(run, Photo("p-1001")).error().Is(ErrLightroomRunLimit));
  EXPECT_EQ(Snapshot(), before);
  // A member asked for again is no new export.
  auto again = TryReserve(run, Photo("p-1000"));
  ASSERT_TRUE(again.ok()) << again.error().Message();
  EXPECT_EQ(again->JobID, last.JobID);
  // Another run still has room.
  EXPECT_TRUE(TryReserve(CreateRun("run-2"), Photo("p-1001")).ok());
}

TEST_F(LightroomTest, ReservationsStayWithinTheSpoolLimitAndTheFreeSpace) {
  LightroomRun run = CreateRun("run-1");
  // Each reservation sets aside MaxBytes whatever the photo's size. Of the 2,147,483,648 bytes in
  // the default limit, 21 such budgets fit and a 22nd does not; changing MaxBytes or the limit can
  // move this count.
  for (int i = 0; i < 21; ++i) {
    auto reserved = TryReserve(run, Photo("p" + std::to_string(i)));
    ASSERT_TRUE(reserved.ok()) << i << ": " << reserved.error().Message();
  }
  std::string before = Snapshot();
  EXPECT_TRUE(TryReserve(run, Photo("p21")).error().Is(ErrLightroomCapacity));
  EXPECT_EQ(Snapshot(), before);

  // Free space has to cover every outstanding reservation plus the new one; accepted
  // files already on disk do not count against it.
  LightroomRun other = CreateRun("run-2");
  const int64_t free = 22 * MaxBytes;
  // A spool limit this large cannot be reached here, so the refusals below come from free space
  // alone.
  const int64_t huge = int64_t{1} << 50;
  // The 21 outstanding budgets plus the new one equal the free space exactly, so an exact fit is
  // allowed.
  ASSERT_TRUE(TryReserve(other, Photo("q1"), huge, free).ok());  // 22 reserved now
  before = Snapshot();
  // This one would need 23 budgets against room for 22.
  EXPECT_TRUE(TryReserve(other, Photo("q2"), huge, free).error().Is(ErrLightroomCapacity));
  EXPECT_EQ(Snapshot(), before);
  // Accepting the oldest reservation leaves 21 outstanding, so one more again makes 22 and fits.
  Accept(run, Load(Value("SELECT id FROM lightroom_exports ORDER BY rowid LIMIT 1")));
  EXPECT_TRUE(TryReserve(other, Photo("q2"), huge, free).ok());
}

TEST_F(LightroomTest, APhotoHasOneUnfinishedExportAtATime) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport first = Reserve(run, Photo("p1", "r1"));
  const std::string before = Snapshot();
  // Revision r2 has its own revision key, but the source key is the same, and the unfinished
  // export is looked for by photo.
  EXPECT_TRUE(TryReserve(run, Photo("p1", "r2")).error().Is(ErrLightroomConflict));
  EXPECT_EQ(Snapshot(), before);

  Accept(run, first);
  Finish(first.JobID, "uploading");
  // Acceptance does not free the photo: its upload job is still running.
  EXPECT_TRUE(TryReserve(run, Photo("p1", "r2")).error().Is(ErrLightroomConflict));
  // Another run cannot start one either.
  EXPECT_TRUE(TryReserve(CreateRun("run-2"), Photo("p1", "r2")).error().Is(ErrLightroomConflict));

  Finish(first.JobID, "complete", "ph-1");
  LightroomExport second = Reserve(run, Photo("p1", "r2"));
  EXPECT_NE(second.JobID, first.JobID);
  EXPECT_EQ(second.State, "reserved");
  // The finished export gives up its plain key for one ending in its own job id, so its record
  // stays without occupying the key of that rendering.
  EXPECT_EQ(Load(first.JobID).RevisionKey, first.RevisionKey + ":history:" + first.JobID);
  // The new export has the bare key, a SHA-256 digest of 64 hex digits with no suffix.
  EXPECT_EQ(Load(second.JobID).RevisionKey.size(), 64u);
}

TEST_F(LightroomTest, AnExpiredReservationIsRevivedUnderItsId) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport first = Reserve(run, Photo("p1"));
  LightroomExport accepted = Reserve(run, Photo("p2"));
  Accept(run, accepted);
  // Holds the time of the reservation, despite its name; the 24 hours are added where the deadline
  // is needed.
  const base::Time expiry = clock.Now();
  clock.Advance(std::chrono::hours(24));

  // Expiry is strictly after the 24 hours.
  ASSERT_FALSE(store->ExpireLightroomReservations(ctx, clock.Now()));
  EXPECT_EQ(Load(first.JobID).State, "reserved");
  ASSERT_FALSE(store->ExpireLightroomReservations(
      ctx, base::Time::FromUnixMillis(expiry.UnixMillis() + 24 * 3600 * 1000 + 1)));
  LightroomExport expired = Load(first.JobID);
  EXPECT_EQ(expired.State, "expired");
  // A zero budget gives the reserved space back, and the acknowledged flag means no run is waited
  // for any more.
  EXPECT_EQ(expired.Budget, 0);
  EXPECT_TRUE(expired.Acked);
  // Retirement is stamped with the store's clock, which stands one millisecond before the time
  // passed to the expiry call.
  EXPECT_EQ(Value("SELECT retire_at FROM lightroom_exports WHERE id='" + first.JobID + "'"),
            std::to_string(clock.UnixMillis()));
  EXPECT_EQ(Load(accepted.JobID).State, "accepted");  // accepted exports never expire

  // Without this step the new deadline would equal the clock's old one, and the check below could
  // not tell whether it was counted from the revival.
  clock.Advance(std::chrono::minutes(1));
  LightroomExport revived = Reserve(run, Photo("p1"));
  EXPECT_EQ(revived.JobID, first.JobID);
  EXPECT_EQ(Load(first.JobID), revived);
  EXPECT_EQ(revived.State, "reserved");
  EXPECT_EQ(revived.Budget, MaxBytes);
  EXPECT_FALSE(revived.Acked);
  EXPECT_EQ(Value("SELECT retire_at IS NULL AND expires_at=" +
                  std::to_string(clock.UnixMillis() + 24 * 3600 * 1000) +
                  " FROM lightroom_exports WHERE id='" + first.JobID + "'"),
            "1");
  // Still the two rows for p1 and p2: reviving updates the expired row in place.
  EXPECT_EQ(Value("SELECT count(*) FROM lightroom_exports"), "2");
}

TEST_F(LightroomTest, ACancelledUploadIsPublishedAgainOnlyOnceNothingHoldsIt) {
  LightroomRun run1 = CreateRun("run-1");
  LightroomRun run2 = CreateRun("run-2");
  LightroomRun run3 = CreateRun("run-3");
  LightroomExport first = Reserve(run1, Photo("p1"));
  Accept(run1, first);
  // Run 2 becomes a second member of the same export, so two receipts are owed from here on.
  EXPECT_EQ(Reserve(run2, Photo("p1")).JobID, first.JobID);  // shared while unfinished

  // The user cancels the upload: refused while the cancellation is under way.
  ASSERT_FALSE(store->UploadControl(ctx, first.JobID, "cancel"));
  EXPECT_TRUE(TryReserve(run3, Photo("p1")).error().Is(ErrLightroomConflict));
  Finish(first.JobID, "cancelled");

  // Refused while run 2 still waits for the receipt, then while the spool file is held.
  std::string before = Snapshot();
  EXPECT_TRUE(TryReserve(run3, Photo("p1")).error().Is(ErrLightroomConflict));
  EXPECT_EQ(Snapshot(), before);
  // Each run acknowledges for itself, and both are needed before the spool file is the only thing
  // left holding the export.
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, first, "run-1"));
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, first, "run-2"));
  EXPECT_EQ(Load(first.JobID).State, "cancelled");
  before = Snapshot();
  EXPECT_TRUE(TryReserve(run3, Photo("p1")).error().Is(ErrLightroomConflict));
  // Having been a member does not help: run 1 is refused just like run 3 until the file is
  // released.
  EXPECT_TRUE(TryReserve(run1, Photo("p1")).error().Is(ErrLightroomConflict));
  EXPECT_EQ(Snapshot(), before);

  ASSERT_FALSE(store->ReleaseLightroomSpool(ctx, first.JobID));
  LightroomExport again = Reserve(run1, Photo("p1"));
  EXPECT_NE(again.JobID, first.JobID);
  EXPECT_EQ(again.State, "reserved");
  // The replacement takes over the original revision key, which is possible because the old
  // export's key is given a suffix ending in its job id.
  EXPECT_EQ(again.RevisionKey, first.RevisionKey);
  EXPECT_EQ(Load(first.JobID).RevisionKey, first.RevisionKey + ":cancelled:" + first.JobID);
}

TEST_F(LightroomTest, APausedCancelledUploadIsNotSetAside) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport first = Reserve(run, Photo("p1"));
  Accept(run, first);
  Finish(first.JobID, "cancelled");
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, first, "run-1"));
  ASSERT_FALSE(store->ReleaseLightroomSpool(ctx, first.JobID));
  // The upload is already cancelled, acknowledged and released, which the previous test shows to
  // be enough for a new export. The pause is therefore the only thing that can cause the refusal.
  ASSERT_FALSE(store->UploadControl(ctx, first.JobID, "pause"));
  const std::string before = Snapshot();
  EXPECT_TRUE(TryReserve(run, Photo("p1")).error().Is(ErrLightroomConflict));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(LightroomTest, AnUnfinishedUploadIsSharedWithAnotherRunAndOwesItAReceipt) {
  LightroomRun run1 = CreateRun("run-1");
  LightroomExport first = Reserve(run1, Photo("p1"));
  Accept(run1, first);
  // Published, acknowledged, then retried by the user: unfinished again, owing nobody.
  Finish(first.JobID, "complete", "ph-1");
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, first, "run-1"));
  ASSERT_TRUE(Load(first.JobID).Acked);
  Job job = LoadJob(first.JobID);
  ASSERT_FALSE(job.ReceiptPending);
  // Puts the job into the shape of a retry: queued, without its published photo, and carrying a
  // request id of 32 characters.
  job.State = "queued";
  job.PhotoID = "";
  job.RetryRequestID = std::string(32, 'b');
  ASSERT_FALSE(store->SaveUploadForRetry(ctx, job));

  LightroomExport shared = Reserve(CreateRun("run-2"), Photo("p1"));
  EXPECT_EQ(shared.JobID, first.JobID);
  EXPECT_EQ(shared.State, "accepted");
  // Joining turns the acknowledged export back into an unacknowledged one, because run 2 has yet
  // to confirm the result.
  EXPECT_FALSE(shared.Acked);
  EXPECT_EQ(Load(first.JobID), shared);
  EXPECT_TRUE(LoadJob(first.JobID).ReceiptPending);
  // The flag is kept in a column as well as in the job, and both have to agree.
  EXPECT_EQ(Value("SELECT receipt_pending FROM upload_jobs"), "1");
  EXPECT_EQ(Value("SELECT retire_at FROM lightroom_exports"), "NULL");
  // Only run 2's membership is open; run 1 keeps the acknowledgement it already gave.
  EXPECT_EQ(Value("SELECT count(*) FROM lightroom_run_jobs WHERE acked=0"), "1");
}

// The engine saves progress from the copy it picked; a run that started waiting for the
// job in between keeps its receipt, and an acknowledged one is not owed again.
TEST_F(LightroomTest, TheEnginesSavesLeaveTheReceiptObligationAsTheJournalHoldsIt) {
  LightroomRun run1 = CreateRun("run-1");
  LightroomExport first = Reserve(run1, Photo("p1"));
  Accept(run1, first);
  Finish(first.JobID, "complete", "ph-1");
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, first, "run-1"));
  Job retried = LoadJob(first.JobID);
  retried.State = "queued";
  retried.PhotoID = "";
  retried.RetryRequestID = std::string(32, 'b');
  ASSERT_FALSE(store->SaveUploadForRetry(ctx, retried));

  auto next = store->NextUpload(ctx, kAccount, kOrigin, {});
  ASSERT_TRUE(next.ok()) << next.error().Message();
  ASSERT_TRUE(next->Found);
  Job picked = next->Job;
  ASSERT_EQ(picked.ID, first.JobID);
  // The copy must be taken before run 2 joins, or the save below would prove nothing about stale
  // flags.
  ASSERT_FALSE(picked.ReceiptPending);

  LightroomRun run2 = CreateRun("run-2");
  LightroomExport shared = Reserve(run2, Photo("p1"));
  ASSERT_EQ(shared.JobID, first.JobID);

  picked.State = "uploading";
  picked.UploadID = "up-1";
  // The save takes state and upload id from the stale copy, but the receipt flag from the journal,
  // so run 2's claim survives.
  ASSERT_FALSE(store->SaveUpload(ctx, picked));
  Job saved = LoadJob(first.JobID);
  EXPECT_EQ(saved.State, "uploading");
  EXPECT_EQ(saved.UploadID, "up-1");
  EXPECT_TRUE(saved.ReceiptPending);
  EXPECT_EQ(Value("SELECT receipt_pending FROM upload_jobs"), "1");
  // SQLite's json_extract yields 1 for a JSON true, so this checks the stored payload itself and
  // not just the column.
  EXPECT_EQ(Value("SELECT json_extract(payload,'$.ReceiptPending') FROM upload_jobs"), "1");

  // Published and acknowledged by run 2; a late save from a copy that still owed the
  // receipt does not bring the obligation back.
  picked = saved;
  Finish(first.JobID, "complete", "ph-2");
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, shared, "run-2"));
  ASSERT_EQ(Value("SELECT receipt_pending FROM upload_jobs"), "0");
  picked.State = "complete";
  picked.PhotoID = "ph-2";
  // Confirms the copy is stale in the intended direction before it is saved.
  ASSERT_TRUE(picked.ReceiptPending);
  ASSERT_FALSE(store->SaveUpload(ctx, picked));
  EXPECT_FALSE(LoadJob(first.JobID).ReceiptPending);
  EXPECT_EQ(Value("SELECT receipt_pending FROM upload_jobs"), "0");
  EXPECT_EQ(Value("SELECT json_extract(payload,'$.ReceiptPending') FROM upload_jobs"), "0");
}

}  // namespace
}  // namespace brenvale::journal::testing
