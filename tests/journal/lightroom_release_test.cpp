// Ending exports: acknowledgement, release, reservation cancel, run cancellation.
#include <gtest/gtest.h>

#include "lightroom_fixture.h"

namespace brenvale::journal::testing {
namespace {

// Begins with a blank so that it can be appended directly to a statement.
std::string where(const std::string& id) { return " WHERE id='" + id + "'"; }

TEST_F(LightroomTest, AnUnfinishedUploadCannotBeAcknowledged) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport e = Photo("p1");
  e.RemotePhotoID = "ph-earlier";  // the plug-in knows an earlier publication
  e = Reserve(run, e);
  ASSERT_EQ(Load(e.JobID).RemotePhotoID, "ph-earlier");
  // The photo id from an earlier publication does not count: the export is only reserved, so there
  // is no finished upload to acknowledge.
  EXPECT_TRUE(store->AcknowledgeLightroom(ctx, e, "run-1").Is(ErrNoRows));

  Accept(run, e);
  const std::string before = Snapshot();
  EXPECT_TRUE(store->AcknowledgeLightroom(ctx, Load(e.JobID), "run-1").Is(ErrNoRows));
  Finish(e.JobID, "uploading");
  EXPECT_TRUE(store->AcknowledgeLightroom(ctx, Load(e.JobID), "run-1").Is(ErrNoRows));
  // Back to the state the snapshot was taken in, so any trace left by the refused calls would show
  // as a difference.
  Finish(e.JobID, "queued");
  EXPECT_EQ(Snapshot(), before);

