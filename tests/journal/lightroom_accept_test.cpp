// Accepting a reserved export as an upload job, and reading exports back.
#include <gtest/gtest.h>

#include "lightroom_fixture.h"

namespace brenvale::journal::testing {
namespace {

// Follows one export from reservation to upload job, then accepts it again to show that the second
// call has no effect.
TEST_F(LightroomTest, AcceptingMakesOneQueuedUploadOwingAReceiptAndWakesTheEngine) {
  LightroomRun run = MakeRun("run-1");
  run.SceneID = "scene-1";
  run.SceneName = "Day 1";
  run = CreateRun(run);
  LightroomExport e = Reserve(run, Photo("p1"));
  const Candidate copy = SpoolCopy(e);

  // The signal is taken before the call so that it can catch the change. It stays fired
  // afterwards, which is why the repeat below fetches a new one.
  auto changes = store->Changes();
  // An Error is true when something went wrong, so ASSERT_FALSE here means the call succeeded.
  ASSERT_FALSE(store->AcceptLightroom(ctx, e, run, copy, std::string(64, 'c')));
  EXPECT_TRUE(changes->Fired());

  Job job = LoadJob(e.JobID);
  EXPECT_EQ(job.ID, e.JobID);
  EXPECT_EQ(job.SourceID, "cat-1:p1");
  EXPECT_EQ(job.Candidate, copy);
  EXPECT_EQ(job.Destination, (Destination{"gal-1", "scene-1", "Weddings / Day 1"}));
  EXPECT_EQ(job.SHA256, std::string(64, 'c'));
  EXPECT_EQ(job.State, "queued");
  EXPECT_TRUE(job.ReceiptPending);
  EXPECT_TRUE(job.UploadID.empty());
  // In SQL, joining NULL to text gives NULL, which would blank the whole row. quote() turns the
  // two NULL columns into the word NULL instead. The columns are empty although the job's
  // candidate still carries its file identity.
  EXPECT_EQ(Value("SELECT receipt_pending||path||gallery||scene||quote(device)||quote(inode) "
                  "FROM upload_jobs"),
            "1" + copy.Path + "gal-1scene-1NULLNULL");

  LightroomExport accepted = Load(e.JobID);
  EXPECT_EQ(accepted.State, "accepted");
  EXPECT_EQ(accepted.Budget, 1000);

  // Repeating the acceptance changes nothing and wakes nobody.
  const std::string before = Snapshot();
  changes = store->Changes();
  // The hash differs from the first call on purpose: if the job were written again, the new hash
  // would show up in the snapshot.
  EXPECT_FALSE(store->AcceptLightroom(ctx, accepted, run, copy, std::string(64, 'd')));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(changes->Fired());

  auto active = store->LightroomActiveRun(ctx, accepted);
  ASSERT_TRUE(active.ok());
  EXPECT_EQ(*active, run);
  auto spool = store->LightroomSpoolEntries(ctx);
  ASSERT_TRUE(spool.ok());
  EXPECT_EQ(*spool, std::vector<LightroomExport>{accepted});
}

TEST_F(LightroomTest, AnExportAcceptedWhilePauseAllHoldsStartsPaused) {
  LightroomRun run = CreateRun("run-1");
  // The pause is set before the export is even reserved, so the job made later has to pick it up
  // at acceptance. Resuming then counts that one job.
  ASSERT_TRUE(store->PauseAllUploads(ctx, kAccount, kOrigin).ok());
  LightroomExport e = Reserve(run, Photo("p1"));
  Accept(run, e);
  EXPECT_EQ(LoadJob(e.JobID).Control, "pause");

  auto resumed = store->ResumeAllUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(*resumed, 1);
  EXPECT_EQ(LoadJob(e.JobID).Control, "");
}

TEST_F(LightroomTest, UploadsAreNamedAfterTheDestination) {
  struct Case {
    const char* gallery;
    const char* scene;
    const char* want;
  };
  const Case cases[] = {
      {"Weddings", "", "Weddings"},
      {"", "", "Lightroom gallery"},
      {"", "Day 1", "Lightroom gallery / Day 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Every case gets its own run and photo, so no reservation meets an earlier one. The counter
    // is raised here and reused for the photo: the third case uses run-3 and p3.
    LightroomRun run = MakeRun("run-" + std::to_string(++n));
    run.GalleryName = c.gallery;
    run.SceneName = c.scene;
    run = CreateRun(run);
    LightroomExport e = Reserve(run, Photo("p" + std::to_string(n)));
    Accept(run, e);
    EXPECT_EQ(LoadJob(e.JobID).Destination.Name, c.want);
  }
}

TEST_F(LightroomTest, OnlyReservedExportsOfTheOwnerAreAccepted) {
  LightroomRun run = CreateRun("run-1");
  LightroomExport e = Reserve(run, Photo("p1"));
  // Releasing leaves the export in the journal as cancelled, so the first refusal below is a
  // conflict over its state.
  ASSERT_FALSE(store->ReleaseLightroomReservation(ctx, e, "run-1"));
  ASSERT_EQ(Load(e.JobID).State, "cancelled");
  // Same job ID under another account: the lookup must find no row, rather than reveal the state
  // of someone else's export.
  LightroomExport foreign = e;
  foreign.Account = "acct-2";

  const std::string before = Snapshot();
  auto changes = store->Changes();
  const std::string hash(64, 'a');
  EXPECT_TRUE(store->AcceptLightroom(ctx, e, run, SpoolCopy(e), hash).Is(ErrLightroomConflict));
  EXPECT_TRUE(store->AcceptLightroom(ctx, foreign, run, SpoolCopy(e), hash).Is(ErrNoRows));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(changes->Fired());

  // The run keeps holding the export until it is cancelled; the bridge then finds no
  // run to accept it for.
  EXPECT_FALSE(store->LightroomOwnsExport(ctx, e, "run-1"));
  EXPECT_TRUE(store->LightroomOwnsExport(ctx, e, "run-2").Is(ErrNoRows));
  EXPECT_TRUE(store->LightroomOwnsExport(ctx, foreign, "run-1").Is(ErrNoRows));
  // A cancelled export does not end its run. Only cancelling the run makes the two lookups below
  // come back empty.
  ASSERT_TRUE(store->LightroomActiveRun(ctx, e).ok());
  ASSERT_TRUE(store->CancelLightroomRun(ctx, run).ok());
  EXPECT_TRUE(store->LightroomOwnsExport(ctx, e, "run-1").Is(ErrNoRows));
  EXPECT_TRUE(store->LightroomActiveRun(ctx, e).error().Is(ErrNoRows));
}

}  // namespace
}  // namespace brenvale::journal::testing
