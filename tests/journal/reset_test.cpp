/*
 * Checks how a journal is set aside and replaced by an empty one. StartFresh moves the journal,
 * its side files and the spool into a new archive folder beside them and then opens a fresh
 * journal. A marker file names the archive while a move is unfinished, so that a later Open or
 * StartFresh can complete it. The tests lay out by hand what a crash or damage would leave, call
 * one or both of these functions, and compare the returned error, the archived rows and the marker
 * with what is expected.
 */
#include "journal/reset.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "journal_fixture.h"

namespace brenvale::journal::testing {
namespace {

using brenvale::testing::ReadFile;

// Uses lstat, so a link counts as existing even when its target does not.
bool Exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The archive folders beside the journal (real folders only), sorted.
std::vector<std::string> Archives(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened gives an empty list, the same as one without archives.
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is left out even if its name fits.
    bool folder = ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folder && name.rfind("queue.sqlite.saved-", 0) == 0) out.push_back(name);
  }
  ::closedir(d);
  // readdir returns names in no set order. The sort goes by text, so "saved-10" would come before
  // "saved-9".
  std::sort(out.begin(), out.end());
  return out;
}

class ResetTest : public JournalTest {
 protected:
  // Built from path on each call, so it follows a test that points path at another folder.
  std::string marker() { return path + ".reset.json"; }

  // A journal holding one job named name.
  void MakeJournal(const std::string& name = "old.jpg") {
    // The store is local and closes when this helper returns, before the test moves or edits the
    // files. A failed ASSERT in here ends only the helper, not the test that called it.
    auto store = OpenStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(*store->AcceptUploads(ctx, {MakeCandidate(name, 1)}, Gallery(), kAccount, kOrigin),
              1);
  }
  // The file names of the jobs in the journal at p.
  std::vector<std::string> JobsIn(const std::string& p) {
    return Query(p, "SELECT json_extract(payload,'$.Filename') FROM upload_jobs ORDER BY rowid");
  }
  // Takes the result by reference, so the caller's store stays open while the file is queried. A
  // finished reset shows as the current schema version, no jobs and no marker; a new schema
  // version has to be entered here as well.
  void ExpectFreshJournal(base::Result<std::unique_ptr<Store>>& store) {
    ASSERT_TRUE(store.ok()) << store.error().Message();
    EXPECT_EQ(Query(path, "PRAGMA user_version"), std::vector<std::string>{"11"});
    EXPECT_TRUE(JobsIn(path).empty());
    EXPECT_FALSE(Exists(marker()));
  }
};

TEST_F(ResetTest, StartFreshMovesEverythingIntoANewArchive) {
  MakeJournal();
  // Side files and the spool as a crash would leave them.
  dir.WriteFile("queue.sqlite-wal", "wal");
  dir.WriteFile("queue.sqlite-shm", "shm");
  ASSERT_EQ(::mkdir((dir / "lightroom-spool").c_str(), 0700), 0);
  dir.WriteFile("lightroom-spool/abc.jpg", "jpeg");

  auto store = StartFresh(ctx, path, options());
  ExpectFreshJournal(store);

  auto archives = Archives(dir.path());
  ASSERT_EQ(archives.size(), 1u);
  std::string archive = dir / archives[0];
  // 19 is the length of "queue.sqlite.saved-" (12 for the file name, 7 for the rest), so the
  // search starts right after the prefix and finds anything there that is not a digit.
  EXPECT_EQ(archives[0].find_first_not_of("0123456789", 19), std::string::npos) << archives[0];
  // Checked before SQLite opens the archived journal and disowns the fake side files.
  EXPECT_EQ(ReadFile(archive + "/queue.sqlite-wal"), "wal");
  EXPECT_EQ(ReadFile(archive + "/queue.sqlite-shm"), "shm");
  EXPECT_EQ(JobsIn(archive + "/queue.sqlite"), std::vector<std::string>{"old.jpg"});
  EXPECT_EQ(ReadFile(archive + "/lightroom-spool/abc.jpg"), "jpeg");
  EXPECT_FALSE(Exists(dir / "lightroom-spool"));
  // The text is spelled out instead of using kResetReadme, so a change to that constant fails here
  // until the new wording is entered too.
  EXPECT_EQ(ReadFile(archive + "/README.txt"),
            "Saved upload list and temporary Lightroom photos.\n"
            "\n"
            "Quit BRENVALE Uploader before restoring. Move the saved queue files and "
            "lightroom-spool back into the parent folder together, after preserving any newer "
            "upload list. The saved list keeps its original format and photo paths; do not merge "
            "it into a running queue.\n");
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the folder and its README are
  // open to their owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((archive + "/README.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ResetTest, StartFreshTwiceMakesTwoArchives) {
  MakeJournal();
  {
    // The first store closes at the end of this block, so the second reset does not run while it
    // is open.
    auto first = StartFresh(ctx, path, options());
    ASSERT_TRUE(first.ok());
  }
  auto second = StartFresh(ctx, path, options());
  ExpectFreshJournal(second);
  auto archives = Archives(dir.path());
  ASSERT_EQ(archives.size(), 2u);
  std::vector<std::vector<std::string>> held;
  for (const auto& a : archives) held.push_back(JobsIn(dir / a + "/queue.sqlite"));
  // Sorted by content, which makes the result independent of the archive names. The second archive
  // holds the empty journal made by the first reset, and an empty list sorts before {"old.jpg"}.
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::vector<std::string>>{{}, {"old.jpg"}}));
}