  // Complete but without a photo from the service: not published yet.
  Finish(e.JobID, "complete");
  const std::string complete = Snapshot();
  // The error tells the cases apart: ErrNoRows while the upload is unfinished,
  // ErrLightroomConflict once it is complete but names no photo.
  EXPECT_TRUE(store->AcknowledgeLightroom(ctx, e, "run-1").Is(ErrLightroomConflict));
  EXPECT_EQ(Snapshot(), complete);
}

// Cancelling an export's damaged upload record leaves nothing waiting for it: no run
// waits for its receipt, its spool space is free, and the service upload the record
// still names is handed back to be ended.
TEST_F(LightroomTest, RemovingADamagedUploadReleasesItsExport) {
  LightroomRun run1 = CreateRun("run-1");
  LightroomRun run2 = CreateRun("run-2");
  LightroomExport e = Reserve(run1, Photo("p1"));
  // Both runs wait for the same export, so removing the upload has to end two waits.
  ASSERT_EQ(Reserve(run2, Photo("p1")).JobID, e.JobID);
  Accept(run1, e);
  Finish(e.JobID, "uploading");
  // Bytes now holds a word, which makes the record damaged, while UploadID stays readable and can
  // still be returned.
  Exec(path,
       "UPDATE upload_jobs SET remote_active=1,payload=json_set(payload,'$.UploadID',"
       "'up-1','$.Bytes','many')" +
           where(e.JobID));
  // Checked beforehand, so that the zero and the empty list further down are known to come from
  // the removal.
  ASSERT_EQ(*store->LightroomPendingReceipts(ctx, run1), 1);
  ASSERT_EQ(store->LightroomSpoolEntries(ctx)->size(), 1u);

  auto upload = store->RemoveDamagedUpload(ctx, e.JobID, kAccount, kOrigin);
  ASSERT_TRUE(upload.ok()) << upload.error().Message();
  EXPECT_EQ(*upload, "up-1");
  EXPECT_EQ(Value("SELECT count(*) FROM upload_jobs"), "0");
  EXPECT_EQ(*store->LightroomPendingReceipts(ctx, run1), 0);
  EXPECT_EQ(*store->LightroomPendingReceipts(ctx, run2), 0);
  EXPECT_TRUE(store->LightroomSpoolEntries(ctx)->empty());
  LightroomExport released = Load(e.JobID);
  // The accepted export turns into a cancelled one that owes nobody a receipt, and its retirement
  // is dated with the store's clock.
  EXPECT_EQ(released.State, "cancelled");
  EXPECT_TRUE(released.Acked);
  EXPECT_EQ(Value("SELECT retire_at FROM lightroom_exports"), std::to_string(clock.UnixMillis()));
}

TEST_F(LightroomTest, TheLastWaitingRunRetiresAPublishedUpload) {
  LightroomRun run1 = CreateRun("run-1");
  LightroomRun run2 = CreateRun("run-2");
  LightroomExport e = Reserve(run1, Photo("p1"));
  ASSERT_EQ(Reserve(run2, Photo("p1")).JobID, e.JobID);
  Accept(run1, e);
  Finish(e.JobID, "complete", "ph-1");
  // Moves the clock away from the time of acceptance, so retire_at below can only match the moment
  // of the last acknowledgement.
  clock.Advance(std::chrono::minutes(3));

  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, e, "run-1"));
  // After the first of two acknowledgements the export already carries the photo id, but it is
  // neither acknowledged nor dated for retirement, and the upload still owes a receipt to run-2.
  LightroomExport half = Load(e.JobID);
  EXPECT_FALSE(half.Acked);
  EXPECT_EQ(half.RemotePhotoID, "ph-1");
  EXPECT_EQ(Value("SELECT retire_at FROM lightroom_exports"), "NULL");
  EXPECT_TRUE(LoadJob(e.JobID).ReceiptPending);
  // This run has no membership for the export, which is refused rather than ignored.
  EXPECT_TRUE(store->AcknowledgeLightroom(ctx, e, "run-3").Is(ErrNoRows));

  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, e, "run-2"));
  LightroomExport done = Load(e.JobID);
  EXPECT_TRUE(done.Acked);
  // A published export keeps the state accepted; Acked and retire_at mark its end. Contrast the
  // cancelled upload in the next test, whose export changes its state.
  EXPECT_EQ(done.State, "accepted");
  EXPECT_EQ(done.RemotePhotoID, "ph-1");
  EXPECT_EQ(Value("SELECT retire_at FROM lightroom_exports"), std::to_string(clock.UnixMillis()));
  EXPECT_FALSE(LoadJob(e.JobID).ReceiptPending);
  EXPECT_EQ(Value("SELECT receipt_pending FROM upload_jobs"), "0");
  // Acknowledging again is harmless.
  clock.Advance(std::chrono::minutes(1));
  // The clock has moved on, so a repeated call that dated the retirement anew would change the
  // stored rows.
  const std::string before = Snapshot();
  EXPECT_FALSE(store->AcknowledgeLightroom(ctx, e, "run-2"));
  EXPECT_EQ(Snapshot(), before);

  // Spool space is given back by a call of its own, which follows the acknowledgement: it sets
  // Budget to 0 and takes the export off the list of spool entries.
  ASSERT_FALSE(store->ReleaseLightroomSpool(ctx, e.JobID));
  EXPECT_EQ(Load(e.JobID).Budget, 0);
  auto spool = store->LightroomSpoolEntries(ctx);
  ASSERT_TRUE(spool.ok());
  EXPECT_TRUE(spool->empty());
}

TEST_F(LightroomTest, AcknowledgingACancelledUploadRetiresItAsCancelled) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport e = Reserve(run, Photo("p1"));
  Accept(run, e);
  Finish(e.JobID, "cancelled");
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, e, "run-1"));
  LightroomExport retired = Load(e.JobID);
  // The export was accepted until now; it takes over the cancelled state of its upload when the
  // last run acknowledges it.
  EXPECT_EQ(retired.State, "cancelled");
  EXPECT_TRUE(retired.Acked);
  EXPECT_EQ(Value("SELECT json_extract(payload,'$.remotePhotoId') FROM lightroom_exports"), "");
  EXPECT_EQ(Value("SELECT receipt_pending FROM upload_jobs"), "0");
}

TEST_F(LightroomTest, APublishedExportWhoseUploadIsGoneCanStillBeAcknowledged) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport e = Reserve(run, Photo("p1"));
  Accept(run, e);
  // With the upload row gone, the photo id on the export itself is the only evidence that it was
  // published, and that is enough to acknowledge it.
  Exec(path,
       "DELETE FROM upload_jobs;"
       "UPDATE lightroom_exports SET payload=json_set(payload,'$.remotePhotoId','ph-7')");
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, Load(e.JobID), "run-1"));
  LightroomExport done = Load(e.JobID);
  EXPECT_TRUE(done.Acked);
  EXPECT_EQ(done.RemotePhotoID, "ph-7");
  EXPECT_EQ(Value("SELECT count(*) FROM lightroom_run_jobs WHERE acked=1"), "1");
}

