// A run acknowledging the receipt of a finished upload.
#include "journal/job_json.h"
#include "journal/lightroom_internal.h"
#include "journal/store.h"

namespace brenvale::journal {

Error Store::AcknowledgeLightroom(const base::Context& ctx, const journal::LightroomExport& e,
                                  const std::string& runID) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();

  Job job;
  {
    auto row = tx->QueryRow(
        "SELECT payload FROM upload_jobs WHERE id=? AND "
        "account=? AND origin=? AND state IN "
        "('complete','cancelled')",
        e.JobID, e.Account, e.Origin);
    if (row.ok()) {
      auto decoded = DecodeJob(row->Text(0));
      if (!decoded.ok()) return decoded.error();
      job = std::move(*decoded);
    } else if (!row.error().Is(ErrNoRows)) {
      return row.error();
    } else {
      // Only an accepted export whose upload job is gone altogether may stand in for a
      // finished upload, and only when it recorded where the photo went. A reservation
      // was never uploaded, whatever photo id the plug-in sent with it.
      auto any = tx->QueryRow("SELECT 1 FROM upload_jobs WHERE id=?", e.JobID);
      if (any.ok()) return ErrNoRows;  // not finished yet
      if (!any.error().Is(ErrNoRows)) return any.error();
      if (e.RemotePhotoID.empty() || e.State != ExportStateAccepted) return ErrNoRows;
      job.ID = e.JobID;
      job.PhotoID = e.RemotePhotoID;
    }
  }
  // A complete upload without a photo is still waiting for the service.
  if (job.State != StateCancelled && job.PhotoID.empty()) return ErrLightroomConflict;

  auto acked = tx->Exec(
      "UPDATE lightroom_run_jobs SET acked=1 WHERE run_id=? AND job_id=? AND "
      "EXISTS(SELECT 1 FROM lightroom_runs WHERE id=? AND account=? AND "
      "origin=?)",
      runID, e.JobID, runID, e.Account, e.Origin);
  if (!acked.ok()) return acked.error();
  if (*acked != 1) return ErrNoRows;

  int64_t pending = 0;
  {
    auto row = tx->QueryRow(
        "SELECT count(*) FROM lightroom_run_jobs m JOIN "
        "lightroom_runs r ON r.id=m.run_id "
        "WHERE m.job_id=? AND m.acked=0 AND r.state='active'",
        e.JobID);
    if (!row.ok()) return row.error();
    pending = row->Int(0);
  }

  job.ReceiptPending = pending > 0;
  const std::string payload = EncodeJob(job);
  auto owed = tx->Exec("UPDATE upload_jobs SET receipt_pending=?,payload=? WHERE id=?",
                       job.ReceiptPending, payload, e.JobID);
  if (!owed.ok()) return owed.error();

  const int64_t now = nowMillis();
  const bool done = pending == 0;
  auto recorded = tx->Exec(
      "UPDATE lightroom_exports SET acked=?,retire_at=CASE WHEN ? THEN "
      "COALESCE(retire_at,?) "
      "ELSE NULL END,payload=json_set(payload,'$.remotePhotoId',?) WHERE id=?",
      done, done, now, job.PhotoID, e.JobID);
  if (!recorded.ok()) return recorded.error();
  if (job.State == StateCancelled) {
    if (Error err = retireTerminalLightroom(*tx, e.JobID, now)) return err;
  }
  return tx->Commit();
}

}  // namespace brenvale::journal
