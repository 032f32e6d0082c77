#include "journal/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <vector>

#include "base/files.h"
#include "journal/job_json.h"
#include "journal/paths.h"
#include "journal/reset.h"

namespace brenvale::journal {

namespace {

// Creates the file when missing (0600), narrows an existing file to 0600, and returns
// its size before SQLite touches it.
base::Result<int64_t> prepareFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::ErrnoError("open", path, errno);
  base::UniqueFd file(fd);
  if (::fchmod(fd, 0600) != 0) return base::ErrnoError("chmod", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::ErrnoError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return ErrNotRegularFile;
  return static_cast<int64_t>(st.st_size);
}

// decodes_as_job(payload): 1 when the payload reads as a job, else 0. Statements that
// must leave damaged rows alone test it; a payload that is JSON but not a job is as
// damaged as one that is not JSON at all.
void decodesAsJob(sqlite3_context* call, int, sqlite3_value** args) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  const int bytes = sqlite3_value_bytes(args[0]);
  const bool decodes =
      text != nullptr && DecodeJob(std::string_view(text, static_cast<size_t>(bytes))).ok();
  sqlite3_result_int(call, decodes ? 1 : 0);
}

// Per-connection settings that do not change the file.
Error configure(Conn& conn) {
  // Only for statements of this program: never in the schema, which other readers of
  // the file could then not use.
  if (int rc = sqlite3_create_function_v2(conn.raw(), "decodes_as_job", 1,
                                          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                          nullptr, &decodesAsJob, nullptr, nullptr, nullptr);
      rc != SQLITE_OK) {
    return base::Errorf("register decodes_as_job: {}", sqlite3_errstr(rc));
  }
  if (Error err = conn.ExecScript("PRAGMA busy_timeout=5000")) return err;
  if (Error err = conn.ExecScript("PRAGMA foreign_keys=ON")) return err;
  return conn.ExecScript("PRAGMA synchronous=FULL");
}

Error enableWAL(Conn& conn) {
  auto mode = conn.QueryRow("PRAGMA journal_mode=WAL");
  if (!mode.ok()) return mode.error();
  if (mode->Text(0) != "wal") {
    return base::Errorf("journal mode could not be set to wal (is {})", mode->Text(0));
  }
  return {};
}

// Removes the journal at path and the files SQLite keeps beside it.
Error removeJournalFiles(const std::string& path) {
  std::vector<std::string> files = {path};
  for (const char* suffix : kSidecarSuffixes) files.push_back(path + suffix);
  for (const std::string& file : files) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      return base::ErrnoError("remove", file, errno);
    }
  }
  return {};
}

}  // namespace

// Made in place, with every commit flushed, a new journal's first three transactions
// (the auto-vacuum header, the schema, the switch to write-ahead logging) flush to disk
// twelve times. Made whole beside its place without flushes, then flushed once and
// renamed, it costs two. Until the rename the place keeps the empty file prepareFile
// made, which the next open treats as new again.
Error Store::makeAside(const base::Context& ctx, const std::string& path, base::Clock* clock) {
  const std::string aside = path + "-new";
  // A start that ended while making one leaves it behind.
  if (Error err = removeJournalFiles(aside)) return err;
  auto file = base::CreateExclusive(aside, 0600);
  if (!file.ok()) return file.error();
  auto db = Database::Open(FileURI(aside));
  Error err = db.ok() ? Error() : db.error();
  if (!err) {
    Store store(std::move(*db), clock);
    {
      auto conn = store.db_->Lock(ctx);
      err = conn.ok() ? configure(*conn) : conn.error();
      // The whole file is flushed before it takes the journal's place. Auto-vacuum is
      // only taken before the first table exists, and its header is the first write.
      if (!err) err = conn->ExecScript("PRAGMA synchronous=OFF");
      if (!err) err = conn->ExecScript("PRAGMA auto_vacuum=INCREMENTAL");
    }
    if (!err) err = store.initialize(ctx);
    if (!err) {
      auto conn = store.db_->Lock(ctx);
      err = conn.ok() ? enableWAL(*conn) : conn.error();
    }
    // Closing checkpoints the log into the file and removes it.
    if (Error closed = store.Close(); !err) err = closed;
  }
  if (!err) return base::CommitFile(std::move(*file), aside, path);
  removeJournalFiles(aside);
  return err;
}

Store::Store(std::unique_ptr<Database> db, base::Clock* clock)
    : db_(std::move(db)), clock_(clock ? clock : &base::SystemClock()) {}

Store::~Store() { Close(); }

base::Result<std::unique_ptr<Store>> Open(const base::Context& ctx, const std::string& path,
                                          OpenOptions options) {
  if (Error err = ctx.Err()) return err;
  auto abs = AbsolutePath(path);
  if (!abs.ok()) return abs.error();
  if (Error err = base::MakeDirectories(base::DirName(*abs))) return err;
  if (Error err = completeQueueReset(*abs)) return err;

  struct stat st {};
  if (::lstat(abs->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return ErrNotRegularFile;
  } else if (errno != ENOENT) {
    return base::ErrnoError("stat", *abs, errno);
  }
  auto size = prepareFile(*abs);
  if (!size.ok()) return size.error();
  const bool created = *size == 0;
  if (created) {
    if (Error err = Store::makeAside(ctx, *abs, options.clock)) return err;
  }

  auto db = Database::Open(FileURI(*abs));
  if (!db.ok()) return db.error();
  std::unique_ptr<Store> store(new Store(std::move(*db), options.clock));

  Error err;
  {
    auto conn = store->db_->Lock(ctx);
    err = conn.ok() ? configure(*conn) : conn.error();
  }
  if (!err) err = store->initialize(ctx);
  // Write-ahead logging rewrites the file header, so it is switched on only once the
  // file is known to be ours: a refused journal stays exactly as it was found.
  if (!err) {
    auto conn = store->db_->Lock(ctx);
    err = conn.ok() ? enableWAL(*conn) : conn.error();
  }
  if (err) {
    store->db_->Close();
    return err;
  }

  // A new journal has no history to prune; the pass would cost its first start a few
  // statements for nothing.
  store->startMaintenance(ctx, !created);
  if (Error err = ctx.Err()) {
    store->Close();
    return err;
  }

  return store;
}

Error Store::Close() {
  if (maintenanceCancel_) {
    maintenanceCancel_();
    maintenance_.Wait();
    maintenanceCancel_ = nullptr;
  }
  if (!db_) return {};
  Error err = db_->Close();
  db_.reset();
  return err;
}

}  // namespace brenvale::journal
