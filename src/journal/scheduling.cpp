// Which job a free worker runs next, and when a job may be tried again.
#include <algorithm>
#include <chrono>
#include <string>

#include "journal/job_json.h"
#include "journal/queries.h"
#include "journal/store.h"

namespace brenvale::journal {

namespace {

constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(24);

// "?,?,…" with n placeholders.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

}  // namespace

// The conditions equal those of the partial index upload_jobs_remote. The payloads
// are read because only the rows that decode count.
const char* const kRemoteUploadsSQL =
    "SELECT payload FROM upload_jobs INDEXED BY upload_jobs_remote WHERE account=? AND "
    "origin=? AND state NOT IN ('complete','cancelled') AND remote_active=1";

std::string countActiveWithoutRemoteSQL(size_t active) {
  return "SELECT count(*) FROM upload_jobs WHERE id IN (" + placeholders(active) +
         ") AND remote_active=0 AND state NOT IN ('complete','cancelled')";
}

// The conditions equal those of the partial indexes upload_jobs_ready and, when
// limited, upload_jobs_ready_remote, so only pickable rows are read.
std::string nextUploadSQL(bool remote_limited, size_t active) {
  std::string sql =
      "SELECT payload,control,ready_at,id FROM upload_jobs WHERE account=? AND origin=?\n"
      " AND state NOT IN ('complete','cancelled') AND control != 'pause' AND (state != "
      "'attention' OR control='cancel')";
  if (remote_limited) sql += " AND (remote_active=1 OR control='cancel')";
  if (active > 0) sql += " AND id NOT IN (" + placeholders(active) + ")";
  sql += " ORDER BY ready_at,rowid LIMIT 1";
  return sql;
}

base::Result<NextJob> Store::NextUpload(const base::Context& ctx, const std::string& account,
                                        const std::string& origin,
                                        const std::vector<std::string>& active) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();

  // Uploads the owner holds open on the service… A damaged row is never picked, so it
  // would hold its place in the limit for good: only rows that decode count, and
  // counting stops at the limit.
  int64_t remote = 0;
  {
    auto open = conn->Query(kRemoteUploadsSQL, account, origin);
    if (!open.ok()) return open.error();
    while (remote < RemoteUploadLimit) {
      auto row = open->Step();
      if (!row.ok()) return row.error();
      if (!*row) break;
      if (DecodeJob(open->Text(0)).ok()) ++remote;
    }
  }

  // …and those the caller's workers are about to open.
  if (!active.empty()) {
    auto pending = conn->Prepare(countActiveWithoutRemoteSQL(active.size()));
    if (!pending.ok()) return pending.error();
    for (size_t i = 0; i < active.size(); ++i) {
      if (Error err = pending->Bind(static_cast<int>(i + 1), active[i])) return err;
    }
    auto row = pending->Step();
    if (!row.ok()) return row.error();
    if (*row) remote += pending->Int(0);
  }

  // A job whose record cannot be read is passed over (the list shows it as damaged),
  // so one bad row never stops the others.
  std::vector<std::string> skipped = active;
  for (;;) {
    auto select = conn->Prepare(nextUploadSQL(remote >= RemoteUploadLimit, skipped.size()));
    if (!select.ok()) return select.error();
    int index = 0;
    if (Error err = select->Bind(++index, account)) return err;
    if (Error err = select->Bind(++index, origin)) return err;
    for (const std::string& id : skipped) {
      if (Error err = select->Bind(++index, id)) return err;
    }
    auto row = select->Step();
    if (!row.ok()) return row.error();
    NextJob next;
    if (!*row) return next;

    int64_t ready_at = select->Int(2);
    int64_t now = nowMillis();
    if (ready_at > now) {
      // A wait is asked again when it ends, so a time far ahead (a clock that was wrong
      // when it was written, a damaged row) waits a day at a time rather than overflow.
      next.Wait =
          std::chrono::milliseconds(std::min<int64_t>(ready_at - now, kLongestWait.count()));
      return next;
    }
    auto job = DecodeJob(select->Text(0));
    if (!job.ok()) {
      skipped.push_back(select->Text(3));
      continue;
    }
    job->Control = select->Text(1);
    next.Job = std::move(*job);
    next.Found = true;
    return next;
  }
}

Error Store::ScheduleUpload(const base::Context& ctx, const std::string& id, base::Time at) {
  {
    auto conn = db_->Lock(ctx);
    if (!conn.ok()) return conn.error();
    auto changed = conn->Exec("UPDATE upload_jobs SET ready_at=? WHERE id=?", at.UnixMillis(), id);
    if (!changed.ok()) return changed.error();
  }
  wake();
  return {};
}

}  // namespace brenvale::journal
