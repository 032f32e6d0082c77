#include "journal/sqlite.h"

#include <sqlite3.h>

namespace brenvale::journal {

namespace detail {

// The hold on the connection behind a Conn: released (and the next waiter let in)
// when it is destroyed.
struct Lease {
  Lease(Database* db, base::Context c) : database(db), ctx(std::move(c)) {
    // Points at the member copy, not the caller's context, so the Lease must stay at one address:
    // it is not copyable, and moving a Conn moves just the pointer to it.
    database->current_ = &ctx;
  }
  ~Lease() {
    // Cleared before release(): afterwards the next holder may already have set current_ to its
    // own context, and this would wipe it.
    database->current_ = nullptr;
    database->release();
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // The error to report for a failed SQLite call: the context's own error when it
  // ended (the statement was interrupted because of it), else SQLite's.
  Error fail(int rc) const {
    if (Error err = ctx.Err()) return err;
    sqlite3* db = database->db_;
    const char* text = sqlite3_errmsg(db);
    if (text == nullptr || sqlite3_errcode(db) != rc) text = sqlite3_errstr(rc);
    return Error::Make(SQLiteError{rc & 0xff, text});
  }

  // Runs sql without the context's interruption: finishing a transaction must not be
  // cut short.
  int execUninterrupted(const char* sql) {
    database->current_ = nullptr;
    int rc = sqlite3_exec(database->db_, sql, nullptr, nullptr, nullptr);
    database->current_ = &ctx;
    return rc;
  }

  Database* database;
  base::Context ctx;
};

}  // namespace detail

int SQLiteCode(const Error& err) {
  const SQLiteError* e = err.As<SQLiteError>();
  return e ? e->Code : 0;
}

// Stmt

Stmt::Stmt(Stmt&& other) noexcept : stmt_(other.stmt_), lease_(other.lease_) {
  other.stmt_ = nullptr;
  other.lease_ = nullptr;
}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized first, which also ends its read; assigning an empty
    // Stmt() is thus a way to finish a query early.
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    lease_ = other.lease_;
    other.stmt_ = nullptr;
    other.lease_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Error Stmt::Bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  return rc == SQLITE_OK ? Error() : lease_->fail(rc);
}

Error Stmt::Bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // away before the statement runs.
  int rc =
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return rc == SQLITE_OK ? Error() : lease_->fail(rc);
}

Error Stmt::Bind(int index, std::nullptr_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  return rc == SQLITE_OK ? Error() : lease_->fail(rc);
}

base::Result<bool> Stmt::Step() {
  // The progress handler runs just once per thousand steps, so a short statement could complete
  // under an ended context without this check.
  if (Error err = lease_->ctx.Err()) return err;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return lease_->fail(rc);
}

Error Stmt::Run() {
  for (;;) {
    auto row = Step();
    if (!row.ok()) return row.error();
    if (!*row) return {};
  }
}

Error Stmt::Reset() {
  // The result is ignored because sqlite3_reset repeats the error of the last step, which Step has
  // already returned.
  sqlite3_reset(stmt_);
  int rc = sqlite3_clear_bindings(stmt_);
  return rc == SQLITE_OK ? Error() : lease_->fail(rc);
}

// Ask this before Text or TextView on the same column: SQLite leaves the column type undefined
// after a conversion.
bool Stmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

int64_t Stmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Stmt::Text(int col) const { return std::string(TextView(col)); }

