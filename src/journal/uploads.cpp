// Creating, reading, saving, controlling and dismissing upload jobs.
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "base/random.h"
#include "base/utf8.h"
#include "journal/file_identity.h"
#include "journal/job_json.h"
#include "journal/listing_decoder.h"
#include "journal/queries.h"
#include "journal/store.h"

namespace brenvale::journal {

namespace {

// Terminal jobs that are not paused and wait for no retry: what "Clear finished" hides.
// A record that does not decode is never dismissible (it stays listed as damaged), and
// CASE keeps json_extract from reading one, since it would fail the whole statement.
#define DISMISSIBLE                                                                      \
  "(state IN ('cancelled','complete') AND control!='pause' AND "                         \
  "CASE WHEN decodes_as_job(payload) THEN "                                              \
  "(state='cancelled' OR length(COALESCE(json_extract(payload,'$.PhotoID'),''))>0) AND " \
  "COALESCE(json_extract(payload,'$.RetryRequestID'),'')='' ELSE 0 END)"

// A row that breaks a uniqueness rule is dropped without an error, so a duplicate shows only in
// the change count. Columns not named here are left to the schema.
const char* const kInsertJob =
    "INSERT INTO upload_jobs(id,account,origin,path,gallery,scene,state,payload,device,inode) "
    "VALUES(?,?,?,?,?,?,?,?,?,?) ON CONFLICT DO NOTHING";

// What held a candidate that was not inserted: a live job of its path, else the live
// job of its identity (upload_jobs_path and upload_jobs_file).
const char* const kFindPathHolder =
    "SELECT 1 FROM upload_jobs WHERE account=? AND origin=? AND path=? AND gallery=? AND "
    "scene=? AND state!='cancelled'";
const char* const kFindFileHolder =
    "SELECT id,path,payload FROM upload_jobs WHERE account=? AND origin=? AND device=? AND "
    "inode=? AND gallery=? AND scene=? AND inode IS NOT NULL AND state!='cancelled'";
const char* const kGiveUpIdentity = "UPDATE upload_jobs SET device=NULL,inode=NULL WHERE id=?";

// Carries no order of its own; the caller appends one. The payload, control column order is what
// jobFromRow reads.
const char* const kListJobs =
    "SELECT payload,control FROM upload_jobs WHERE account=? AND origin=?";

}  // namespace

// In the order the jobs were added, which upload_jobs_listed gives without sorting.
const char* const kListVisibleJobsSQL =
    "SELECT payload,control,id,path FROM upload_jobs WHERE account=? AND origin=?"
    " AND (dismissed=0 OR NOT " DISMISSIBLE ") ORDER BY rowid";

namespace {

// The receipt obligation belongs to the Lightroom records: a run may start waiting for
// the job while the engine works on an older copy, so the column stays and the
// payload's copy is set from it.
const char* const kSaveJob =
    "UPDATE upload_jobs SET state=?,"
    "payload=json_set(?,'$.ReceiptPending',json(CASE WHEN receipt_pending THEN 'true' "
    "ELSE 'false' END)),remote_active=?,"
    "terminal_at=CASE WHEN ? THEN COALESCE(terminal_at,?) ELSE NULL END,"
    "dismissed=CASE WHEN ? THEN dismissed ELSE 0 END,"
    "control=CASE WHEN ? THEN '' ELSE control END,"
    "ready_at=CASE WHEN ? THEN 0 ELSE ready_at END "
    "WHERE id=? AND account=? AND origin=?";

// Uses the same condition as the visible listing, so a dismissed job that stops being dismissible,
// for example through a retry, is listed again. Testing dismissed=0 first keeps rows already
// hidden from being rewritten.
const char* const kDismissJobs =
    "UPDATE upload_jobs SET dismissed=1 WHERE account=? AND origin=? AND dismissed=0 "
    "AND " DISMISSIBLE;

// Whether the job that holds candidate's identity under another path holds this very
// photo: the file still has the size and modification time the job recorded (moved or
// renamed), or the job's path still names it (another link to it). A deleted file's
// inode given to a new file passes neither. A record that does not decode is judged by
// its path alone.
bool sameFile(const Candidate& candidate, const std::string& heldPath,
              const std::string& heldPayload) {
  if (auto held = DecodeJob(heldPayload); held.ok()) {
    const Candidate& recorded = held->Candidate;
    if (recorded.Bytes == candidate.Bytes && recorded.ModTime.Equal(candidate.ModTime)) return true;
  }
  struct stat st {};
  return ::lstat(heldPath.c_str(), &st) == 0 && FileIDOf(st) == candidate.File;
}

// A path that is not UTF-8 could not be kept exactly in the record, nor its name sent to
// the service: such a job would never upload.
bool validCandidate(const Candidate& c) {
  return !c.Path.empty() && c.Path.front() == '/' && c.Bytes >= MinBytes && c.Bytes <= MaxBytes &&
         base::ValidUTF8(c.Path) && base::ValidUTF8(c.Filename);
}

// Text for json_each; text that is not UTF-8 (no id is) matches nothing.
std::string jsonArray(const std::vector<std::string>& texts) {
  return nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A stored row back as a job; the control column wins over the payload's copy.
base::Result<Job> jobFromRow(const Stmt& row) {
  auto job = DecodeJob(row.Text(0));
  if (!job.ok()) return job;
  // UploadControl writes the column without touching the payload, so the payload's copy may be out
  // of date.
  job->Control = row.Text(1);
  return job;
}

}  // namespace

base::Result<Accepted> Store::Accept(const base::Context& ctx,
                                     const std::vector<Candidate>& candidates,
                                     const Destination& destination, const std::string& account,
                                     const std::string& origin, FileMatch match) {
  if (account.empty() || origin.empty() || destination.GalleryID.empty()) {
    return ErrDestinationRequired;
  }
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();
  auto insert = tx->Prepare(kInsertJob);
  if (!insert.ok()) return insert.error();

  Accepted accepted;
  for (const Candidate& candidate : candidates) {
    if (!validCandidate(candidate)) return ErrInvalidPhoto;
    auto id = base::RandomHex(16);
    if (!id.ok()) return id.error();

    Job job;
    job.ID = *id;
    job.Account = account;
    job.Origin = origin;
    job.Candidate = candidate;
    job.Destination = destination;
    job.State = StateQueued;

    std::optional<int64_t> device, inode;
    if (candidate.File.Known()) {
      device = static_cast<int64_t>(candidate.File.Device);
      inode = static_cast<int64_t>(candidate.File.Inode);
    }
    auto tryInsert = [&]() -> base::Result<bool> {
      if (Error err = insert->Reset()) return err;
      if (Error err =
              insert->BindAll(job.ID, account, origin, candidate.Path, destination.GalleryID,
                              destination.SceneID, job.State, EncodeJob(job), device, inode)) {
        return err;
      }
      if (Error err = insert->Run()) return err;
      return tx->Changes() > 0;
    };
    auto inserted = tryInsert();
    if (!inserted.ok()) return inserted.error();
    if (*inserted) {
      ++accepted.Added;
      continue;
    }

    // A live job holds the path (this photo is added already) or the identity.
    auto byPath = tx->QueryRow(kFindPathHolder, account, origin, candidate.Path,
                               destination.GalleryID, destination.SceneID);
    if (byPath.ok()) continue;
    if (!base::Is(byPath.error(), ErrNoRows)) return byPath.error();
    byPath = Stmt();
    auto byFile = tx->QueryRow(kFindFileHolder, account, origin, device, inode,
                               destination.GalleryID, destination.SceneID);
    if (!byFile.ok() && !base::Is(byFile.error(), ErrNoRows)) return byFile.error();
    if (!byFile.ok()) {
      // Held by neither: not added, and said so rather than counted as added before.
      accepted.HeldElsewhere.push_back(candidate.Path);
      continue;
    }
    const std::string holder = byFile->Text(0);
    const bool same =
        match == FileMatch::kByIdentity && sameFile(candidate, byFile->Text(1), byFile->Text(2));
    byFile = Stmt();
    if (same) {
      accepted.HeldElsewhere.push_back(candidate.Path);
      continue;
    }
    auto released = tx->Exec(kGiveUpIdentity, holder);
    if (!released.ok()) return released.error();
    inserted = tryInsert();
    if (!inserted.ok()) return inserted.error();
    if (!*inserted) {
      accepted.HeldElsewhere.push_back(candidate.Path);
      continue;
    }
    ++accepted.Added;
  }
  insert = Stmt();
  if (Error err = tx->Commit()) return err;
  wake();
  return accepted;
}

base::Result<int64_t> Store::AcceptUploads(const base::Context& ctx,
                                           const std::vector<Candidate>& candidates,
                                           const Destination& destination,
                                           const std::string& account, const std::string& origin) {
  auto accepted = Accept(ctx, candidates, destination, account, origin);
  if (!accepted.ok()) return accepted.error();
  return accepted->Added;
}

base::Result<std::map<std::string, Job>> Store::UploadsAt(const base::Context& ctx,
                                                          const std::string& account,
                                                          const std::string& origin,
                                                          const Destination& destination,
                                                          const std::vector<std::string>& paths) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  // One lookup per path in the duplicate rule's index, whatever the journal holds.
  auto find = conn->Prepare(
      "SELECT payload,control FROM upload_jobs WHERE account=? AND origin=? AND path=? "
      "AND gallery=? AND scene=? AND state!='cancelled'");
  if (!find.ok()) return find.error();
  std::map<std::string, Job> jobs;
  for (const auto& path : paths) {
    // A path given twice is looked up once if the first lookup found a job.
    if (jobs.count(path)) continue;
    if (Error err = find->Reset()) return err;
    if (Error err =
            find->BindAll(account, origin, path, destination.GalleryID, destination.SceneID)) {
      return err;
    }
    // One step is enough, since the duplicate rule leaves at most one job that is not cancelled
    // for this owner, path and destination.
    auto found = find->Step();
    if (!found.ok()) return found.error();
    if (!*found) continue;
    auto job = jobFromRow(*find);
    // One payload that does not decode fails the whole lookup, unlike in VisibleUploads.
    if (!job.ok()) return job.error();
    jobs[path] = std::move(*job);
  }
  return jobs;
}

base::Result<FoundUploads> Store::FindUploads(const base::Context& ctx, const std::string& account,
                                              const std::string& origin,
                                              const std::vector<std::string>& ids,
                                              const std::vector<std::string>& states) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  // The ids and states go in as JSON arrays: one statement for any number of them. Only
  // the rows wanted carry a payload to decode.
  auto rows = conn->Query(
      "SELECT w.key,j.id IS NOT NULL,j.payload,j.control FROM json_each(?1) w "
      "LEFT JOIN upload_jobs j ON j.id=w.value AND j.account=?2 AND j.origin=?3 "
      "WHERE j.id IS NULL OR j.state IN (SELECT value FROM json_each(?4))",
      jsonArray(ids), account, origin, jsonArray(states));
  if (!rows.ok()) return rows.error();
  FoundUploads found;
  for (;;) {
    auto more = rows->Step();
    if (!more.ok()) return more.error();
    if (!*more) return found;
    const int64_t at = rows->Int(0);
    if (at < 0 || static_cast<size_t>(at) >= ids.size()) continue;
    const std::string& id = ids[static_cast<size_t>(at)];
    if (!rows->Bool(1)) {
      found.Missing.insert(id);
      continue;
    }
    auto job = DecodeJob(rows->Text(2));
    if (!job.ok()) continue;
    job->Control = rows->Text(3);
    found.Jobs[id] = std::move(*job);
  }
}