TEST_F(ResetTest, WrongKindOfEntryStopsTheResetBeforeAnythingMoves) {
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"spool is a file", [&] { dir.WriteFile("lightroom-spool", "x"); }},
      {"wal is a folder", [&] { ::mkdir((dir / "queue.sqlite-wal").c_str(), 0700); }},
      {"wal is a link",
       [&] { ::symlink((dir / "elsewhere").c_str(), (dir / "queue.sqlite-wal").c_str()); }},
  };
  MakeJournal();
  const std::string journal = ReadFile(path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry made here is removed at the end of the pass, whichever kind it is, so the next
    // case meets only its own.
    c.make();
    auto store = StartFresh(ctx, path, options());
    ASSERT_FALSE(store.ok());
    // The error matches both the general reset failure and its particular cause, so callers can
    // test for either.
    EXPECT_TRUE(base::Is(store.error(), ErrResetFailed));
    EXPECT_TRUE(base::Is(store.error(), errResetEntryKind));
    EXPECT_EQ(ReadFile(path), journal);
    EXPECT_TRUE(Archives(dir.path()).empty());
    EXPECT_FALSE(Exists(marker()));
    ::unlink((dir / "lightroom-spool").c_str());
    ::rmdir((dir / "queue.sqlite-wal").c_str());
    ::unlink((dir / "queue.sqlite-wal").c_str());
  }
}

TEST_F(ResetTest, CrashBeforeTheMarkerLeavesTheOldJournalInUse) {
  MakeJournal();
  // An archive holding only its README and a temporary marker that never moved.
  ASSERT_EQ(::mkdir((dir / "queue.sqlite.saved-1").c_str(), 0700), 0);
  dir.WriteFile("queue.sqlite.saved-1/README.txt", kResetReadme);
  dir.WriteFile(".queue-reset-7.pending", "{\"version\":1,\"backup\":\"queue.sqlite.saved-1\"}\n");

  {
    // No marker stands under its final name, so Open treats the journal as being in normal use and
    // ignores both leftovers.
    auto store = Open(ctx, path, options());
    ASSERT_TRUE(store.ok()) << store.error().Message();
    EXPECT_EQ(JobsIn(path), std::vector<std::string>{"old.jpg"});
  }
  auto store = StartFresh(ctx, path, options());
  ExpectFreshJournal(store);
  auto archives = Archives(dir.path());
  // The leftover folder and the new one: an archive that no marker names is not reused.
  ASSERT_EQ(archives.size(), 2u);
  EXPECT_FALSE(Exists(dir / "queue.sqlite.saved-1/queue.sqlite"));  // left untouched
}

TEST_F(ResetTest, InterruptedMoveIsFinishedByTheNextOpen) {
  MakeJournal();
  dir.WriteFile("queue.sqlite-wal", "wal");
  // Creates the archive and the marker but moves nothing. It returns an error value, which is
  // false on success.
  ASSERT_FALSE(prepareQueueReset(path));
  auto archives = Archives(dir.path());
  ASSERT_EQ(archives.size(), 1u);
  std::string archive = dir / archives[0];
  // The crash came right after the first rename.
  ASSERT_EQ(::rename(path.c_str(), (archive + "/queue.sqlite").c_str()), 0);

  auto store = Open(ctx, path, options());
  ExpectFreshJournal(store);
  EXPECT_EQ(ReadFile(archive + "/queue.sqlite-wal"), "wal");
  EXPECT_EQ(JobsIn(archive + "/queue.sqlite"), std::vector<std::string>{"old.jpg"});
  // Open went on with the archive named in the marker. A second folder would mean that it had
  // started another reset and split the files between the two.
  EXPECT_EQ(Archives(dir.path()).size(), 1u);
}

TEST_F(ResetTest, MarkerWithNothingMovedYetIsFinishedByStartFresh) {
  MakeJournal();
  ASSERT_FALSE(prepareQueueReset(path));
  auto store = StartFresh(ctx, path, options());
  ExpectFreshJournal(store);
  auto archives = Archives(dir.path());
  // StartFresh completes the pending reset into the archive already prepared instead of adding
  // one.
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(JobsIn(dir / archives[0] + "/queue.sqlite"), std::vector<std::string>{"old.jpg"});
}

