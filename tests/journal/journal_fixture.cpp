/*
 * Implements the set-up shared by the journal tests: opening the store, building a candidate, and
 * running SQL on the journal file beside the store. Query and Exec differ only in their open
 * flags; both go through run, which opens a connection, gathers rows through collect and closes
 * again, reporting errors as test failures.
 */
#include "journal_fixture.h"

#include <sqlite3.h>

namespace brenvale::journal::testing {

std::unique_ptr<Store> JournalTest::OpenStore() {
  auto store = Open(ctx, path, options());
  EXPECT_TRUE(store.ok()) << store.error().Message();
  if (!store.ok()) return nullptr;
  return std::move(*store);
}

Candidate JournalTest::MakeCandidate(const std::string& name, uint64_t inode) {
  Candidate c;
  c.Path = dir / name;
  c.Filename = name;
  c.Bytes = 1000;
  c.ModTime = base::Time::FromUnixNanos(1'765'000'000'123'456'789, 3600);
  c.File = FileID{7, inode};
  return c;
}

namespace {

int collect(void* out, int columns, char** values, char**) {
  auto* rows = static_cast<std::vector<std::string>*>(out);
  std::string row;
  for (int i = 0; i < columns; ++i) {
    if (i) row += "|";
    row += values[i] ? values[i] : "NULL";
  }
  rows->push_back(row);
  // Any other result would make sqlite3_exec stop and report an abort.
  return 0;
}

}  // namespace

namespace {

std::vector<std::string> run(const std::string& path, const std::string& sql, int flags) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    // SQLite can hand out a connection even when opening fails, and it still has to be closed.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), collect, &rows, &msg) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (msg ? msg : "?");
    sqlite3_free(msg);
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace

std::vector<std::string> Query(const std::string& path, const std::string& sql) {
  return run(path, sql, SQLITE_OPEN_READWRITE);
}

void Exec(const std::string& path, const std::string& sql) {
  run(path, sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

}  // namespace brenvale::journal::testing
