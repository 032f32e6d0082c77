// Creating and cancelling Lightroom publish runs.
#include <utility>

#include "journal/lightroom_internal.h"
#include "journal/lightroom_json.h"
#include "journal/store.h"

namespace brenvale::journal {

Error Store::CreateLightroomRun(const base::Context& ctx, journal::LightroomRun run) {
  if (!validateLightroomRun(run)) return ErrLightroomConflict;
  run.State = RunStateActive;
  const std::string payload = EncodeLightroomRun(run);
  const int64_t now = nowMillis();

  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  auto inserted = tx->Exec(
      "INSERT INTO lightroom_runs(id,account,origin,state,payload,touched_at) "
      "VALUES(?,?,?,?,?,?) ON CONFLICT(id) DO NOTHING",
      run.RunID, run.Account, run.Origin, RunStateActive, payload, now);
  if (!inserted.ok()) return inserted.error();

  // Either the row just written or one made earlier under the same id: the plug-in
  // resumes a run by creating it again, which must not change what it stands for.
  auto stored = loadLightroomRun(*tx, run.RunID, run.Account, run.Origin);
  if (!stored.ok()) return stored.error();
  if (stored->State != RunStateActive) return ErrLightroomConflict;
  // Display names follow renames on the service and do not make another run.
  stored->GalleryName = run.GalleryName;
  stored->SceneName = run.SceneName;
  stored->State = RunStateActive;
  if (EncodeLightroomRun(*stored) != payload) return ErrLightroomConflict;

  auto touched =
      tx->Exec("UPDATE lightroom_runs SET touched_at=? WHERE id=? AND account=? AND origin=?", now,
               run.RunID, run.Account, run.Origin);
  if (!touched.ok()) return touched.error();
  return tx->Commit();
}

base::Result<std::vector<std::string>> Store::CancelLightroomRun(const base::Context& ctx,
                                                                 const journal::LightroomRun& run) {
  const int64_t now = nowMillis();
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  auto cancelled = tx->Exec(
      "UPDATE lightroom_runs SET state='cancelled',touched_at=? WHERE id=? AND account=? AND "
      "origin=?",
      now, run.RunID, run.Account, run.Origin);
  if (!cancelled.ok()) return cancelled.error();

  // The run's exports that no active run waits for any more, this one now excluded.
  // All are read before anything changes.
  std::vector<std::pair<std::string, std::string>> exports;
  {
    auto stmt = tx->Query(
        "SELECT e.id,e.state FROM lightroom_exports e JOIN lightroom_run_jobs m ON "
        "m.job_id=e.id WHERE m.run_id=? AND NOT EXISTS(SELECT 1 FROM lightroom_run_jobs o "
        "JOIN lightroom_runs r ON r.id=o.run_id WHERE o.job_id=e.id AND o.acked=0 AND "
        "r.state='active')",
        run.RunID);
    if (!stmt.ok()) return stmt.error();
    for (;;) {
      auto row = stmt->Step();
      if (!row.ok()) return row.error();
      if (!*row) break;
      exports.emplace_back(stmt->Text(0), stmt->Text(1));
    }
  }

  std::vector<std::string> stopped;
  for (const auto& [id, state] : exports) {
    if (state == ExportStateReserved) {
      auto changed = tx->Exec(
          "UPDATE lightroom_exports SET state='cancelled',budget=0,acked=1,retire_at=? "
          "WHERE id=?",
          now, id);
      if (!changed.ok()) return changed.error();
    } else if (state == ExportStateAccepted) {
      // An accepted export always has its upload job; a missing one means the journal
      // no longer matches, and nothing is cancelled.
      std::string jobState;
      {
        auto row = tx->QueryRow("SELECT state FROM upload_jobs WHERE id=?", id);
        if (!row.ok()) return row.error();
        jobState = row->Text(0);
      }
      if (jobState != StateComplete && jobState != StateCancelled) {
        auto changed =
            tx->Exec("UPDATE upload_jobs SET control='cancel',ready_at=0 WHERE id=?", id);
        if (!changed.ok()) return changed.error();
        stopped.push_back(id);
      }
    }
  }
  for (const auto& [id, state] : exports) {
    if (Error err = retireTerminalLightroom(*tx, id, now)) return err;
  }
  if (Error err = tx->Commit()) return err;
  wake();
  return stopped;
}

}  // namespace brenvale::journal