std::string_view Stmt::TextView(int col) const {
  const unsigned char* text = sqlite3_column_text(stmt_, col);
  // NULL reads as an empty view, like an empty string; IsNull tells them apart.
  if (text == nullptr) return {};
  // The byte count is asked after the text, since sqlite3_column_text may convert the value: an
  // integer 42 becomes "42", 2 bytes.
  return {reinterpret_cast<const char*>(text),
          static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::optional<int64_t> Stmt::OptionalInt(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Int(col);
}

// Conn

Conn::Conn(std::unique_ptr<detail::Lease> lease) : lease_(std::move(lease)) {}
// Defaulted here rather than in the header, where Lease is an incomplete type that unique_ptr
// could not delete.
Conn::Conn(Conn&&) noexcept = default;
Conn& Conn::operator=(Conn&&) noexcept = default;
Conn::~Conn() = default;

base::Result<Stmt> Conn::Prepare(std::string_view sql) {
  if (Error err = lease_->ctx.Err()) return err;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return lease_->fail(rc);
  if (stmt == nullptr) {
    return Error::Make(SQLiteError{SQLITE_MISUSE, "empty statement"});
  }
  return Stmt(stmt, lease_.get());
}

Error Conn::ExecScript(const std::string& sql) {
  if (Error err = lease_->ctx.Err()) return err;
  int rc = sqlite3_exec(raw(), sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Error() : lease_->fail(rc);
}

int64_t Conn::Changes() const { return sqlite3_changes64(raw()); }

const base::Context& Conn::ctx() const { return lease_->ctx; }

sqlite3* Conn::raw() const { return lease_->database->db_; }

// Tx

Tx::~Tx() { Rollback(); }

Error Tx::Commit() {
  if (!lease_ || !open_) return Error::New("transaction already finished");
  if (Error err = lease_->ctx.Err()) {
    Rollback();
    return err;
  }
  int rc = lease_->execUninterrupted("COMMIT");
  if (rc != SQLITE_OK) {
    // The error is built before the rollback, whose own SQLite call would replace the connection's
    // message. A failed COMMIT, such as one that met SQLITE_BUSY, can leave the transaction open.
    Error err = lease_->fail(rc);
    Rollback();
    return err;
  }
  open_ = false;
  return {};
}

Error Tx::Rollback() {
  // A moved-from Tx has no lease, so its destructor stops here and leaves the transaction to the
  // new owner.
  if (!lease_ || !open_) return {};
  open_ = false;
  // A failed statement may have rolled the transaction back already.
  if (sqlite3_get_autocommit(raw())) return {};
  int rc = lease_->execUninterrupted("ROLLBACK");
  return rc == SQLITE_OK ? Error() : lease_->fail(rc);
}

// Database

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

base::Result<std::unique_ptr<Database>> Database::Open(const std::string& uri) {
  std::unique_ptr<Database> database(new Database());
  // Leases give the connection to one thread at a time, so SQLite's own lock around
  // every call would only add cost: a tenth of reading a long listing.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(uri.c_str(), &database->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = database->db_ ? sqlite3_errmsg(database->db_) : sqlite3_errstr(rc);
    return Error::Make(SQLiteError{rc & 0xff, text});
  }
  // Checked every thousand virtual-machine steps: a statement whose context ended
  // stops with SQLITE_INTERRUPT soon after.
  sqlite3_progress_handler(database->db_, 1000, &Database::progress, database.get());
  return database;
}

int Database::progress(void* self) {
  auto* database = static_cast<Database*>(self);
  // A nonzero result makes SQLite interrupt the running statement.
  return database->current_ != nullptr && database->current_->Done() ? 1 : 0;
}

base::Result<Conn> Database::Lock(const base::Context& ctx) {
  if (Error err = ctx.Err()) return err;
  bool ended = false;
  auto on_done = ctx.OnDone([&] {
    // Setting the flag under mu_ keeps it from slipping in between a waiter's check and its sleep,
    // which would lose the wake-up.
    std::lock_guard lock(mu_);
    ended = true;
    // Wakes all waiters, as notify_one might pick one whose own context is still running.
    free_.notify_all();
  });
  bool took = false;
  {
    std::unique_lock lock(mu_);
    free_.wait(lock, [&] { return !busy_ || ended; });
    if (!ended) busy_ = took = true;
  }
  on_done.Reset();
  if (Error err = ctx.Err()) {
    // Ended while we waited, or just after we took the connection: hand it back.
    if (took) release();
    return err;
  }
  return Conn(std::make_unique<detail::Lease>(this, ctx));
}

base::Result<Tx> Database::Begin(const base::Context& ctx) {
  auto conn = Lock(ctx);
  if (!conn.ok()) return conn.error();
  // Takes the write lock up front instead of at the first write. On failure the local Conn is
  // destroyed, which frees the connection.
  if (Error err = conn->ExecScript("BEGIN IMMEDIATE")) return err;
  return Tx(std::move(*conn));
}

void Database::release() {
  std::lock_guard lock(mu_);
  busy_ = false;
  free_.notify_one();
}

Error Database::Close() {
  if (!db_) return {};
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    return Error::Make(SQLiteError{rc & 0xff, sqlite3_errmsg(db_)});
  }
  db_ = nullptr;
  return {};
}

}  // namespace brenvale::journal
