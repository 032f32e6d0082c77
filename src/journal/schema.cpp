// The journal's schema (version 11) and the checks made before an existing journal
// is trusted.
#include "journal/schema.h"

#include "journal/errors.h"
#include "journal/store.h"

namespace brenvale::journal {

namespace {

// Created once, in one transaction, on a new journal. Auto-vacuum is set by the
// caller before this runs.
const char* const kSchema = R"sql(
CREATE TABLE upload_jobs(
  id TEXT PRIMARY KEY,
  account TEXT NOT NULL,
  origin TEXT NOT NULL,
  path TEXT NOT NULL,
  gallery TEXT NOT NULL,
  scene TEXT NOT NULL,
  device INTEGER,
  inode INTEGER,
  state TEXT NOT NULL,
  control TEXT NOT NULL DEFAULT '',
  payload TEXT NOT NULL,
  ready_at INTEGER NOT NULL DEFAULT 0,
  remote_active INTEGER NOT NULL DEFAULT 0,
  terminal_at INTEGER,
  receipt_pending INTEGER NOT NULL DEFAULT 0 CHECK(receipt_pending IN (0,1)),
  dismissed INTEGER NOT NULL DEFAULT 0 CHECK(dismissed IN (0,1))
);
CREATE INDEX upload_jobs_owner ON upload_jobs(account,origin,state);
CREATE UNIQUE INDEX upload_jobs_path ON upload_jobs(account,origin,path,gallery,scene)
  WHERE state!='cancelled';
CREATE UNIQUE INDEX upload_jobs_file ON upload_jobs(account,origin,device,inode,gallery,scene)
  WHERE inode IS NOT NULL AND state!='cancelled';
CREATE INDEX upload_jobs_ready ON upload_jobs(account,origin,ready_at)
  WHERE state NOT IN ('complete','cancelled') AND control!='pause' AND (state!='attention' OR control='cancel');
CREATE INDEX upload_jobs_ready_remote ON upload_jobs(account,origin,ready_at)
  WHERE state NOT IN ('complete','cancelled') AND control!='pause' AND (state!='attention' OR control='cancel') AND (remote_active=1 OR control='cancel');
CREATE INDEX upload_jobs_remote ON upload_jobs(account,origin)
  WHERE state NOT IN ('complete','cancelled') AND remote_active=1;
CREATE INDEX upload_jobs_retention ON upload_jobs(terminal_at)
  WHERE state IN ('complete','cancelled') AND control!='pause' AND receipt_pending=0;
CREATE TABLE lightroom_runs(
  id TEXT PRIMARY KEY,
  account TEXT NOT NULL,
  origin TEXT NOT NULL,
  state TEXT NOT NULL,
  payload TEXT NOT NULL,
  touched_at INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE lightroom_exports(
  id TEXT PRIMARY KEY,
  account TEXT NOT NULL,
  origin TEXT NOT NULL,
  source_key TEXT NOT NULL,
  revision_key TEXT NOT NULL UNIQUE,
  state TEXT NOT NULL,
  budget INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  payload TEXT NOT NULL,
  acked INTEGER NOT NULL DEFAULT 0,
  retire_at INTEGER
);
CREATE INDEX lightroom_exports_source ON lightroom_exports(source_key,state);
CREATE TABLE lightroom_run_jobs(
  run_id TEXT NOT NULL REFERENCES lightroom_runs(id),
  job_id TEXT NOT NULL REFERENCES lightroom_exports(id),
  acked INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(run_id,job_id)
);
CREATE INDEX lightroom_run_jobs_job ON lightroom_run_jobs(job_id,run_id);
CREATE INDEX lightroom_exports_retention ON lightroom_exports(retire_at)
  WHERE acked=1 AND budget=0;
CREATE INDEX lightroom_runs_retention ON lightroom_runs(touched_at);
CREATE INDEX lightroom_runs_recovery ON lightroom_runs(account,origin,
  json_extract(payload,'$.catalogId'),json_extract(payload,'$.catalogPath'),
  json_extract(payload,'$.catalogIdentity'),json_extract(payload,'$.serviceLocalId'),
  json_extract(payload,'$.serviceId'),json_extract(payload,'$.collectionId'))
  WHERE state='active';
PRAGMA user_version=11;
)sql";

// Each table's full column set; a missing table or column fails the probe.
const char* const kProbes[] = {
    "SELECT id,account,origin,path,gallery,scene,device,inode,state,control,payload,ready_at,"
    "remote_active,terminal_at,receipt_pending,dismissed FROM upload_jobs LIMIT 0",
    "SELECT id,account,origin,state,payload,touched_at FROM lightroom_runs LIMIT 0",
    "SELECT id,account,origin,source_key,revision_key,state,budget,expires_at,payload,acked,"
    "retire_at FROM lightroom_exports LIMIT 0",
    "SELECT run_id,job_id,acked FROM lightroom_run_jobs LIMIT 0",
};

// Created on every open, new journal or not: the jobs "Pause all" paused, so that
// "Resume all" leaves alone what the user paused one by one. The job table stays as it
// is; a job that takes another control, or goes away, drops out here. Until "Resume
// all", the owner stays paused: a job added by any route (intake, drop, Lightroom)
// starts paused together with the others.
const char* const kPausedTogether = R"sql(
CREATE TABLE IF NOT EXISTS paused_together(
  id TEXT PRIMARY KEY,
  account TEXT NOT NULL,
  origin TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS paused_together_control AFTER UPDATE OF control ON upload_jobs
  WHEN NEW.control!='pause' BEGIN DELETE FROM paused_together WHERE id=NEW.id; END;
CREATE TRIGGER IF NOT EXISTS paused_together_gone AFTER DELETE ON upload_jobs
  BEGIN DELETE FROM paused_together WHERE id=OLD.id; END;
CREATE TABLE IF NOT EXISTS paused_owners(
  account TEXT NOT NULL,
  origin TEXT NOT NULL,
  PRIMARY KEY(account,origin)
);
CREATE TRIGGER IF NOT EXISTS paused_owners_new_job AFTER INSERT ON upload_jobs
  WHEN NEW.control='' AND NEW.state NOT IN ('complete','cancelled') AND EXISTS(
    SELECT 1 FROM paused_owners WHERE account=NEW.account AND origin=NEW.origin)
  BEGIN
    UPDATE upload_jobs SET control='pause' WHERE id=NEW.id;
    INSERT OR REPLACE INTO paused_together(id,account,origin)
      VALUES(NEW.id,NEW.account,NEW.origin);
  END;
)sql";

}  // namespace

const char* SchemaScript() { return kSchema; }

Error validateJournal(Conn& tx) {
  for (const char* probe : kProbes) {
    auto stmt = tx.Prepare(probe);
    if (!stmt.ok()) return stmt.error();
    if (Error err = stmt->Run()) return err;
  }

  auto check = tx.QueryRow("PRAGMA quick_check");
  if (!check.ok()) {
    if (base::Is(check.error(), ErrNoRows)) return ErrIntegrity;
    return check.error();
  }
  if (check->Text(0) != "ok") return ErrIntegrity;

  auto fk = tx.Prepare("PRAGMA foreign_key_check");
  if (!fk.ok()) return fk.error();
  auto row = fk->Step();
  if (!row.ok()) return row.error();
  if (*row) return ErrOwnership;
  return {};
}

// Created on every open, new journal or not: the folders watched for photos, each for
// one owner and one destination. Nothing else refers to them; jobs of a watch are
// ordinary jobs.
const char* const kWatchFolders = R"sql(
CREATE TABLE IF NOT EXISTS watch_folders(
  id TEXT PRIMARY KEY,
  account TEXT NOT NULL,
  origin TEXT NOT NULL,
  folder TEXT NOT NULL,
  gallery TEXT NOT NULL,
  scene TEXT NOT NULL,
  name TEXT NOT NULL,
  paused INTEGER NOT NULL DEFAULT 0 CHECK(paused IN (0,1)),
  UNIQUE(account,origin,folder)
);
)sql";