TEST_F(ResetTest, StaleMarkerStopsOpenAndStartFreshRecovers) {
  using brenvale::testing::TempDir;
  const std::string saved = "queue.sqlite.saved-42";
  // This marker text is valid in itself, so the cases that use it fail because of what stands, or
  // does not stand, under the archive's name.
  const std::string sound = R"({"version":1,"backup":"queue.sqlite.saved-42"})";
  struct Case {
    std::string name;
    std::string marker;
    std::function<void(const TempDir&)> make;  // the archive side, when any
  };
  const std::vector<Case> cases = {
      {"folder part", R"({"version":1,"backup":"sub/queue.sqlite.saved-42"})", nullptr},
      {"other name", R"({"version":1,"backup":"other.saved-42"})", nullptr},
      {"empty name", R"({"version":1,"backup":""})", nullptr},
      {"version 2", R"({"version":2,"backup":"queue.sqlite.saved-42"})", nullptr},
      {"not json", "version 1", nullptr},
      {"archive missing", sound, nullptr},
      {"archive is a file", sound, [&](const TempDir& d) { d.WriteFile(saved, "x"); }},
      {"archive is a link", sound,
       [&](const TempDir& d) {
         // The link leads to a real folder, so a check that followed links would accept it.
         ASSERT_EQ(::mkdir((d / "real").c_str(), 0700), 0);
         ASSERT_EQ(::symlink((d / "real").c_str(), (d / saved).c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own. Pointing path at it makes MakeJournal, marker and
    // ExpectFreshJournal work there instead of in the fixture's folder.
    TempDir folder;
    path = folder / "queue.sqlite";
    MakeJournal();
    folder.WriteFile("queue.sqlite.reset.json", c.marker + "\n");
    if (c.make) c.make(folder);

    auto opened = Open(ctx, path, options());
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(base::Is(opened.error(), ErrResetFailed));
    EXPECT_TRUE(base::Is(opened.error(), errStaleReset)) << opened.error().Message();
    // The refused Open has moved nothing, so the old job is still there for StartFresh to archive.
    EXPECT_EQ(JobsIn(path), std::vector<std::string>{"old.jpg"});

    auto store = StartFresh(ctx, path, options());
    ExpectFreshJournal(store);
    bool moved = false;
    // The name of the new archive is not known in advance, so the old job is looked for in each
    // one.
    for (const auto& a : Archives(folder.path())) {
      if (JobsIn(folder / a + "/queue.sqlite") == std::vector<std::string>{"old.jpg"}) {
        moved = true;
      }
    }
    EXPECT_TRUE(moved);
  }
}

TEST_F(ResetTest, OversizedMarkerFailsOpenAndStartFreshAlike) {
  MakeJournal();
  // Unlike the stale markers above, which StartFresh gets past, a marker of this size stops both
  // calls and leaves the journal where it was.
  dir.WriteFile("queue.sqlite.reset.json", std::string(5000, ' '));
  auto opened = Open(ctx, path, options());
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(base::Is(opened.error(), ErrResetFailed));
  EXPECT_TRUE(base::Is(opened.error(), errInvalidResetMarker));
  auto fresh = StartFresh(ctx, path, options());
  ASSERT_FALSE(fresh.ok());
  EXPECT_TRUE(base::Is(fresh.error(), ErrResetFailed));
  EXPECT_TRUE(base::Is(fresh.error(), errInvalidResetMarker));
  EXPECT_EQ(JobsIn(path), std::vector<std::string>{"old.jpg"});
}

TEST_F(ResetTest, EntryInBothPlacesIsNeverOverwritten) {
  MakeJournal();
  ASSERT_FALSE(prepareQueueReset(path));
  std::string archive = dir / Archives(dir.path()).front();
  // Now queue.sqlite exists beside the marker and inside the archive. A plain rename would
  // silently replace the archived copy, so both calls must refuse before moving it.
  dir.WriteFile(Archives(dir.path()).front() + "/queue.sqlite", "older copy");

  auto opened = Open(ctx, path, options());
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(base::Is(opened.error(), ErrResetFailed));
  EXPECT_TRUE(base::Is(opened.error(), errArchiveHasEntry));
  auto fresh = StartFresh(ctx, path, options());
  ASSERT_FALSE(fresh.ok());
  EXPECT_TRUE(base::Is(fresh.error(), errArchiveHasEntry));
  EXPECT_EQ(ReadFile(archive + "/queue.sqlite"), "older copy");
  EXPECT_EQ(JobsIn(path), std::vector<std::string>{"old.jpg"});
  // The marker stays because the reset is still unfinished.
  EXPECT_TRUE(Exists(marker()));
}

}  // namespace
}  // namespace brenvale::journal::testing
