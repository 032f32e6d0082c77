// Accepting a reserved export whose file is in the spool as an upload job.
#include "journal/job_json.h"
#include "journal/lightroom_internal.h"
#include "journal/store.h"

namespace brenvale::journal {

namespace {

// What the upload list shows as the job's destination.
std::string destinationName(const LightroomRun& run) {
  std::string name = run.GalleryName.empty() ? "Lightroom gallery" : run.GalleryName;
  if (!run.SceneName.empty()) name += " / " + run.SceneName;
  return name;
}

}  // namespace

Error Store::AcceptLightroom(const base::Context& ctx, const journal::LightroomExport& e,
                             const journal::LightroomRun& run, const Candidate& c,
                             const std::string& hash) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  std::string state;
  {
    auto row = tx->QueryRow(
        "SELECT state FROM lightroom_exports WHERE id=? "
        "AND account=? AND origin=?",
        e.JobID, e.Account, e.Origin);
    if (!row.ok()) return row.error();
    state = row->Text(0);
  }
  // Accepting again is harmless: the upload job exists already.
  if (state == ExportStateAccepted) return {};
  if (state != ExportStateReserved) return ErrLightroomConflict;

  Job job;
  job.ID = e.JobID;
  job.SourceID = e.SourceID;
  job.Account = e.Account;
  job.Origin = e.Origin;
  job.Candidate = c;
  job.Destination = Destination{run.GalleryID, run.SceneID, destinationName(run)};
  job.SHA256 = hash;
  job.State = StateQueued;
  job.ReceiptPending = true;
  const std::string payload = EncodeJob(job);

  // The spool copy has no identity of its own worth matching against dropped
  // files.
  auto inserted = tx->Exec(
      "INSERT INTO "
      "upload_jobs(id,account,origin,path,gallery,scene,state,payload,"
      "receipt_pending) VALUES(?,?,?,?,?,?,?,?,1)",
      job.ID, job.Account, job.Origin, c.Path, run.GalleryID, run.SceneID, StateQueued, payload);
  if (!inserted.ok()) return inserted.error();
  auto accepted = tx->Exec("UPDATE lightroom_exports SET state='accepted',budget=? WHERE id=?",
                           c.Bytes, e.JobID);
  if (!accepted.ok()) return accepted.error();
  if (Error err = tx->Commit()) return err;
  wake();
  return {};
}

}  // namespace brenvale::journal
