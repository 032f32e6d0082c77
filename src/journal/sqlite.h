// A thin layer over the SQLite C API for the journal: one connection used by one
// task at a time, prepared statements with typed binds and columns, and transactions
// that hold the connection until they commit or roll back. Every statement runs on
// behalf of a Context: when it ends, a running statement is interrupted and the
// context's own error is returned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/context.h"
#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace brenvale::journal {

using Error = base::Error;

// The not-found result: a query that must return a row returned none, or an update
// that must change a row changed none.
inline const base::Error ErrNoRows = base::Error::New("no rows in result set");

// A failure reported by SQLite. Code is the primary result code (SQLITE_BUSY, …).
struct SQLiteError {
  int Code = 0;
  std::string Text;
  std::string Message() const { return Text; }
};

// The primary SQLite result code of err, 0 when err did not come from SQLite.
int SQLiteCode(const base::Error& err);

class Database;
namespace detail {
struct Lease;
}

// A prepared statement. Parameters are numbered from 1, columns from 0. A statement
// must not outlive the Conn or Tx that prepared it.
class Stmt {
 public:
  Stmt() = default;
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Error Bind(int index, int64_t value);
  Error Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }
  Error Bind(int index, uint64_t value) { return Bind(index, static_cast<int64_t>(value)); }
  Error Bind(int index, bool value) { return Bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Error Bind(int index, std::string_view value);
  Error Bind(int index, const std::string& value) { return Bind(index, std::string_view(value)); }
  Error Bind(int index, const char* value) { return Bind(index, std::string_view(value)); }
  Error Bind(int index, std::nullptr_t);
  template <typename T>
  Error Bind(int index, const std::optional<T>& value) {
    return value ? Bind(index, *value) : Bind(index, nullptr);
  }

  // Binds args to parameters 1, 2, … in order.
  template <typename... A>
  Error BindAll(const A&... args) {
    int index = 0;
    Error err;
    ((err = err ? err : Bind(++index, args)), ...);
    return err;
  }

  // Advances to the next row: true when a row is ready, false when done.
  base::Result<bool> Step();
  // Steps until done, discarding rows.
  Error Run();
  // Makes the statement ready to run again with new binds.
  Error Reset();

  bool IsNull(int col) const;
  int64_t Int(int col) const;
  bool Bool(int col) const { return Int(col) != 0; }
  std::string Text(int col) const;
  // The text without a copy, valid until the statement steps, resets or ends.
  std::string_view TextView(int col) const;
  std::optional<int64_t> OptionalInt(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Conn;
  Stmt(sqlite3_stmt* stmt, detail::Lease* lease) : stmt_(stmt), lease_(lease) {}
  sqlite3_stmt* stmt_ = nullptr;
  detail::Lease* lease_ = nullptr;
};

// Exclusive use of the connection by one task, for one context. Statements prepared
// through it run one after another; other tasks wait in Database::Lock until it is
// destroyed.
class Conn {
 public:
  Conn(Conn&&) noexcept;
  Conn& operator=(Conn&&) noexcept;
  ~Conn();

  base::Result<Stmt> Prepare(std::string_view sql);

  // Prepares sql and binds args.
  template <typename... A>
  base::Result<Stmt> Query(std::string_view sql, const A&... args) {
    auto stmt = Prepare(sql);
    if (!stmt.ok()) return stmt;
    if (Error err = stmt->BindAll(args...)) return err;
    return stmt;
  }

  // Like Query, positioned on the first row; ErrNoRows when there is none.
  template <typename... A>
  base::Result<Stmt> QueryRow(std::string_view sql, const A&... args) {
    auto stmt = Query(sql, args...);
    if (!stmt.ok()) return stmt;
    auto row = stmt->Step();
    if (!row.ok()) return row.error();
    if (!*row) return ErrNoRows;
    return stmt;
  }

  // Runs one statement to completion; returns the number of rows it changed.
  template <typename... A>
  base::Result<int64_t> Exec(std::string_view sql, const A&... args) {
    auto stmt = Query(sql, args...);
    if (!stmt.ok()) return stmt.error();
    if (Error err = stmt->Run()) return err;
    return Changes();
  }

  // Runs a script of statements without parameters or results.
  Error ExecScript(const std::string& sql);

  // Rows changed by the last finished INSERT, UPDATE or DELETE.
  int64_t Changes() const;

  const base::Context& ctx() const;
  sqlite3* raw() const;

 protected:
  friend class Database;
  explicit Conn(std::unique_ptr<detail::Lease> lease);
  std::unique_ptr<detail::Lease> lease_;
};

// A transaction: BEGIN IMMEDIATE on creation, rolled back on destruction unless
// committed. It holds the connection throughout, so code inside it must use only it.
class Tx : public Conn {
 public:
  Tx(Tx&&) noexcept = default;
  Tx& operator=(Tx&&) noexcept = default;
  ~Tx();

  // Commits; when the context has ended, rolls back instead and returns its error.
  Error Commit();
  // Rolls back (also after a failed statement); a no-op once finished.
  Error Rollback();

 private:
  friend class Database;
  explicit Tx(Conn conn) : Conn(std::move(conn)) {}
  bool open_ = true;
};

// The one connection of the journal.
class Database {
 public:
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Opens uri (a file: URI) read-write, creating the file when missing.
  static base::Result<std::unique_ptr<Database>> Open(const std::string& uri);

  // Waits for the connection (or for ctx to end) and holds it for ctx.
  base::Result<Conn> Lock(const base::Context& ctx);
  // Lock, then BEGIN IMMEDIATE.
  base::Result<Tx> Begin(const base::Context& ctx);

  // Closes the connection. No Conn may be alive.
  Error Close();

 private:
  friend struct detail::Lease;
  friend class Conn;
  Database() = default;
  void release();
  static int progress(void* self);

  sqlite3* db_ = nullptr;
  std::mutex mu_;
  std::condition_variable free_;
  bool busy_ = false;  // guarded by mu_
  // The context of the current holder; read by the progress handler, which runs on
  // the holder's own thread inside a statement.
  const base::Context* current_ = nullptr;
};

}  // namespace brenvale::journal