base::Result<std::map<std::string, bool>> Store::EndedUploadsUnder(const base::Context& ctx,
                                                                   const std::string& folder) {
  // The paths that start with folder and "/" sort from there up to folder and "0", the
  // character after "/".
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  // The IN test yields 1 or 0 per job, so min() is 1 only when every job of the path has ended:
  // one complete and one queued job give 0. For "/a/b" the range takes in "/a/b/c.jpg" and deeper
  // folders but not "/a/bc.jpg". The folder must come without a trailing slash, or the range would
  // start at a doubled one.
  auto rows = conn->Query(
      "SELECT path, min(state IN ('complete','cancelled')) FROM upload_jobs "
      "WHERE path >= ? AND path < ? GROUP BY path",
      folder + "/", folder + "0");
  if (!rows.ok()) return rows.error();
  std::map<std::string, bool> ended;
  for (;;) {
    auto more = rows->Step();
    if (!more.ok()) return more.error();
    if (!*more) return ended;
    ended[rows->Text(0)] = rows->Int(1) != 0;
  }
}

base::Result<std::vector<Job>> Store::Uploads(const base::Context& ctx, const std::string& account,
                                              const std::string& origin) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto rows = conn->Query(std::string(kListJobs) + " ORDER BY rowid", account, origin);
  if (!rows.ok()) return rows.error();
  std::vector<Job> jobs;
  for (;;) {
    auto more = rows->Step();
    if (!more.ok()) return more.error();
    if (!*more) return jobs;
    auto job = jobFromRow(*rows);
    // A single unreadable record ends the call with an error and no partial list; VisibleUploads
    // is the listing that tolerates damage.
    if (!job.ok()) return job.error();
    jobs.push_back(std::move(*job));
  }
}

