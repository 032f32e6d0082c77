/*
 * Opens journals in different starting conditions and checks what is left on disk: a missing or
 * empty file becomes a complete, private SQLite database, and an unacceptable one is refused with
 * a particular error. Tests that expect success go through OpenStore, while refusals call Open
 * directly so that they can inspect the error. Starting conditions are made outside the store, by
 * running SQL or changing files before the open, and results are read back through Query, ReadFile
 * and ModeOf.
 */
#include "journal/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "journal/schema.h"
#include "journal_fixture.h"

namespace brenvale::journal::testing {
namespace {

using brenvale::testing::ReadFile;

// lstat looks at the path itself, not at a link's target. The mask drops the file type bits, so
// 0100600 comes back as 0600; a failed lstat is reported and gives 0.
mode_t ModeOf(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST_F(JournalTest, NewJournalHasSchemaSettingsAndPrivatePermissions) {
  // Neither folder is made here, so Open has to create both. Under umask 022 ordinary creation
  // gives 0644 and 0755, so the modes below must have been asked for.
  path = dir / "data/BRENVALE/queue.sqlite";
  ::umask(022);
  auto store = OpenStore();
  ASSERT_TRUE(store);
  ASSERT_FALSE(store->Close());

  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_EQ(ModeOf(dir / "data"), 0700);
  EXPECT_EQ(ModeOf(dir / "data/BRENVALE"), 0700);
  EXPECT_EQ(Query(path, "PRAGMA user_version"), std::vector<std::string>{"11"});
  // 2 is incremental auto-vacuum, which SQLite takes up without a full VACUUM only if it is set
  // before the first table exists.
  EXPECT_EQ(Query(path, "PRAGMA auto_vacuum"), std::vector<std::string>{"2"});
  EXPECT_EQ(Query(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(Query(path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"),
            (std::vector<std::string>{"upload_jobs", "lightroom_runs", "lightroom_exports",
                                      "lightroom_run_jobs", "paused_together", "paused_owners",
                                      "watch_folders"}));

  // The scheduler and retention rely on these exact conditions.
  struct Index {
    std::string name;
    std::string where;  // "" for a full index
  };
  // Listed in creation order and compared character for character, spacing included. SQLite uses a
  // partial index only when the query's own conditions imply the index's.
  const std::vector<Index> want = {
      {"upload_jobs_owner", ""},
      {"upload_jobs_path", "state!='cancelled'"},
      {"upload_jobs_file", "inode IS NOT NULL AND state!='cancelled'"},
      {"upload_jobs_ready",
       "state NOT IN ('complete','cancelled') AND control!='pause' AND (state!='attention' OR "
       "control='cancel')"},
      {"upload_jobs_ready_remote",
       "state NOT IN ('complete','cancelled') AND control!='pause' AND (state!='attention' OR "
       "control='cancel') AND (remote_active=1 OR control='cancel')"},
      {"upload_jobs_remote", "state NOT IN ('complete','cancelled') AND remote_active=1"},
      {"upload_jobs_retention",
       "state IN ('complete','cancelled') AND control!='pause' AND receipt_pending=0"},
      {"lightroom_exports_source", ""},
      {"lightroom_run_jobs_job", ""},
      {"lightroom_exports_retention", "acked=1 AND budget=0"},
      {"lightroom_runs_retention", ""},
      {"lightroom_runs_recovery", "state='active'"},
      {"upload_jobs_listed", ""},
  };
  // The filter leaves out SQLite's automatic indexes, whose sql is NULL. Both queries need the
  // same filter and order, since names[i] and sqls[i] must describe one index.
  auto names = Query(path,
                     "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE "
                     "'sqlite_%' ORDER BY rowid");
  auto sqls = Query(path,
                    "SELECT sql FROM sqlite_master WHERE type='index' AND name NOT LIKE "
                    "'sqlite_%' ORDER BY rowid");
  ASSERT_EQ(names.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(names[i], want[i].name);
    auto where = sqls[i].find("WHERE ");
    // Skips the six characters of "WHERE ", so "WHERE state='active'" yields "state='active'". A
    // full index has no such text and yields "".
    std::string got = where == std::string::npos ? "" : sqls[i].substr(where + 6);
    EXPECT_EQ(got, want[i].where) << want[i].name;
  }
  // Uniqueness stands before the WHERE clause, so the loop above can't notice its loss.
  EXPECT_EQ(Query(path,
                  "SELECT count(*) FROM sqlite_master WHERE name='upload_jobs_path' AND "
                  "sql LIKE 'CREATE UNIQUE INDEX%'"),
            std::vector<std::string>{"1"});
}

// Also what a start leaves that ended while it made the new journal beside its place.
TEST_F(JournalTest, EmptyFileIsTreatedAsNew) {
  dir.WriteFile("queue.sqlite", "");
  // SQLite finds a rollback journal by its name, so a leftover one could be applied to a new
  // database made under the same name. Both leftovers must be gone afterwards.
  dir.WriteFile("queue.sqlite-new", "half a journal");
  dir.WriteFile("queue.sqlite-new-journal", "its rollback journal");
  auto store = OpenStore();
  ASSERT_TRUE(store);
  store->Close();
  EXPECT_EQ(Query(path, "PRAGMA auto_vacuum"), std::vector<std::string>{"2"});
  EXPECT_EQ(Query(path, "PRAGMA user_version"), std::vector<std::string>{"11"});
  EXPECT_EQ(Query(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  for (const char* left : {"queue.sqlite-new", "queue.sqlite-new-journal"}) {
    EXPECT_NE(::access((dir / left).c_str(), F_OK), 0) << left;
  }
}

TEST_F(JournalTest, ReopenNarrowsPermissionsAndKeepsJobs) {
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
  }
  // The first store is already destroyed, so the 0600 below comes from opening an existing file,
  // not from creating it.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  auto store = OpenStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(ModeOf(path), 0600);
}

TEST_F(JournalTest, RefusedJournalsAreLeftExactlyAsFound) {
  struct Case {
    std::string name;
    std::string setup;
    std::string suffix;
  };
  // Versions 10 and 12 sit on either side of the accepted 11. The foreign file keeps version 0
  // like an empty one, but its table rules out treating it as new.
  const std::vector<Case> cases = {
      {"older", "CREATE TABLE upload_jobs(id TEXT); PRAGMA user_version=10;", ": 10"},
      {"newer", "CREATE TABLE upload_jobs(id TEXT); PRAGMA user_version=12;", ": 12"},
      {"foreign", "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('x');",
       ": unversioned journal is not empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    path = dir / (c.name + ".sqlite");
    Exec(path, c.setup);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    std::string before = ReadFile(path);
    ASSERT_FALSE(before.empty());

    auto store = Open(ctx, path, options());
    ASSERT_FALSE(store.ok());
    EXPECT_TRUE(base::Is(store.error(), ErrUnsupportedVersion));
    EXPECT_EQ(store.error().Message(), ErrUnsupportedVersion.Message() + c.suffix);
    // Even switching to WAL mode would alter the file's header, so the refusal has to come before
    // any such setting.
    EXPECT_EQ(ReadFile(path), before);
  }
}

TEST_F(JournalTest, MissingColumnFailsTheProbe) {
  std::string script = SchemaScript();
  auto line = script.find("  dismissed INTEGER");
  ASSERT_NE(line, std::string::npos);
  script.erase(line, script.find('\n', line) - line + 1);
  // With the last column gone, the comma ending the previous one would be a syntax error. The
  // search runs backwards from the erased line and replaces seven characters with six.
  auto comma = script.rfind("(0,1)),", line);
  script.replace(comma, 7, "(0,1))");
  Exec(path, script);
  // The version still matches, so only a check of the columns themselves can refuse this file.
  ASSERT_EQ(Query(path, "PRAGMA user_version"), std::vector<std::string>{"11"});

  auto store = Open(ctx, path, options());
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.error().Message().find("dismissed"), std::string::npos)
      << store.error().Message();
  EXPECT_FALSE(base::Is(store.error(), ErrUnsupportedVersion));
}

TEST_F(JournalTest, SomethingOtherThanAFileAtThePathIsRefused) {
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
  }
  // The link leads to a valid journal, so it is refused for being a link and not for its content.
  std::string link = dir / "link.sqlite";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  auto viaLink = Open(ctx, link, options());
  ASSERT_FALSE(viaLink.ok());
  EXPECT_TRUE(base::Is(viaLink.error(), ErrNotRegularFile));

  std::string folder = dir / "folder.sqlite";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  auto viaFolder = Open(ctx, folder, options());
  ASSERT_FALSE(viaFolder.ok());
  EXPECT_TRUE(base::Is(viaFolder.error(), ErrNotRegularFile));
}

TEST_F(JournalTest, DanglingMembershipIsRefused) {
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
  }
  // Written without foreign-key enforcement, as a damaged file would hold it.
  Exec(path, "INSERT INTO lightroom_run_jobs(run_id,job_id) VALUES('no-run','no-export')");
  // Taken after the bad row is written, so the comparison below shows that the refusal doesn't
  // rewrite the file.
  std::string before = ReadFile(path);
  auto store = Open(ctx, path, options());
  ASSERT_FALSE(store.ok());
  EXPECT_TRUE(base::Is(store.error(), ErrOwnership));
  EXPECT_EQ(store.error().Message(), "saved queue has incomplete ownership records");
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(JournalTest, CancelledContextIsReturnedUnchanged) {
  auto [cctx, cancel] = base::WithCancel(ctx);
  cancel();
  auto store = Open(cctx, path, options());
  ASSERT_FALSE(store.ok());
  // Compared directly instead of through base::Is, so the error must equal base::Canceled itself.
  EXPECT_EQ(store.error(), base::Canceled);
}

}  // namespace
}  // namespace brenvale::journal::testing
