// Reserving spool room and an export id for one photo of a publish run.
#include <optional>

#include "base/random.h"
#include "journal/job_json.h"
#include "journal/lightroom_internal.h"
#include "journal/lightroom_json.h"
#include "journal/store.h"

namespace brenvale::journal {

namespace {

// What a reservation turns into, given what the journal already holds for the
// photo.
enum class Outcome { Fresh, Revive, Share };

// The newest export of this source and revision that the run already holds.
base::Result<std::optional<LightroomExport>> ownedExport(Tx& tx, const LightroomExport& e,
                                                         const std::string& runID) {
  auto row =
      tx.QueryRow("SELECT " LIGHTROOM_EXPORT_COLUMNS
                  " FROM lightroom_exports WHERE source_key=? AND "
                  "CASE WHEN json_valid(payload) THEN json_extract(payload,'$.revision')=? END "
                  "AND id IN(SELECT job_id FROM "
                  "lightroom_run_jobs WHERE run_id=?) ORDER BY rowid DESC LIMIT 1",
                  e.SourceKey, e.Revision, runID);
  if (!row.ok()) {
    if (row.error().Is(ErrNoRows)) return std::optional<LightroomExport>();
    return row.error();
  }
  auto found = scanExport(*row);
  if (!found.ok()) return found.error();
  return std::optional<LightroomExport>(std::move(*found));
}

// The export that holds the live key of this revision, whichever run it came
// from.
base::Result<std::optional<LightroomExport>> exportByRevision(Tx& tx, const std::string& key) {
  auto row = tx.QueryRow(
      "SELECT " LIGHTROOM_EXPORT_COLUMNS " FROM lightroom_exports WHERE revision_key=?", key);
  if (!row.ok()) {
    if (row.error().Is(ErrNoRows)) return std::optional<LightroomExport>();
    return row.error();
  }
  auto found = scanExport(*row);
  if (!found.ok()) return found.error();
  return std::optional<LightroomExport>(std::move(*found));
}

struct UploadRow {
  std::string State;
  std::string Payload;
  std::string Control;
};

base::Result<std::optional<UploadRow>> uploadRow(Tx& tx, const std::string& id) {
  auto row = tx.QueryRow("SELECT state,payload,control FROM upload_jobs WHERE id=?", id);
  if (!row.ok()) {
    if (row.error().Is(ErrNoRows)) return std::optional<UploadRow>();
    return row.error();
  }
  return std::optional<UploadRow>(UploadRow{row->Text(0), row->Text(1), row->Text(2)});
}

base::Result<int64_t> count(Tx& tx, const char* sql, const std::string& a) {
  auto row = tx.QueryRow(sql, a);
  if (!row.ok()) return row.error();
  return row->Int(0);
}

// Decides what becomes of an earlier export of the same revision. A cancelled
// upload whose spool file is gone and that nobody waits for any more is set
// aside under a
// ":cancelled:" key, so that the revision can be published again as a new
// export.
base::Result<Outcome> decide(Tx& tx, const LightroomExport& existing, const LightroomExport& e,
                             int64_t now) {
  if (existing.PhotoID != e.PhotoID || existing.Filename != e.Filename) {
    return ErrLightroomConflict;
  }
  const bool revivable =
      existing.State == ExportStateExpired || existing.State == ExportStateCancelled;
  auto job = uploadRow(tx, existing.JobID);
  if (!job.ok()) return job.error();
  if (*job) {
    const UploadRow& j = **job;
    const bool ended = j.State == StateComplete || j.State == StateCancelled;
    // A cancellation under way.
    if (j.Control == ControlCancel && !ended) return ErrLightroomConflict;
    if (revivable || j.State == StateCancelled) {
      auto decoded = DecodeJob(j.Payload);
      if (!decoded.ok()) return decoded.error();
      auto owners = count(tx,
                          "SELECT count(*) FROM lightroom_run_jobs m JOIN lightroom_runs r ON "
                          "r.id=m.run_id WHERE m.job_id=? AND m.acked=0 AND r.state='active'",
                          existing.JobID);
      if (!owners.ok()) return owners.error();
      if (j.State != StateCancelled || existing.Budget != 0 || *owners != 0 ||
          !decoded->RetryRequestID.empty() || j.Control == ControlPause) {
        return ErrLightroomConflict;
      }
      if (Error err = retireTerminalLightroom(tx, existing.JobID, now)) return err;
      auto aside = tx.Exec("UPDATE lightroom_exports SET revision_key=? WHERE id=?",
                           existing.RevisionKey + ":cancelled:" + existing.JobID, existing.JobID);
      if (!aside.ok()) return aside.error();
      return Outcome::Fresh;
    }
    // Published: the photo goes up again as a new upload.
    if (j.State == StateComplete) return Outcome::Fresh;
  } else {
    if (revivable) return Outcome::Revive;
    // Published, and the upload job already pruned.
    if (!existing.RemotePhotoID.empty()) return Outcome::Fresh;
  }
  // A reservation or an unfinished upload of the same revision held by another
  // run.
  return Outcome::Share;
}

}  // namespace

base::Result<LightroomExport> Store::ReserveLightroom(const base::Context& ctx,
                                                      const journal::LightroomRun& run,
                                                      journal::LightroomExport e, int64_t capacity,
                                                      int64_t free) {
  e.Account = run.Account;
  e.Origin = run.Origin;
  const std::string sourceID = run.CatalogID + ":" + e.PhotoID;
  if (!e.SourceID.empty() && e.SourceID != sourceID) return ErrLightroomConflict;
  e.SourceID = sourceID;
  auto sourceKey = lightroomSourceKey(run, e);
  if (!sourceKey.ok()) return sourceKey.error();
  e.SourceKey = std::move(*sourceKey);
  auto revisionKey = lightroomRevisionKey(e.SourceKey, e, run);
  if (!revisionKey.ok()) return revisionKey.error();
  e.RevisionKey = std::move(*revisionKey);
  e.JobID.clear();
  e.State = ExportStateReserved;
  e.Budget = MaxBytes;
  e.Acked = false;

  const int64_t now = nowMillis();
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  {
    auto row = tx->QueryRow(
        "SELECT state FROM lightroom_runs WHERE id=? AND "
        "account=? AND origin=?",
        run.RunID, run.Account, run.Origin);
    if (!row.ok()) return row.error();
    if (row->Text(0) != RunStateActive) return ErrLightroomConflict;
  }

  auto owned = ownedExport(*tx, e, run.RunID);
  if (!owned.ok()) return owned.error();
  if (*owned &&
      ((*owned)->State == ExportStateReserved || (*owned)->State == ExportStateAccepted)) {
    // Asked again for what the run already holds: the same export, not counted
    // again.
    const journal::LightroomExport& held = **owned;
    if (held.PhotoID != e.PhotoID || held.Filename != e.Filename) return ErrLightroomConflict;
    auto touched = tx->Exec("UPDATE lightroom_runs SET touched_at=? WHERE id=?", now, run.RunID);
    if (!touched.ok()) return touched.error();
    if (held.State == ExportStateReserved) {
      auto waiting = tx->Exec("UPDATE lightroom_run_jobs SET acked=0 WHERE run_id=? AND job_id=?",
                              run.RunID, held.JobID);
      if (!waiting.ok()) return waiting.error();
    }
    if (Error err = tx->Commit()) return err;
    return held;
  }

  std::optional<journal::LightroomExport> existing = std::move(*owned);
  if (!existing) {
    auto byKey = exportByRevision(*tx, e.RevisionKey);
    if (!byKey.ok()) return byKey.error();
    existing = std::move(*byKey);
  }

  Outcome outcome = Outcome::Fresh;
  if (existing) {
    auto decided = decide(*tx, *existing, e, now);
    if (!decided.ok()) return decided.error();
    outcome = *decided;
  }

  journal::LightroomExport result = e;
  if (outcome == Outcome::Fresh) {
    auto id = base::RandomHex(16);
    if (!id.ok()) return id.error();
    result.JobID = *id;
  } else if (outcome == Outcome::Revive) {
    result.JobID = existing->JobID;
  } else {
    result = *existing;
  }

  {
    auto row = tx->QueryRow(
        "SELECT count(*),COALESCE(sum(CASE WHEN job_id=? "
        "THEN 1 ELSE 0 END),0) FROM "
        "lightroom_run_jobs WHERE run_id=?",
        result.JobID, run.RunID);
    if (!row.ok()) return row.error();
    if (row->Int(0) >= LightroomRunLimit && row->Int(1) == 0) return ErrLightroomRunLimit;
  }

  if (outcome != Outcome::Share) {
    // One photo has at most one unfinished export at a time, whatever its
    // revision.
    {
      auto row = tx->QueryRow(
          "SELECT count(*) FROM lightroom_exports e LEFT JOIN upload_jobs j ON "
          "j.id=e.id "
          "WHERE e.source_key=? AND e.id!=? AND e.state NOT IN "
          "('expired','cancelled') AND "
          "(j.id IS NULL AND CASE WHEN json_valid(e.payload) THEN "
          "json_extract(e.payload,'$.remotePhotoId') IS NULL ELSE 0 END "
          "OR j.id IS NOT "
          "NULL AND j.state NOT IN ('complete','cancelled'))",
          result.SourceKey, result.JobID);
      if (!row.ok()) return row.error();
      if (row->Int(0) > 0) return ErrLightroomConflict;
    }
    // The spool must stay under its limit counting the files already copied,
    // and the disk must keep room for every outstanding reservation to arrive.
    {
      auto row = tx->QueryRow(
          "SELECT COALESCE(sum(budget),0),COALESCE(sum(CASE WHEN "
          "state='reserved' THEN budget "
          "ELSE 0 END),0) FROM lightroom_exports");
      if (!row.ok()) return row.error();
      const int64_t total = row->Int(0);
      const int64_t reserved = row->Int(1);
      if (capacity < total + MaxBytes || free < reserved + MaxBytes) return ErrLightroomCapacity;
    }
    // Older renderings of the photo step aside for this one.
    auto superseded = tx->Exec(
        "UPDATE lightroom_exports SET "
        "revision_key=revision_key||':history:'||id WHERE "
        "source_key=? AND length(revision_key)=64 AND id!=?",
        result.SourceKey, result.JobID);
    if (!superseded.ok()) return superseded.error();

    const std::string payload = EncodeLightroomExport(result);
    const int64_t expires = now + LightroomReservationMillis;
    auto written = outcome == Outcome::Fresh
                       ? tx->Exec(
                             "INSERT INTO "
                             "lightroom_exports(id,account,origin,source_key,revision_key,"
                             "state,budget,expires_at,payload) VALUES(?,?,?,?,?,?,?,?,?)",
                             result.JobID, result.Account, result.Origin, result.SourceKey,
                             result.RevisionKey, ExportStateReserved, MaxBytes, expires, payload)
                       : tx->Exec(
                             "UPDATE lightroom_exports SET "
                             "state='reserved',budget=?,expires_at=?,"
                             "payload=?,acked=0,retire_at=NULL,revision_key=? WHERE id=?",
                             MaxBytes, expires, payload, result.RevisionKey, result.JobID);
    if (!written.ok()) return written.error();
  }

  auto linked = tx->Exec(
      "INSERT INTO lightroom_run_jobs(run_id,job_id) "
      "VALUES(?,?) ON CONFLICT DO NOTHING",
      run.RunID, result.JobID);
  if (!linked.ok()) return linked.error();
  if (result.State == ExportStateReserved) {
    auto waiting = tx->Exec("UPDATE lightroom_run_jobs SET acked=0 WHERE run_id=? AND job_id=?",
                            run.RunID, result.JobID);
    if (!waiting.ok()) return waiting.error();
  } else if (*linked == 1 && result.State == ExportStateAccepted) {
    // An unfinished upload now also awaited by this run owes a receipt again.
    auto owed = tx->Exec(
        "UPDATE upload_jobs SET "
        "receipt_pending=1,payload=json_set(payload,'$.ReceiptPending',"
        "json('true')) WHERE id=?",
        result.JobID);
    if (!owed.ok()) return owed.error();
    auto unacked =
        tx->Exec("UPDATE lightroom_exports SET acked=0,retire_at=NULL WHERE id=?", result.JobID);
    if (!unacked.ok()) return unacked.error();
    result.Acked = false;
  }

  auto touched = tx->Exec("UPDATE lightroom_runs SET touched_at=? WHERE id=?", now, run.RunID);
  if (!touched.ok()) return touched.error();
  if (Error err = tx->Commit()) return err;
  return result;
}

}  // namespace brenvale::journal