base::Result<std::vector<ListedJob>> Store::VisibleUploads(const base::Context& ctx,
                                                           const std::string& account,
                                                           const std::string& origin) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto rows = conn->Query(kListVisibleJobsSQL, account, origin);
  if (!rows.ok()) return rows.error();
  ListingDecoder decoder;
  for (;;) {
    auto more = rows->Step();
    if (!more.ok()) return more.error();
    if (!*more) return decoder.Finish();
    decoder.Add(rows->TextView(0), rows->TextView(1), rows->TextView(2), rows->TextView(3));
  }
}

base::Result<std::string> Store::RemoveDamagedUpload(const base::Context& ctx,
                                                     const std::string& id,
                                                     const std::string& account,
                                                     const std::string& origin) {
  // Declared outside the block so that it outlives the transaction, which ends before the wake.
  std::string upload;
  {
    auto tx = db_->Begin(ctx);
    if (!tx.ok()) return tx.error();
    // The second column is true only while the service upload counts as open and the job has not
    // ended.
    auto row = tx->QueryRow(
        "SELECT payload,remote_active AND state NOT IN ('complete','cancelled') FROM "
        "upload_jobs WHERE id=? AND account=? AND origin=?",
        id, account, origin);
    if (!row.ok()) return row.error();
    const std::string payload = row->Text(0);
    // Checked in the same transaction as the delete, so the record cannot be repaired or replaced
    // between the two.
    if (DecodeJob(payload).ok()) return ErrNoRows;
    if (row->Bool(1)) upload = UploadIDOfDamaged(payload);
    // Everything needed has been copied out, so the read is ended before its row is deleted.
    row = Stmt();
    // The id alone suffices here because the select above already matched the owner.
    auto removed = tx->Exec("DELETE FROM upload_jobs WHERE id=?", id);
    if (!removed.ok()) return removed.error();
    // Nothing will ever finish this export: its runs stop waiting for its receipt, and
    // its spool file goes with the next reconciliation.
    auto released = tx->Exec("UPDATE lightroom_run_jobs SET acked=1 WHERE job_id=?", id);
    if (!released.ok()) return released.error();
    // An export that had expired keeps that state, and a retirement time already set is not moved.
    // For a job that is no Lightroom export, both updates match no rows, which is not an error.
    auto cancelled = tx->Exec(
        "UPDATE lightroom_exports SET state=CASE WHEN state='expired' THEN state ELSE "
        "'cancelled' END,budget=0,acked=1,retire_at=COALESCE(retire_at,?) WHERE id=?",
        nowMillis(), id);
    if (!cancelled.ok()) return cancelled.error();
    if (Error err = tx->Commit()) return err;
  }
  wake();
  return upload;
}