TEST_F(LightroomTest, ReleasingOwnershipStopsTheWaitAndIsRepeatable) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport e = Reserve(run, Photo("p1"));
  Accept(run, e);
  Finish(e.JobID, "complete", "ph-1");
  // run-2 was not created and holds no membership, so there is no wait to release.
  EXPECT_TRUE(store->ReleaseLightroomOwnership(ctx, e, "run-2").Is(ErrNoRows));
  LightroomExport foreign = e;
  // The job id alone does not identify an export: a different origin must find nothing.
  foreign.Origin = "https://other.test";
  EXPECT_TRUE(store->ReleaseLightroomOwnership(ctx, foreign, "run-1").Is(ErrNoRows));

  ASSERT_FALSE(store->ReleaseLightroomOwnership(ctx, e, "run-1"));
  EXPECT_TRUE(Load(e.JobID).Acked);
  // Giving up ownership ends the wait like an acknowledgement does, and the photo id still reaches
  // the export.
  EXPECT_EQ(Load(e.JobID).RemotePhotoID, "ph-1");
  EXPECT_FALSE(LoadJob(e.JobID).ReceiptPending);
  // The ended wait is accepted as already done instead of reported as missing.
  EXPECT_FALSE(store->ReleaseLightroomOwnership(ctx, e, "run-1"));
}

