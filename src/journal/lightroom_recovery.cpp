// Reading back the receipts runs still wait for, after either side restarted.
#include <charconv>
#include <string_view>

#include "journal/lightroom_internal.h"
#include "journal/lightroom_json.h"
#include "journal/store.h"

namespace brenvale::journal {

namespace {

// A cursor is the membership rowid the previous page ended with.
base::Result<int64_t> parseCursor(const std::string& cursor) {
  // No cursor means the first page, which is queried as cursor 0.
  if (cursor.empty()) return int64_t{0};
  std::string_view digits = cursor;
  // from_chars takes a minus sign but no plus, so one leading plus is dropped: "+12" reads as 12.
  // "+-5" keeps its plus and fails below.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Trailing characters as in "12x", values too large for int64_t and negative numbers are all
  // refused.
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) {
    return ErrInvalidRecoveryCursor;
  }
  return value;
}

}  // namespace

base::Result<LightroomRecoveryPage> Store::LightroomRecovery(
    const base::Context& ctx, const std::string& account, const std::string& origin,
    const journal::LightroomRecoveryScope& scope) {
  // FromJSON never fills CatalogIdentity, so the caller must set it before asking, or the scope
  // counts as incomplete.
  for (const std::string* field : {&scope.CatalogID, &scope.CatalogPath, &scope.CatalogIdentity,
                                   &scope.ServiceLocalID, &scope.ServiceID, &scope.CollectionID}) {
    if (field->empty()) return ErrRecoveryScopeIncomplete;
  }
  auto cursor = parseCursor(scope.Cursor);
  if (!cursor.ok()) return cursor.error();
  // A limit outside 1 to 100 is not an error: 0, -1 and 101 all give a page of 100.
  const int64_t pageSize = scope.Limit >= 1 && scope.Limit <= LightroomRecoveryPageSize
                               ? scope.Limit
                               : LightroomRecoveryPageSize;

  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  // Asks for one row beyond the page; that row is never returned and only shows that another page
  // exists.
  auto stmt =
      conn->Query(kLightroomRecoveryQuery, account, origin, account, origin, scope.CatalogID,
                  scope.CatalogPath, scope.CatalogIdentity, scope.ServiceLocalID, scope.ServiceID,
                  scope.CollectionID, *cursor, pageSize + 1);
  if (!stmt.ok()) return stmt.error();

  LightroomRecoveryPage page;
  int64_t lastRowid = 0;
  // Columns are read by position and must match kLightroomRecoveryQuery: 0 is the membership
  // rowid, 1 and 2 the run and export payloads, 3 to 7 the export's columns, 8 the run ID and 9
  // the job ID.
  for (;;) {
    auto row = stmt->Step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    // With a page size of 2 and rowids 4, 7 and 9, the third row finds the page full and sets
    // NextCursor to "7". With only 4 and 7 the loop ends above and NextCursor stays empty.
    if (static_cast<int64_t>(page.Receipts.size()) == pageSize) {
      page.NextCursor = std::to_string(lastRowid);
      break;
    }
    // A damaged run or export is listed as such with what its columns and the scope
    // say; the other receipts are answered as usual.
    LightroomReceipt receipt;
    auto run = DecodeLightroomRun(stmt->Text(1));
    if (run.ok()) {
      // Set before the check below, which refuses a run without an owner.
      run->Account = account;
      run->Origin = origin;
      run->State = RunStateActive;
    }
    if (run.ok() && validateLightroomRun(*run)) {
      receipt.Run = std::move(*run);
    } else {
      // Also reached by a run that decodes but lacks a required field; none of its decoded values
      // are kept.
      receipt.RunDamaged = true;
      receipt.Run.RunID = stmt->Text(8);
      receipt.Run.CatalogID = scope.CatalogID;
      receipt.Run.CatalogPath = scope.CatalogPath;
      receipt.Run.CatalogIdentity = scope.CatalogIdentity;
      receipt.Run.ServiceLocalID = scope.ServiceLocalID;
      receipt.Run.ServiceID = scope.ServiceID;
      receipt.Run.CollectionID = scope.CollectionID;
    }
    auto e = DecodeLightroomExport(stmt->Text(2));
    if (e.ok()) {
      receipt.Export = std::move(*e);
    } else {
      receipt.Export.JobID = stmt->Text(9);
      receipt.Export.Damaged = true;
    }
    journal::LightroomExport& x = receipt.Export;
    x.State = stmt->Text(3);
    x.Budget = stmt->Int(4);
    x.Acked = stmt->Bool(5);
    x.SourceKey = stmt->Text(6);
    x.RevisionKey = stmt->Text(7);
    // Set for both outcomes, since a damaged run or export has no owner yet at this point.
    receipt.Run.Account = x.Account = account;
    receipt.Run.Origin = x.Origin = origin;
    receipt.Run.State = RunStateActive;
    // Updated only for rows that go into the page, so the cursor never skips the extra row.
    lastRowid = stmt->Int(0);
    page.Receipts.push_back(std::move(receipt));
  }
  return page;
}

// Like LightroomOwnsExport, but the membership must also be unacked, so it stops succeeding once
// this run's receipt is acked.
Error Store::LightroomPendingOwner(const base::Context& ctx, const journal::LightroomExport& e,
                                   const std::string& runID) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto row = conn->QueryRow(
      "SELECT r.id FROM lightroom_runs r JOIN lightroom_run_jobs m ON m.run_id=r.id "
      "WHERE r.id=? AND m.job_id=? AND m.acked=0 AND r.account=? AND r.origin=? AND "
      "r.state='active'",
      runID, e.JobID, e.Account, e.Origin);
  return row.ok() ? Error() : row.error();
}

// count(*) gives a row even when nothing matches, so an unknown or cancelled run, or one of
// another owner, yields 0 and not an error.
base::Result<int64_t> Store::LightroomPendingReceipts(const base::Context& ctx,
                                                      const journal::LightroomRun& run) {
  auto conn = db_->Lock(ctx);
  if (!conn.ok()) return conn.error();
  auto row = conn->QueryRow(
      "SELECT count(*) FROM lightroom_run_jobs m JOIN lightroom_runs r ON r.id=m.run_id "
      "WHERE r.id=? AND r.account=? AND r.origin=? AND r.state='active' AND m.acked=0",
      run.RunID, run.Account, run.Origin);
  if (!row.ok()) return row.error();
  return row->Int(0);
}

}  // namespace brenvale::journal
