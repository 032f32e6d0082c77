// Watch folders in the journal: kept per owner across a reopen, one watch per folder
// and owner, paused and resumed, removed without touching jobs; also added to a journal
// made before watches existed.
#include <gtest/gtest.h>

#include "journal/errors.h"
#include "journal_fixture.h"

namespace brenvale::journal::testing {
namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class WatchFoldersTest : public JournalTest {};

TEST_F(WatchFoldersTest, KeptPerOwnerAcrossAReopenPausedAndRemoved) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  auto shoots = store->AddWatchFolder(ctx, kAccount, kOrigin, "/home/ada/Tethered", Gallery());
  ASSERT_TRUE(shoots.ok()) << shoots.error().Message();
  auto other =
      store->AddWatchFolder(ctx, "acct-2", kOrigin, "/home/ada/Tethered", Gallery("scene-1"));
  ASSERT_TRUE(other.ok()) << "another account may watch the same folder";
  // The gallery differs from the first watch, yet the call is refused: the destination does not
  // count towards what makes a watch distinct, only the owner and folder do.
  auto again = store->AddWatchFolder(ctx, kAccount, kOrigin, "/home/ada/Tethered", Gallery("x"));
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().Is(ErrWatchedAlready));
  // Both an empty and a relative path are turned down, with the same error as a missing gallery.
  for (const std::string& bad : {std::string(""), std::string("relative/folder")}) {
    EXPECT_TRUE(store->AddWatchFolder(ctx, kAccount, kOrigin, bad, Gallery())
                    .error()
                    .Is(ErrDestinationRequired));
  }
  EXPECT_TRUE(store->AddWatchFolder(ctx, kAccount, kOrigin, "/photos", {"", "", ""})
                  .error()
                  .Is(ErrDestinationRequired));

  ASSERT_FALSE(store->PauseWatchFolder(ctx, shoots->ID, true));
  // Pausing an unknown watch is an error, while removing one, further down, is not, so a repeated
  // removal is harmless.
  EXPECT_TRUE(store->PauseWatchFolder(ctx, "no-such-watch", true).Is(ErrNoRows));
  ASSERT_FALSE(store->Close());

  store = OpenStore();
  ASSERT_TRUE(store);
  auto watches = store->WatchFolders(ctx);
  ASSERT_TRUE(watches.ok());
  // The expected value is the watch returned by the first call with just the pause changed, so its
  // other fields, the ID included, must come back unaltered after the reopen. The vector
  // comparison also fixes the order, first added first.
  WatchFolder paused = *shoots;
  paused.Paused = true;
  EXPECT_EQ(*watches, (std::vector<WatchFolder>{paused, *other}));

  ASSERT_FALSE(store->RemoveWatchFolder(ctx, shoots->ID));
  EXPECT_FALSE(store->RemoveWatchFolder(ctx, shoots->ID)) << "a watch already gone is no error";
  watches = store->WatchFolders(ctx);
  ASSERT_TRUE(watches.ok());
  EXPECT_EQ(*watches, std::vector<WatchFolder>{*other});
}

TEST_F(WatchFoldersTest, AJournalFromBeforeWatchesGainsTheirTableAndKeepsItsJobs) {
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    ASSERT_TRUE(
        store->AcceptUploads(ctx, {MakeCandidate("a.jpg", 1)}, Gallery(), kAccount, kOrigin).ok());
    ASSERT_FALSE(store->Close());
  }
  // Dropping the table leaves a journal with version 11 but no place for watches. Opening must
  // create the table without raising the version or touching the stored job.
  Exec(path, "DROP TABLE watch_folders");
  auto store = OpenStore();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->AddWatchFolder(ctx, kAccount, kOrigin, "/photos", Gallery()).ok());
  auto jobs = store->Uploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(jobs.ok());
  EXPECT_EQ(jobs->size(), 1u);
  EXPECT_EQ(Query(path, "PRAGMA user_version"), std::vector<std::string>{"11"})
      << "the job format's version stays";
}

}  // namespace
}  // namespace brenvale::journal::testing
