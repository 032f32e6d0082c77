// Controls that act on all of an owner's jobs at once: pause all (which holds for the
// owner's new jobs until resume all), resume all, and making the jobs that wait for
// their next try due now.
#include "journal/store.h"

namespace brenvale::journal {

namespace {

// The jobs "Pause all" takes: unfinished, not waiting for the user, and with no
// control of their own.
#define PAUSABLE                                                                       \
  "account=? AND origin=? AND state IN ('queued','uploading','processing','retrying')" \
  " AND control=''"

}  // namespace

// Listing the jobs, noting them as a set, pausing them and recording the owner's hold share one
// transaction, so no job can slip in between the steps. Returns the ids it paused, in rowid order.
base::Result<std::vector<std::string>> Store::PauseAllUploads(const base::Context& ctx,
                                                              const std::string& account,
                                                              const std::string& origin) {
  std::vector<std::string> ids;
  {
    auto tx = db_->Begin(ctx);
    if (!tx.ok()) return tx.error();
    // PAUSABLE asks for an empty control, so this query and the insert below must run before the
    // update; afterwards the same condition would match none of these jobs.
    auto rows =
        tx->Query("SELECT id FROM upload_jobs WHERE " PAUSABLE " ORDER BY rowid", account, origin);
    if (!rows.ok()) return rows.error();
    for (;;) {
      auto more = rows->Step();
      if (!more.ok()) return more.error();
      if (!*more) break;
      ids.push_back(rows->Text(0));
    }
    // Lets go of the SELECT before the transaction goes on to write.
    rows = Stmt();
    auto noted = tx->Exec(
        "INSERT OR REPLACE INTO paused_together(id,account,origin) SELECT id,account,origin "
        "FROM upload_jobs WHERE " PAUSABLE,
        account, origin);
    if (!noted.ok()) return noted.error();
    auto paused = tx->Exec("UPDATE upload_jobs SET control='pause',ready_at=0 WHERE " PAUSABLE,
                           account, origin);
    if (!paused.ok()) return paused.error();
    // Recorded even when no job matched, since the hold is for jobs still to come. A second "Pause
    // all" finds the row and leaves it.
    auto held = tx->Exec("INSERT OR IGNORE INTO paused_owners(account,origin) VALUES(?,?)", account,
                         origin);
    if (!held.ok()) return held.error();
    if (Error err = tx->Commit()) return err;
  }
  // Only after the commit, when the new state can be read.
  if (!ids.empty()) wake();
  return ids;
}

// Lifts only pauses that PauseAllUploads set: a job paused on its own is not in paused_together
// and stays paused, and one whose control has since become cancel fails the control test.
base::Result<int64_t> Store::ResumeAllUploads(const base::Context& ctx, const std::string& account,
                                              const std::string& origin) {
  int64_t resumed = 0;
  {
    auto tx = db_->Begin(ctx);
    if (!tx.ok()) return tx.error();
    // The set is read before the update, whose trigger empties it row by row.
    auto changed = tx->Exec(
        "UPDATE upload_jobs SET control='',ready_at=0 WHERE account=? AND origin=? AND "
        "control='pause' AND id IN (SELECT id FROM paused_together WHERE account=? AND origin=?)",
        account, origin, account, origin);
    if (!changed.ok()) return changed.error();
    resumed = *changed;
    // Clears entries the update did not touch as well, so that a later resume cannot act on an old
    // set.
    auto forgotten =
        tx->Exec("DELETE FROM paused_together WHERE account=? AND origin=?", account, origin);
    if (!forgotten.ok()) return forgotten.error();
    auto released =
        tx->Exec("DELETE FROM paused_owners WHERE account=? AND origin=?", account, origin);
    if (!released.ok()) return released.error();
    if (Error err = tx->Commit()) return err;
  }
  if (resumed > 0) wake();
  return resumed;
}

base::Result<PauseAllState> Store::PausedAll(const base::Context& ctx, const std::string& account,
                                             const std::string& origin) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  // One statement reads both tables, so hold and count belong to the same moment. It always yields
  // a row: an owner who paused with no jobs gets true and 0.
  auto row = conn->QueryRow(
      "SELECT EXISTS(SELECT 1 FROM paused_owners WHERE account=? AND origin=?),"
      "(SELECT count(*) FROM paused_together WHERE account=? AND origin=?)",
      account, origin, account, origin);
  if (!row.ok()) return row.error();
  return PauseAllState{row->Int(0) != 0, row->Int(1)};
}

base::Result<int64_t> Store::RetryWaitingUploadsNow(const base::Context& ctx,
                                                    const std::string& account,
                                                    const std::string& origin, base::Time now) {
  int64_t due = 0;
  {
    auto conn = db_->Lock(ctx);
    if (!conn.ok()) return conn.error();
    const int64_t at = now.UnixMillis();
    // Moves only later times forward. With now at 5000, a job due at 9000 becomes due at 5000 and
    // counts, while one due at 4000 is left out. Jobs paused together have ready_at 0 and are not
    // touched.
    auto changed = conn->Exec(
        "UPDATE upload_jobs SET ready_at=? WHERE account=? AND origin=? AND state='retrying' AND "
        "ready_at>?",
        at, account, origin, at);
    if (!changed.ok()) return changed.error();
    due = *changed;
  }
  if (due > 0) wake();
  return due;
}

}  // namespace brenvale::journal
