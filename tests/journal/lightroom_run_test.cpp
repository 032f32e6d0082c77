// Creating, reading and cancelling publish runs.
#include <gtest/gtest.h>

#include "lightroom_fixture.h"

namespace brenvale::journal::testing {
namespace {

TEST_F(LightroomTest, CreatingARunAgainRefreshesItAndKeepsTheStoredNames) {
  LightroomRun run = MakeRun("run-1");
  run.State = "cancelled";  // the caller's state is replaced
  ASSERT_FALSE(store->CreateLightroomRun(ctx, run));
  // The test clock moves only when it is advanced, so the stored time can be compared exactly.
  const std::string created = Value("SELECT touched_at FROM lightroom_runs");
  EXPECT_EQ(created, std::to_string(clock.UnixMillis()));

  // Without this step both creates would carry the same time, and the check below could not tell a
  // refreshed touched_at from the first one.
  clock.Advance(std::chrono::seconds(5));
  LightroomRun renamed = run;
  renamed.GalleryName = "Renamed";
  renamed.SceneName = "Day 2";
  ASSERT_FALSE(store->CreateLightroomRun(ctx, renamed));

  EXPECT_EQ(Value("SELECT count(*) FROM lightroom_runs"), "1");
  EXPECT_EQ(Value("SELECT touched_at FROM lightroom_runs"), std::to_string(clock.UnixMillis()));
  auto stored = store->LightroomRun(ctx, "run-1", kAccount, kOrigin);
  ASSERT_TRUE(stored.ok()) << stored.error().Message();
  // The expected run is built anew rather than from renamed, so "Renamed" and "Day 2" must not
  // have reached the stored record. Its state must be "active", although both creates were handed
  // "cancelled".
  LightroomRun want = MakeRun("run-1");
  want.State = "active";
  EXPECT_EQ(*stored, want);
}

TEST_F(LightroomTest, ARunIdStandsForOneRunOnly) {
  LightroomRun run = CreateRun("run-1");
  struct Case {
    const char* name;
    void (*change)(LightroomRun&);
    base::Error want;
  };
  // A changed detail of the owner's own run is a conflict, while a wrong account or origin gives
  // ErrNoRows, the same answer as for a run that does not exist.
  const Case cases[] = {
      {"other export settings", [](LightroomRun& r) { r.SettingsFingerprint = "fp-2"; },
       ErrLightroomConflict},
      {"catalog file replaced", [](LightroomRun& r) { r.CatalogIdentity = "2049:9999"; },
       ErrLightroomConflict},
      {"other gallery", [](LightroomRun& r) { r.GalleryID = "gal-2"; }, ErrLightroomConflict},
      {"other scene", [](LightroomRun& r) { r.SceneID = "scene-1"; }, ErrLightroomConflict},
      {"incomplete", [](LightroomRun& r) { r.RecoverySettingsFingerprint = ""; },
       ErrLightroomConflict},
      {"another account's id", [](LightroomRun& r) { r.Account = "acct-2"; }, ErrNoRows},
      {"another origin's id", [](LightroomRun& r) { r.Origin = "https://other.test"; }, ErrNoRows},
  };
  // Taken once, ahead of all the cases, so a write slipped in by one refused create also shows up
  // in the cases after it.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new copy, so it differs from the stored run in one field only.
    LightroomRun changed = run;
    c.change(changed);
    EXPECT_TRUE(store->CreateLightroomRun(ctx, changed).Is(c.want));
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(LightroomTest, ACancelledRunCannotBeCreatedAgain) {
  LightroomRun run = CreateRun("run-1");
  auto stopped = store->CancelLightroomRun(ctx, run);
  ASSERT_TRUE(stopped.ok()) << stopped.error().Message();
  EXPECT_TRUE(store->CreateLightroomRun(ctx, MakeRun("run-1")).Is(ErrLightroomConflict));
  // Cancelling keeps the row: the run can still be read, and the refused create has not turned it
  // active again.
  auto stored = store->LightroomRun(ctx, "run-1", kAccount, kOrigin);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->State, "cancelled");
}

TEST_F(LightroomTest, ReadingARunIsLimitedToItsOwnerAndRefusesAnInvalidOne) {
  CreateRun("run-1");
  EXPECT_TRUE(store->LightroomRun(ctx, "run-1", "acct-2", kOrigin).error().Is(ErrNoRows));
  EXPECT_TRUE(store->LightroomRun(ctx, "run-2", kAccount, kOrigin).error().Is(ErrNoRows));

  // Blanks a field inside the stored JSON behind the store's back. The row still matches its id
  // and owner, so the read must report a conflict, not ErrNoRows.
  Exec(path, "UPDATE lightroom_runs SET payload=json_set(payload,'$.catalogIdentity','')");
  EXPECT_TRUE(
      store->LightroomRun(ctx, "run-1", kAccount, kOrigin).error().Is(ErrLightroomConflict));
}

TEST_F(LightroomTest, AnEndedContextIsReturnedUnchangedAndNothingIsWritten) {
  LightroomRun run = CreateRun("run-1");
  // Reserved while the context is still live, so the accept below is given a real export and can
  // fail only because of the context.
  LightroomExport e = Reserve(run, Photo("p1"));
  auto [ended, cancel] = base::WithCancel(ctx);
  cancel();
  // Taken after the setup, so run-1 and the reservation for p1 belong to the state that must stay
  // as it is.
  const std::string before = Snapshot();
  EXPECT_TRUE(store->CreateLightroomRun(ended, MakeRun("run-2")).Is(base::Canceled));
  EXPECT_TRUE(store->ReserveLightroom(ended, run, Photo("p2"), kSpoolLimit, kAmpleFree)
                  .error()
                  .Is(base::Canceled));
  EXPECT_TRUE(
      store->AcceptLightroom(ended, e, run, SpoolCopy(e), std::string(64, 'a')).Is(base::Canceled));
  EXPECT_TRUE(store->CancelLightroomRun(ended, run).error().Is(base::Canceled));
  EXPECT_TRUE(
      store->LightroomRecovery(ended, kAccount, kOrigin, {"c", "p", "i", "l", "s", "o", "", 0})
          .error()
          .Is(base::Canceled));
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace brenvale::journal::testing