TEST_F(LightroomTest, CancellingAReservationLeavesWhatOthersStillWaitFor) {
  LightroomRun run1 = CreateRun("run-1");
  LightroomRun run2 = CreateRun("run-2");
  LightroomExport shared = Reserve(run1, Photo("p1"));
  Reserve(run2, Photo("p1"));
  LightroomExport uploading = Reserve(run1, Photo("p2"));
  Accept(run1, uploading);
  LightroomExport lone = Reserve(run1, Photo("p3"));

  ASSERT_FALSE(store->ReleaseLightroomReservation(ctx, shared, "run-1"));
  // run-2 still waits, so the reservation and its full budget stay.
  EXPECT_EQ(Load(shared.JobID).State, "reserved");
  EXPECT_EQ(Load(shared.JobID).Budget, MaxBytes);
  std::string before = Snapshot();
  // run-1 has already let go; asking again succeeds and must not touch the wait of run-2.
  EXPECT_FALSE(store->ReleaseLightroomReservation(ctx, shared, "run-1"));
  EXPECT_EQ(Snapshot(), before);
  // Nobody is left after this release, so the reservation itself is cancelled and its budget
  // returned.
  ASSERT_FALSE(store->ReleaseLightroomReservation(ctx, shared, "run-2"));
  LightroomExport cancelled = Load(shared.JobID);
  EXPECT_EQ(cancelled.State, "cancelled");
  EXPECT_EQ(cancelled.Budget, 0);
  EXPECT_TRUE(cancelled.Acked);

  // An accepted upload goes on; only the run's wait ends.
  ASSERT_FALSE(store->ReleaseLightroomReservation(ctx, uploading, "run-1"));
  EXPECT_EQ(Load(uploading.JobID).State, "accepted");
  EXPECT_EQ(LoadJob(uploading.JobID).Control, "");
  EXPECT_EQ(LoadJob(uploading.JobID).State, "queued");

  before = Snapshot();
  // run-2 is no member of this export, hence ErrNoRows; the export stays reserved for run-1.
  EXPECT_TRUE(store->ReleaseLightroomReservation(ctx, lone, "run-2").Is(ErrNoRows));
  EXPECT_EQ(Snapshot(), before);
  // One hour past the 24 hours a reservation lasts.
  clock.Advance(std::chrono::hours(25));
  ASSERT_FALSE(store->ExpireLightroomReservations(ctx, clock.Now()));
  before = Snapshot();
  // run-1 is a member, so the export is found, but an expired reservation can no longer be
  // cancelled. That is a conflict, not a missing row.
  EXPECT_TRUE(store->ReleaseLightroomReservation(ctx, lone, "run-1").Is(ErrLightroomConflict));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(LightroomTest, CancellingARunStopsOnlyWhatNoOtherRunWaitsFor) {
  LightroomRun run1 = CreateRun("run-1");
  LightroomRun run2 = CreateRun("run-2");
  // The exports cover the cases a cancellation meets: a reservation shared with run-2, one of its
  // own, a running upload, a published one, and an upload shared with run-2.
  LightroomExport shared = Reserve(run1, Photo("shared"));
  Reserve(run2, Photo("shared"));
  LightroomExport lone = Reserve(run1, Photo("lone"));
  LightroomExport running = Reserve(run1, Photo("running"));
  Accept(run1, running);
  Finish(running.JobID, "uploading");
  LightroomExport published = Reserve(run1, Photo("published"));
  Accept(run1, published);
  Finish(published.JobID, "complete", "ph-1");
  LightroomExport sharedUpload = Reserve(run1, Photo("shared-upload"));
  Reserve(run2, Photo("shared-upload"));
  Accept(run1, sharedUpload);
  clock.Advance(std::chrono::minutes(2));

  // Taken before the call, so that it fires for this cancellation.
  auto changes = store->Changes();
  auto stopped = store->CancelLightroomRun(ctx, run1);
  ASSERT_TRUE(stopped.ok()) << stopped.error().Message();
  // Only uploads that have to be stopped are named. The lone reservation is simply cancelled, the
  // published upload has finished, and the shared ones go on for run-2.
  EXPECT_EQ(*stopped, std::vector<std::string>{running.JobID});
  EXPECT_TRUE(changes->Fired());

  EXPECT_EQ(store->LightroomRun(ctx, "run-1", kAccount, kOrigin)->State, "cancelled");
  EXPECT_EQ(Value("SELECT touched_at FROM lightroom_runs WHERE id='run-1'"),
            std::to_string(clock.UnixMillis()));
  EXPECT_EQ(Load(shared.JobID).State, "reserved");
  EXPECT_EQ(Load(lone.JobID).State, "cancelled");
  EXPECT_EQ(Load(lone.JobID).Budget, 0);
  // Both columns are read as one string: control is cancel and ready_at is 0.
  EXPECT_EQ(Value("SELECT control||ready_at FROM upload_jobs" + where(running.JobID)), "cancel0");
  // The export stays accepted for now; the cancel is only requested on the upload.
  EXPECT_EQ(Load(running.JobID).State, "accepted");
  EXPECT_TRUE(Load(published.JobID).Acked);
  EXPECT_EQ(Load(published.JobID).RemotePhotoID, "ph-1");
  EXPECT_EQ(Value("SELECT receipt_pending FROM upload_jobs" + where(published.JobID)), "0");
  EXPECT_EQ(LoadJob(sharedUpload.JobID).Control, "");

  EXPECT_EQ(*store->LightroomPendingReceipts(ctx, run1), 0);
  // The two that remain for run-2 are the shared reservation and the shared upload.
  EXPECT_EQ(*store->LightroomPendingReceipts(ctx, run2), 2);
  // Until the engine has carried the cancel out, cancelling again names the job again.
  auto again = store->CancelLightroomRun(ctx, run1);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, std::vector<std::string>{running.JobID});
}

TEST_F(LightroomTest, ARunCancellationThatMeetsAMissingUploadChangesNothing) {
  LightroomRun run = CreateRun("run-1");
  // Reserved first and cancellable on its own, so it shows whether a cancellation that fails at
  // the other export leaves partial work behind.
  LightroomExport lone = Reserve(run, Photo("lone"));
  LightroomExport e = Reserve(run, Photo("p1"));
  Accept(run, e);
  Exec(path, "DELETE FROM upload_jobs");
  const std::string before = Snapshot();
  auto changes = store->Changes();
  // An accepted export without its upload and without a photo id stops the whole cancellation. The
  // lone reservation stays reserved, the run stays as it was, and listeners are not woken.
  EXPECT_TRUE(store->CancelLightroomRun(ctx, run).error().Is(ErrNoRows));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(changes->Fired());
  EXPECT_EQ(Load(lone.JobID).State, "reserved");
}

}  // namespace
}  // namespace brenvale::journal::testing