base::Result<Job> Store::Upload(const base::Context& ctx, const std::string& id,
                                const std::string& account, const std::string& origin) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto row = conn->QueryRow(
      "SELECT payload,control FROM upload_jobs WHERE id=? AND account=? AND origin=?", id, account,
      origin);
  if (!row.ok()) return row.error();
  return jobFromRow(*row);
}

Error Store::SaveUpload(const base::Context& ctx, const Job& job) {
  return saveUpload(ctx, job, false);
}

Error Store::SaveUploadForRetry(const base::Context& ctx, const Job& job) {
  return saveUpload(ctx, job, true);
}

// Encodes the job and reads the clock before taking the lock, so the single connection is held
// only for the update.
Error Store::saveUpload(const base::Context& ctx, const Job& job, bool retry) {
  std::string payload = EncodeJob(job);
  bool terminal = job.Terminal();
  // Counts from the moment the job has an upload ID until the service upload is known to have
  // ended, independent of the job's own state.
  bool remote_active = !job.UploadID.empty() && !job.RemoteEnded;
  int64_t now = nowMillis();
  {
    auto conn = db_->Lock(ctx);
    if (!conn.ok()) return conn.error();
    // Arguments follow the placeholders of kSaveJob. The finish time is set once: a job first
    // saved as terminal at 1000 and again at 5000 keeps 1000, while a save in a non-terminal state
    // clears it. A retry passes false for keeping dismissed, so the job becomes visible again, and
    // true twice to clear the control and the ready time.
    auto changed = conn->Exec(kSaveJob, job.State, payload, remote_active, terminal, now,
                              terminal && !retry, retry, retry, job.ID, job.Account, job.Origin);
    if (!changed.ok()) return changed.error();
    // The save never inserts, so a job deleted in the meantime does not come back.
    if (*changed == 0) return ErrNoRows;
  }
  // The block above has given the connection back, so woken readers need not wait for this call.
  wake();
  return {};
}

