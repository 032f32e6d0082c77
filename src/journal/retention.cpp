// Deleting finished jobs and retired Lightroom history once they are old enough, in
// small batches, and handing the freed space back to the file system.
#include <chrono>

#include "journal/queries.h"
#include "journal/store.h"

namespace brenvale::journal {

namespace {

constexpr int kMaxBatchesPerPass = 10;
constexpr auto kPassLimit = std::chrono::seconds(5);
constexpr auto kPassInterval = std::chrono::hours(24);

}  // namespace

// A job is eligible once finished before the cutoff, not paused, owing no receipt,
// awaiting no retry, and no longer referred to by a Lightroom export. A damaged
// payload is passed over (json_extract would fail the whole statement over it, for
// every account), and CASE keeps the two in that order.
const char* const kPruneUploadsSQL =
    "DELETE FROM upload_jobs WHERE id IN (\n"
    " SELECT id FROM upload_jobs WHERE terminal_at < ? AND state IN ('complete','cancelled')\n"
    " AND control!='pause' AND receipt_pending=0 AND "
    "CASE WHEN json_valid(payload) THEN "
    "COALESCE(json_extract(payload,'$.RetryRequestID'),'')='' ELSE 0 END\n"
    " AND NOT EXISTS(SELECT 1 FROM lightroom_exports e WHERE e.id=upload_jobs.id) ORDER BY "
    "terminal_at LIMIT ?)";

Store::PruneCounts Store::pruneHistory(const base::Context& ctx, base::Time cutoff) {
  PruneCounts counts;
  auto lightroom = PruneLightroomHistory(ctx, cutoff);
  if (!lightroom.ok()) {
    counts.err = lightroom.error();
    return counts;
  }
  {
    auto conn = db_->Lock(ctx);
    if (!conn.ok()) {
      counts.err = conn.error();
      return counts;
    }
    auto jobs = conn->Exec(kPruneUploadsSQL, cutoff.UnixMillis(), historyPruneBatch);
    if (!jobs.ok()) {
      counts.err = jobs.error();
      return counts;
    }
    counts.jobs = *jobs;
  }
  counts.rows = counts.jobs + *lightroom;
  if (counts.rows == 0) return counts;

  // Waiters may be counting the rows that just went.
  wake();
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) {
    counts.err = conn.error();
    return counts;
  }
  // Both return without waiting for readers or rewriting the file.
  auto checkpoint = conn->Query("PRAGMA wal_checkpoint(PASSIVE)");
  counts.err = checkpoint.ok() ? checkpoint->Run() : checkpoint.error();
  checkpoint = Stmt();
  if (counts.err) return counts;
  auto vacuum = conn->Query("PRAGMA incremental_vacuum(128)");
  counts.err = vacuum.ok() ? vacuum->Run() : vacuum.error();
  return counts;
}

base::Result<int64_t> Store::PruneUploadHistory(const base::Context& ctx, base::Time cutoff) {
  PruneCounts counts = pruneHistory(ctx, cutoff);
  if (counts.err) return counts.err;
  return counts.jobs;
}

void Store::maintainHistory(const base::Context& ctx) {
  auto [pass, cancel] = base::WithTimeout(ctx, kPassLimit);
  auto retention = std::chrono::duration_cast<std::chrono::milliseconds>(UploadHistoryRetention);
  base::Time cutoff = base::Time::FromUnixMillis(nowMillis() - retention.count());
  for (int batch = 0; batch < kMaxBatchesPerPass; ++batch) {
    PruneCounts counts = pruneHistory(pass, cutoff);
    // A smaller batch means the backlog is gone; an error waits for the next pass.
    if (counts.err || counts.rows < historyPruneBatch) break;
  }
  cancel();
}

void Store::startMaintenance(const base::Context& ctx, bool firstPass) {
  auto [task, cancel] = base::WithCancel(base::Context::Background());
  maintenanceCancel_ = cancel;
  if (firstPass) maintainHistory(ctx);
  // Without a thread the history waits for the next open's first pass.
  (void)maintenance_.Go([this, task = task] {
    while (!clock_->Sleep(task, kPassInterval)) maintainHistory(task);
  });
}

}  // namespace brenvale::journal
