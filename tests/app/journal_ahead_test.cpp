// The journal that starts opening before the window system is up: the start-up screen's
// first open takes that outcome, Try again opens afresh, and an operation dropped unused
// closes what it opened.
#include "app/journal_ahead.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "journal/errors.h"
#include "journal/store.h"
#include "support/temp_dir.h"

namespace brenvale::app {
namespace {

void setVersion(const std::string& path, int version) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string pragma = "PRAGMA user_version=" + std::to_string(version);
  EXPECT_EQ(sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(OpenJournalAhead, TheFirstOpenTakesTheEarlyOutcomeAndTryAgainOpensAfresh) {
  testing::TempDir dir;
  const std::string path = dir / "queue.sqlite";
  {
    auto made = journal::Open(base::Context::Background(), path);
    ASSERT_TRUE(made.ok()) << made.error().Message();
  }
  // Written by a newer version: the opening that starts now fails.
  setVersion(path, 12);
  auto open = OpenJournalAhead(dir.path());
  auto first = open();
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(base::Is(first.error(), journal::ErrUnsupportedVersion)) << first.error().Message();

  // The user put the older journal back and chose Try again.
  setVersion(path, 11);
  auto second = open();
  ASSERT_TRUE(second.ok()) << second.error().Message();
  EXPECT_TRUE((*second)->Uploads(base::Context::Background(), "a", "https://o.example").ok());
}

TEST(OpenJournalAhead, AnOperationDroppedUnusedClosesTheJournalItOpened) {
  testing::TempDir dir;
  const std::string path = dir / "queue.sqlite";
  { auto open = OpenJournalAhead(dir.path()); }
  // The journal was made and closed: its write-ahead log goes with the last connection.
  EXPECT_TRUE(exists(path));
  EXPECT_FALSE(exists(path + "-wal"));
  auto again = journal::Open(base::Context::Background(), path);
  EXPECT_TRUE(again.ok()) << again.error().Message();
}

}  // namespace
}  // namespace brenvale::app
