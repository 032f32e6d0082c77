/*
 * Checks the SQLite wrapper: typed values, transactions, and how the end of a context stops a
 * wait, a commit or a running statement. Each test starts with a database file in a temporary
 * folder and one small table. Lock and Begin both hand out the database's one connection and keep
 * it until the returned object is gone, so the order in which these objects end matters
 * throughout.
 */
#include "journal/sqlite.h"

#include <sqlite3.h>

#include <functional>
#include <thread>

#include "journal/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace brenvale::journal {
namespace {

class SQLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Database::Open(FileURI(dir / "t.sqlite"));
    ASSERT_TRUE(db.ok()) << db.error().Message();
    db_ = std::move(*db);
    auto conn = db_->Lock(ctx);
    ASSERT_TRUE(conn.ok());
    ASSERT_FALSE(conn->ExecScript("CREATE TABLE t(k TEXT PRIMARY KEY, n INTEGER)"));
  }

  // Takes the connection itself, so the caller must not be holding it. A failed query gives -1,
  // which cannot be mistaken for an empty table.
  int64_t Count() {
    auto conn = db_->Lock(ctx);
    auto row = conn->QueryRow("SELECT count(*) FROM t");
    return row.ok() ? row->Int(0) : -1;
  }

  base::Context ctx = base::Context::Background();
  brenvale::testing::TempDir dir;
  std::unique_ptr<Database> db_;
};

TEST_F(SQLiteTest, TypedBindsColumnsAndNoRows) {
  auto conn = db_->Lock(ctx);
  ASSERT_TRUE(conn.ok());
  // 1 << 40 does not fit in 32 bits, so a bind or read that narrowed it would show. nullptr is
  // stored as NULL.
  auto changed = conn->Exec("INSERT INTO t VALUES(?,?),(?,?)", "a", int64_t{1} << 40, "b", nullptr);
  ASSERT_TRUE(changed.ok()) << changed.error().Message();
  EXPECT_EQ(*changed, 2);

  auto row = conn->QueryRow("SELECT k,n FROM t WHERE k=?", std::string("a"));
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(row->Text(0), "a");
  EXPECT_EQ(row->OptionalInt(1), std::optional<int64_t>(int64_t{1} << 40));
  row = conn->QueryRow("SELECT n FROM t WHERE k='b'");
  ASSERT_TRUE(row.ok());
  // NULL reads as no value, not as 0.
  EXPECT_EQ(row->OptionalInt(0), std::nullopt);

  auto none = conn->QueryRow("SELECT k FROM t WHERE k='zzz'");
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(base::Is(none.error(), ErrNoRows));

  // The key 'a' is already taken. The error must carry SQLite's own code and stay distinct from
  // ErrNoRows.
  auto bad = conn->Exec("INSERT INTO t VALUES('a',1)");
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(base::Is(bad.error(), ErrNoRows));
  EXPECT_NE(SQLiteCode(bad.error()), 0);
}

TEST_F(SQLiteTest, TransactionRollsBackUnlessCommitted) {
  {
    // Leaving this block without a Commit destroys the transaction, which rolls it back.
    auto tx = db_->Begin(ctx);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES('x',1)").ok());
  }
  EXPECT_EQ(Count(), 0);
  {
    auto tx = db_->Begin(ctx);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES('x',1)").ok());
    ASSERT_FALSE(tx->Commit());
  }
  EXPECT_EQ(Count(), 1);

  // A context that ends before the commit turns it into a rollback.
  auto [cctx, cancel] = base::WithCancel(ctx);
  auto tx = db_->Begin(cctx);
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES('y',1)").ok());
  cancel();
  EXPECT_EQ(tx->Commit(), base::Canceled);
  // Replacing the result destroys the ended transaction and frees the connection, which Count
  // needs.
  tx = base::Result<Tx>(base::Canceled);
  EXPECT_EQ(Count(), 1);
}

TEST_F(SQLiteTest, WaiterForTheConnectionStopsWhenItsContextEnds) {
  auto held = db_->Lock(ctx);
  ASSERT_TRUE(held.ok());
  auto [cctx, cancel] = base::WithCancel(ctx);
  Error got;
  // held outlives the thread, so Lock can end only through the context, whether cancel() comes
  // before or during the wait.
  std::thread waiter([&, c = cctx] {
    auto conn = db_->Lock(c);
    got = conn.ok() ? Error() : conn.error();
  });
  cancel();
  waiter.join();
  EXPECT_EQ(got, base::Canceled);
}

TEST_F(SQLiteTest, LongStatementIsInterruptedWithTheContextsError) {
  auto [cctx, cancel] = base::WithCancel(ctx);
  auto conn = db_->Lock(cctx);
  ASSERT_TRUE(conn.ok());
  // The statement ends its own context once it is running, then would run forever.
  auto end_context = [](sqlite3_context* fn, int, sqlite3_value**) {
    (*static_cast<std::function<void()>*>(sqlite3_user_data(fn)))();
    // Returns a value like any SQL function, so the recursion gets its first row and goes on.
    sqlite3_result_int(fn, 1);
  };
  // The callback casts this pointer back to std::function<void()>, so cancel must have exactly
  // that type and outlive the statement.
  ASSERT_EQ(sqlite3_create_function(conn->raw(), "end_context", 0, SQLITE_UTF8, &cancel,
                                    end_context, nullptr, nullptr),
            SQLITE_OK);
  // The recursion has no limit and count(*) needs every row, so only an interrupt can end the
  // query.
  auto endless = conn->QueryRow(
      "WITH RECURSIVE c(i) AS (SELECT end_context() UNION ALL SELECT i+1 FROM c) "
      "SELECT count(*) FROM c");
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), base::Canceled);
}

}  // namespace
}  // namespace brenvale::journal