// An id that matches no job still succeeds here; the overload with an owner reports it.
Error Store::UploadControl(const base::Context& ctx, const std::string& id,
                           const std::string& control) {
  if (control != ControlNone && control != ControlPause && control != ControlCancel) {
    return ErrInvalidControl;
  }
  {
    auto conn = db_->Lock(ctx);
    if (!conn.ok()) return conn.error();
    // Resetting ready_at makes a job waiting for a later retry due at once, so the new control
    // need not wait out the delay.
    auto changed =
        conn->Exec("UPDATE upload_jobs SET control=?,ready_at=0 WHERE id=?", control, id);
    if (!changed.ok()) return changed.error();
  }
  wake();
  return {};
}

Error Store::UploadControl(const base::Context& ctx, const std::string& id,
                           const std::string& account, const std::string& origin,
                           const std::string& control) {
  if (control != ControlNone && control != ControlPause && control != ControlCancel) {
    return ErrInvalidControl;
  }
  {
    auto conn = db_->Lock(ctx);
    if (!conn.ok()) return conn.error();
    auto changed = conn->Exec(
        "UPDATE upload_jobs SET control=?,ready_at=0 WHERE id=? AND account=? AND origin=?",
        control, id, account, origin);
    if (!changed.ok()) return changed.error();
    // SQLite counts matched rows even when the values stay the same, so setting a control the job
    // already has is not mistaken for a missing job.
    if (*changed == 0) return ErrNoRows;
  }
  wake();
  return {};
}

Error Store::DismissFinishedUploads(const base::Context& ctx, const std::string& account,
                                    const std::string& origin) {
  {
    auto conn = db_->Lock(ctx);
    if (!conn.ok()) return conn.error();
    // Having nothing to dismiss is a success, and the change signal fires all the same.
    auto changed = conn->Exec(kDismissJobs, account, origin);
    if (!changed.ok()) return changed.error();
  }
  wake();
  return {};
}

}  // namespace brenvale::journal
