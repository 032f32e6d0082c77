// Deleting retired Lightroom history: memberships, exports and runs that no upload,
// run or receipt needs any more.
#include "journal/store.h"

namespace brenvale::journal {

namespace {

// Exports retired before the cutoff, acked, holding no spool space, and finished for
// good (cancelled, expired, or published with a photo on the service); not an
// accepted export an active run still waits for; and without an upload job that is
// unfinished, paused, owing a receipt or being retried. Oldest first. A damaged
// payload, the export's or its job's, keeps the export: json_extract would fail the
// whole statement over it, and CASE keeps it from ever reading one.
#define ELIGIBLE_EXPORTS                                                                      \
  "SELECT e.id FROM lightroom_exports e WHERE e.retire_at<? AND e.acked=1 AND e.budget=0\n"   \
  "AND (e.state IN ('cancelled','expired') OR (e.state='accepted' AND "                       \
  "CASE WHEN json_valid(e.payload) THEN "                                                     \
  "length(json_extract(e.payload,'$.remotePhotoId'))>0 ELSE 0 END))\n"                        \
  "AND NOT EXISTS(SELECT 1 FROM lightroom_run_jobs m JOIN lightroom_runs r ON r.id=m.run_id " \
  "WHERE m.job_id=e.id AND m.acked=0 AND r.state='active' AND e.state='accepted')\n"          \
  "AND NOT EXISTS(SELECT 1 FROM upload_jobs j WHERE j.id=e.id AND (j.state NOT IN "           \
  "('complete','cancelled') OR j.control='pause' OR j.receipt_pending=1 OR "                  \
  "CASE WHEN json_valid(j.payload) THEN "                                                     \
  "COALESCE(json_extract(j.payload,'$.RetryRequestID'),'')!='' ELSE 1 END))\n"                \
  "ORDER BY e.retire_at LIMIT 500"

const char* const kPruneMemberships =
    "DELETE FROM lightroom_run_jobs WHERE rowid IN (SELECT rowid FROM lightroom_run_jobs WHERE "
    "job_id IN (" ELIGIBLE_EXPORTS ") LIMIT 500)";

const char* const kPruneExports =
    "DELETE FROM lightroom_exports WHERE id IN (" ELIGIBLE_EXPORTS
    ") AND NOT EXISTS(SELECT 1 FROM lightroom_run_jobs WHERE job_id=lightroom_exports.id)";

const char* const kPruneRuns =
    "DELETE FROM lightroom_runs WHERE id IN (SELECT id FROM lightroom_runs WHERE touched_at<? "
    "AND NOT EXISTS(SELECT 1 FROM lightroom_run_jobs WHERE run_id=lightroom_runs.id) ORDER BY "
    "touched_at LIMIT 500)";

}  // namespace

base::Result<int64_t> Store::PruneLightroomHistory(const base::Context& ctx, base::Time cutoff) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  int64_t deleted = 0;
  for (const char* sql : {kPruneMemberships, kPruneExports, kPruneRuns}) {
    auto n = tx->Exec(sql, cutoff.UnixMillis());
    if (!n.ok()) return n.error();
    deleted += *n;
  }
  if (Error err = tx->Commit()) return err;
  return deleted;
}

}  // namespace brenvale::journal
