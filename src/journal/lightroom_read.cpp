// Reading runs and exports back.
#include "journal/lightroom_internal.h"
#include "journal/lightroom_json.h"
#include "journal/store.h"

namespace brenvale::journal {

namespace {

// Reads by position: 0 is the payload, 1 to 7 are the columns below, and 8 is the id that
// scanExports needs. Each query passed to these helpers must select in that order. State is
// overwritten on purpose, because the column wins over the payload.
void readExportColumns(const Stmt& row, LightroomExport& e) {
  e.State = row.Text(1);
  e.Budget = row.Int(2);
  e.Acked = row.Bool(3);
  e.Account = row.Text(4);
  e.Origin = row.Text(5);
  e.SourceKey = row.Text(6);
  e.RevisionKey = row.Text(7);
}

}  // namespace

// Used directly for a single lookup, where a payload that does not decode is returned as an error.
// scanExports turns the same failure into a marked entry instead.
base::Result<LightroomExport> scanExport(const Stmt& row) {
  auto e = DecodeLightroomExport(row.Text(0));
  if (!e.ok()) return e.error();
  readExportColumns(row, *e);
  return e;
}

// Reads the statement to its end. A failed step discards the whole list, but one damaged payload
// costs only its own details, so the remaining exports stay readable.
base::Result<std::vector<LightroomExport>> scanExports(Stmt& stmt) {
  std::vector<LightroomExport> out;
  for (;;) {
    auto row = stmt.Step();
    if (!row.ok()) return row.error();
    if (!*row) return out;
    auto e = scanExport(stmt);
    if (!e.ok()) {
      LightroomExport damaged;
      // JobID normally comes from the payload, so here it has to come from the id column.
      damaged.JobID = stmt.Text(8);
      readExportColumns(stmt, damaged);
      damaged.Damaged = true;
      out.push_back(std::move(damaged));
      continue;
    }
    out.push_back(std::move(*e));
  }
}

// Works on a connection the caller has already locked, which lets LightroomActiveRun find and load
// a run under one lock. Account and origin are part of the lookup, so a run of another owner is
// not found by its ID alone.
base::Result<LightroomRun> loadLightroomRun(Conn& conn, const std::string& id,
                                            const std::string& account, const std::string& origin) {
  auto row = conn.QueryRow(
      "SELECT payload,state FROM lightroom_runs WHERE id=? AND account=? AND origin=?", id, account,
      origin);
  if (!row.ok()) return row.error();
  auto run = DecodeLightroomRun(row->Text(0));
  if (!run.ok()) return run.error();
  run->State = row->Text(1);
  // The owner must be set before the check below, which refuses a run with an empty Account or
  // Origin.
  run->Account = account;
  run->Origin = origin;
  if (!validateLightroomRun(*run)) return ErrLightroomConflict;
  return run;
}

base::Result<LightroomRun> Store::LightroomRun(const base::Context& ctx, const std::string& id,
                                               const std::string& account,
                                               const std::string& origin) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  return loadLightroomRun(*conn, id, account, origin);
}

base::Result<LightroomExport> Store::LightroomExport(const base::Context& ctx,
                                                     const std::string& id,
                                                     const std::string& account,
                                                     const std::string& origin) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto row = conn->QueryRow("SELECT " LIGHTROOM_EXPORT_COLUMNS
                            " FROM lightroom_exports WHERE id=? AND account=? AND origin=?",
                            id, account, origin);
  if (!row.ok()) return row.error();
  return scanExport(*row);
}

// The parameter type needs journal:: because inside Store the plain name LightroomRun finds the
// method, not the struct.
base::Result<std::vector<LightroomExport>> Store::LightroomRunExports(
    const base::Context& ctx, const journal::LightroomRun& run) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  // The limit is one more than LightroomRunLimit, so a run holding too many exports shows up as
  // 1001 entries instead of passing for a full 1000. Neither the run's state nor the export's is
  // filtered, so cancelled and acked ones are listed too.
  auto stmt = conn->Query(
      "SELECT e.payload,e.state,e.budget,e.acked,e.account,e.origin,e.source_key,"
      "e.revision_key,e.id FROM lightroom_exports e JOIN lightroom_run_jobs m ON m.job_id=e.id "
      "WHERE m.run_id=? AND e.account=? AND e.origin=? ORDER BY e.rowid LIMIT 1001",
      run.RunID, run.Account, run.Origin);
  if (!stmt.ok()) return stmt.error();
  return scanExports(*stmt);
}

base::Result<LightroomRun> Store::LightroomActiveRun(const base::Context& ctx,
                                                     const journal::LightroomExport& e) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  // Copied out so that the first row is gone before loadLightroomRun queries the same connection.
  std::string id;
  {
    // The run that took the export on first, when several active runs hold it.
    auto row = conn->QueryRow(
        "SELECT r.id FROM lightroom_runs r JOIN lightroom_run_jobs m ON m.run_id=r.id "
        "WHERE m.job_id=? AND r.account=? AND r.origin=? AND r.state='active' "
        "ORDER BY m.rowid LIMIT 1",
        e.JobID, e.Account, e.Origin);
    if (!row.ok()) return row.error();
    id = row->Text(0);
  }
  return loadLightroomRun(*conn, id, e.Account, e.Origin);
}

// Lists the exports of all accounts that hold spool bytes. Damaged ones are included with their
// Budget, which comes from the column, so their bytes can still be counted.
base::Result<std::vector<LightroomExport>> Store::LightroomSpoolEntries(const base::Context& ctx) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto stmt = conn->Query("SELECT " LIGHTROOM_EXPORT_COLUMNS
                          " FROM lightroom_exports WHERE budget>0 ORDER BY rowid");
  if (!stmt.ok()) return stmt.error();
  return scanExports(*stmt);
}

// Succeeds when the given run is active, has the same owner as the export and holds it, whether or
// not its receipt was acked. LightroomPendingOwner is the stricter form.
Error Store::LightroomOwnsExport(const base::Context& ctx, const journal::LightroomExport& e,
                                 const std::string& runID) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto row = conn->QueryRow(
      "SELECT r.id FROM lightroom_runs r JOIN lightroom_run_jobs m ON m.run_id=r.id "
      "WHERE r.id=? AND m.job_id=? AND r.account=? AND r.origin=? AND r.state='active'",
      runID, e.JobID, e.Account, e.Origin);
  return row.ok() ? Error() : row.error();
}

}  // namespace brenvale::journal
