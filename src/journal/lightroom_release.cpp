// Ending the life of Lightroom exports: acknowledgement and release of receipts, spool
// release, reservation expiry and cancellation, and the retirement step they share.
#include "journal/lightroom_internal.h"
#include "journal/store.h"

namespace brenvale::journal {

// A damaged payload, the export's or its job's, is left as it is: json_extract and
// json_set would fail the statement over it, and CASE keeps them from reading one.
Error retireTerminalLightroom(Tx& tx, const std::string& id, int64_t now) {
  // Both the upload and the waiting runs decide here. The export settles only if its job is
  // cancelled, or complete with a non-empty PhotoID, and no active run still has an unacknowledged
  // link to it. Otherwise no row matches, which is not an error, so callers may run this at any
  // stage of the upload. COALESCE keeps the first retire_at when the step is repeated.
  auto retired = tx.Exec(
      "UPDATE lightroom_exports SET\n"
      "state=CASE WHEN EXISTS(SELECT 1 FROM upload_jobs WHERE id=? AND state='cancelled') "
      "THEN 'cancelled' ELSE 'accepted' END,\n"
      "acked=1,retire_at=COALESCE(retire_at,?),\n"
      "payload=CASE WHEN json_valid(payload) THEN json_set(payload,'$.remotePhotoId',"
      "COALESCE((SELECT CASE WHEN json_valid(payload) THEN json_extract(payload,'$.PhotoID') "
      "END FROM upload_jobs WHERE id=?),'')) ELSE payload END\n"
      "WHERE id=? AND EXISTS(SELECT 1 FROM upload_jobs WHERE id=? AND (state='cancelled' OR "
      "(state='complete' AND CASE WHEN json_valid(payload) THEN "
      "length(COALESCE(json_extract(payload,'$.PhotoID'),''))>0 ELSE 0 END)))\n"
      "AND NOT EXISTS(SELECT 1 FROM lightroom_run_jobs m JOIN lightroom_runs r ON "
      "r.id=m.run_id WHERE m.job_id=? AND m.acked=0 AND r.state='active')",
      id, now, id, id, id, id);
  if (!retired.ok()) return retired.error();
  // This looks at the stored export rather than at how many rows changed above, so an export
  // settled earlier also gets its receipt cleared. The column and the copy inside the payload
  // change together.
  auto released = tx.Exec(
      "UPDATE upload_jobs SET "
      "receipt_pending=0,payload=CASE WHEN json_valid(payload) THEN "
      "json_set(payload,'$.ReceiptPending',json('false')) ELSE payload END\n"
      "WHERE id=? AND state IN ('complete','cancelled') AND EXISTS(SELECT 1 FROM "
      "lightroom_exports WHERE id=? AND acked=1 AND state IN ('accepted','cancelled'))",
      id, id);
  return released.ok() ? Error() : released.error();
}

Error Store::ReleaseLightroomOwnership(const base::Context& ctx, const journal::LightroomExport& e,
                                       const std::string& runID) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  auto changed = tx->Exec(
      "UPDATE lightroom_run_jobs SET acked=1 WHERE run_id=? AND job_id=? AND "
      "EXISTS(SELECT 1 FROM lightroom_runs WHERE id=? AND account=? AND origin=?)",
      runID, e.JobID, runID, e.Account, e.Origin);
  if (!changed.ok()) return changed.error();
  // Zero rows means that the run does not hold this job, or that it belongs to another account or
  // origin. Acknowledging twice still matches the row and succeeds.
  if (*changed != 1) return ErrNoRows;
  // The link must be acknowledged first, or this run would still count as waiting and block the
  // retirement.
  if (Error err = retireTerminalLightroom(*tx, e.JobID, nowMillis())) return err;
  return tx->Commit();
}

Error Store::ReleaseLightroomSpool(const base::Context& ctx, const std::string& id) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  // ReserveLightroom sums budget over the exports, so zero gives the room back to later
  // reservations. It is also what lets decide() set a cancelled upload aside.
  auto changed = tx->Exec("UPDATE lightroom_exports SET budget=0 WHERE id=?", id);
  if (!changed.ok()) return changed.error();
  if (Error err = retireTerminalLightroom(*tx, id, nowMillis())) return err;
  return tx->Commit();
}

Error Store::ExpireLightroomReservations(const base::Context& ctx, base::Time now) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  // The comparison is strict: a reservation with expires_at 1000 survives a pass at 1000 and
  // expires at 1001. The row and its run links stay, so ReserveLightroom can revive the same id if
  // no upload job exists.
  auto changed = tx->Exec(
      "UPDATE lightroom_exports SET state='expired',budget=0,acked=1,"
      "retire_at=COALESCE(retire_at,?) WHERE state='reserved' AND expires_at<?",
      nowMillis(), now.UnixMillis());
  if (!changed.ok()) return changed.error();
  return tx->Commit();
}

Error Store::ReleaseLightroomReservation(const base::Context& ctx,
                                         const journal::LightroomExport& e,
                                         const std::string& runID) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  std::string state;
  bool acked = false;
  {
    auto row = tx->QueryRow(
        "SELECT e.state,m.acked FROM lightroom_exports e JOIN lightroom_run_jobs m ON "
        "m.job_id=e.id JOIN lightroom_runs r ON r.id=m.run_id WHERE e.id=? AND m.run_id=? "
        "AND r.account=? AND r.origin=?",
        e.JobID, runID, e.Account, e.Origin);
    if (!row.ok()) return row.error();
    state = row->Text(0);
    acked = row->Bool(1);
  }
  // Cancelling twice is harmless.
  if (acked) return tx->Commit();
  // An expired export ends up here too, because expiry leaves the run's link unacknowledged.
  if (state != ExportStateReserved && state != ExportStateAccepted) return ErrLightroomConflict;

  int64_t now = nowMillis();
  // Acknowledging comes before the check for other waiting runs. If runs A and B both wait, A's
  // release leaves the reservation alone, and B's release then finds nobody waiting and cancels
  // it.
  auto released =
      tx->Exec("UPDATE lightroom_run_jobs SET acked=1 WHERE job_id=? AND run_id=?", e.JobID, runID);
  if (!released.ok()) return released.error();
  // A reservation another active run still waits for stays; an accepted export's
  // upload goes on either way.
  auto cancelled = tx->Exec(
      "UPDATE lightroom_exports SET state='cancelled',budget=0,acked=1,retire_at=? "
      "WHERE id=? AND state='reserved' AND NOT EXISTS(SELECT 1 FROM lightroom_run_jobs m "
      "JOIN lightroom_runs r ON r.id=m.run_id WHERE m.job_id=? AND m.acked=0 AND "
      "r.state='active')",
      now, e.JobID, e.JobID);
  if (!cancelled.ok()) return cancelled.error();
  // A reservation without an upload job is not touched by this step. It matters for an accepted
  // export whose upload has already ended.
  if (Error err = retireTerminalLightroom(*tx, e.JobID, now)) return err;
  return tx->Commit();
}

}  // namespace brenvale::journal