// Created on every open: an owner's jobs in the order they were added. The window lists
// them in that order; with this index the listing reads them in order instead of sorting
// every job of the owner again (four times faster for 100,000 jobs). Older versions keep
// it up to date like any index.
const char* const kListingIndex =
    "CREATE INDEX IF NOT EXISTS upload_jobs_listed ON upload_jobs(account,origin);";

Error Store::initialize(const base::Context& ctx) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.error();

  auto version = tx->QueryRow("PRAGMA user_version");
  if (!version.ok()) return version.error();
  int64_t v = version->Int(0);
  version = Stmt();

  if (v == SchemaVersion) {
    if (Error err = validateJournal(*tx)) return err;
    if (Error err = tx->ExecScript(kPausedTogether)) return err;
    if (Error err = tx->ExecScript(kWatchFolders)) return err;
    if (Error err = tx->ExecScript(kListingIndex)) return err;
    return tx->Commit();
  }
  if (v != 0) return base::Errorf("{}: {}", ErrUnsupportedVersion, v);

  auto tables = tx->QueryRow(
      "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  if (!tables.ok()) return tables.error();
  int64_t count = tables->Int(0);
  tables = Stmt();
  if (count > 0) return base::Errorf("{}: unversioned journal is not empty", ErrUnsupportedVersion);

  if (Error err = tx->ExecScript(kSchema)) return err;
  if (Error err = tx->ExecScript(kPausedTogether)) return err;
  if (Error err = tx->ExecScript(kWatchFolders)) return err;
  if (Error err = tx->ExecScript(kListingIndex)) return err;
  return tx->Commit();
}

}  // namespace brenvale::journal
