// Recovering the receipts runs still wait for, page by page, and the pending checks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "journal/lightroom_internal.h"
#include "lightroom_fixture.h"

namespace brenvale::journal::testing {
namespace {

// Copies the six identifying fields and leaves Cursor and Limit at their defaults, so the bare
// result asks for the first page. Account and origin are not part of the scope; they go to
// LightroomRecovery separately.
LightroomRecoveryScope scopeOf(const LightroomRun& run) {
  LightroomRecoveryScope s;
  s.CatalogID = run.CatalogID;
  s.CatalogPath = run.CatalogPath;
  s.CatalogIdentity = run.CatalogIdentity;
  s.ServiceLocalID = run.ServiceLocalID;
  s.ServiceID = run.ServiceID;
  s.CollectionID = run.CollectionID;
  return s;
}

class LightroomRecoveryTest : public LightroomTest {
 protected:
  // A refusal fails the test here but does not stop it: the caller goes on with an empty page.
  // Tests that expect a refusal therefore call the store directly.
  LightroomRecoveryPage Recover(const LightroomRecoveryScope& scope,
                                const std::string& account = kAccount) {
    auto page = store->LightroomRecovery(ctx, account, kOrigin, scope);
    EXPECT_TRUE(page.ok()) << page.error().Message();
    return page.ok() ? *page : LightroomRecoveryPage{};
  }
  // Keeps the order of the page, so comparing the result with ids in creation order checks sorting
  // as well as content.
  static std::vector<std::string> idsOf(const LightroomRecoveryPage& page) {
    std::vector<std::string> ids;
    for (const auto& r : page.Receipts) ids.push_back(r.Export.JobID);
    return ids;
  }
};

TEST_F(LightroomRecoveryTest, PagesHoldAtMostOneHundredReceiptsInMembershipOrder) {
  LightroomRun run = CreateRun("run-1");
  std::vector<std::string> ids;
  // One receipt more than a full page holds, so the first page has to end with a cursor and the
  // second has a single receipt.
  for (int i = 0; i < 101; ++i) {
    // Beyond what the default spool limit admits at once.
    auto e = TryReserve(run, Photo("p" + std::to_string(i)), kAmpleFree, kAmpleFree);
    ASSERT_TRUE(e.ok()) << e.error().Message();
    ids.push_back(e->JobID);
  }
  const LightroomRecoveryScope scope = scopeOf(run);

  for (int64_t limit : {0, 100, 101, -1}) {  // out of range means a full page
    SCOPED_TRACE(limit);
    LightroomRecoveryScope s = scope;
    s.Limit = limit;
    LightroomRecoveryPage first = Recover(s);
    EXPECT_EQ(idsOf(first), std::vector<std::string>(ids.begin(), ids.begin() + 100));
    // The cursor is the membership rowid of the last receipt listed, here the hundredth, and the
    // next page starts strictly after it.
    EXPECT_EQ(first.NextCursor,
              Value("SELECT rowid FROM lightroom_run_jobs WHERE job_id='" + ids[99] + "'"));
    s.Cursor = first.NextCursor;
    LightroomRecoveryPage second = Recover(s);
    EXPECT_EQ(idsOf(second), std::vector<std::string>{ids[100]});
    EXPECT_EQ(second.NextCursor, "");
  }

  // With exactly 100 waiting, one page and no cursor.
  ASSERT_FALSE(store->ReleaseLightroomOwnership(ctx, Load(ids[0]), "run-1"));
  LightroomRecoveryPage all = Recover(scope);
  EXPECT_EQ(all.Receipts.size(), 100u);
  EXPECT_EQ(all.NextCursor, "");

  // Smaller pages chain through their cursors without repeating a receipt, even when
  // one is acknowledged between pages.
  LightroomRecoveryScope s = scope;
  // 100 receipts wait now, ids[1] to ids[100]. The first page takes ids[1] to ids[40]. Then
  // ids[60] is released, so the second takes ids[41] to ids[59] and ids[61] to ids[81], 19 + 21 =
  // 40, and the third the remaining 19.
  s.Limit = 40;
  std::vector<std::string> seen;
  std::vector<size_t> sizes;
  // The bound of ten pages ends the loop even if the cursor should not become empty.
  do {
    LightroomRecoveryPage page = Recover(s);
    sizes.push_back(page.Receipts.size());
    for (const auto& id : idsOf(page)) seen.push_back(id);
    s.Cursor = page.NextCursor;
    if (sizes.size() == 1) {
      ASSERT_FALSE(store->ReleaseLightroomReservation(ctx, Load(ids[60]), "run-1"));
    }
  } while (!s.Cursor.empty() && sizes.size() < 10);
  EXPECT_EQ(sizes, (std::vector<size_t>{40, 40, 19}));
  std::vector<std::string> want(ids.begin() + 1, ids.end());
  // want begins at ids[1], so ids[60] sits at index 59.
  want.erase(want.begin() + 59);
  EXPECT_EQ(seen, want);
}

TEST_F(LightroomRecoveryTest, OnlyReceiptsOfThisCatalogFileServiceAndCollectionAppear) {
  LightroomRun run = CreateRun("run-a");
  LightroomExport waiting = Reserve(run, Photo("p1"));
  LightroomExport acked = Reserve(run, Photo("p2"));
  // Acknowledging needs a finished upload with a photo id, so this export is taken all the way
  // there. With its wait ended it must stay off the page.
  Accept(run, acked);
  Finish(acked.JobID, "complete", "ph-2");
  ASSERT_FALSE(store->AcknowledgeLightroom(ctx, acked, "run-a"));

  LightroomRun otherCollection = MakeRun("run-b");
  otherCollection.CollectionID = "col-2";
  Reserve(CreateRun(otherCollection), Photo("p3"));
  LightroomRun copiedCatalog = MakeRun("run-c");
  // Only the identity is changed here: the same catalog fields with another identity must not
  // share receipts.
  copiedCatalog.CatalogIdentity = "2049:5555";
  Reserve(CreateRun(copiedCatalog), Photo("p4"));
  LightroomRun otherService = MakeRun("run-d");
  otherService.ServiceLocalID = "svc-local-2";
  Reserve(CreateRun(otherService), Photo("p5"));
  LightroomRun cancelled = CreateRun("run-e");
  Reserve(cancelled, Photo("p6"));
  ASSERT_TRUE(store->CancelLightroomRun(ctx, cancelled).ok());
  // This run fits the scope and differs by account alone, so it has to show up for acct-2 and stay
  // hidden from the first account.
  LightroomRun otherAccount = MakeRun("run-f");
  otherAccount.Account = "acct-2";
  Reserve(CreateRun(otherAccount), Photo("p7"));

  LightroomRecoveryPage page = Recover(scopeOf(run));
  ASSERT_EQ(page.Receipts.size(), 1u);
  EXPECT_EQ(page.Receipts[0].Run, run);
  EXPECT_EQ(page.Receipts[0].Export, Load(waiting.JobID));
  EXPECT_EQ(page.NextCursor, "");
  // The other account sees only its own.
  EXPECT_EQ(Recover(scopeOf(run), "acct-2").Receipts.size(), 1u);
}

TEST_F(LightroomRecoveryTest, RefusesIncompleteScopesAndBadCursorsAndMarksDamagedRecords) {
  LightroomRun run = CreateRun("run-1");
  Reserve(run, Photo("p1"));
  const LightroomRecoveryScope scope = scopeOf(run);

  // Each field is blanked on a fresh copy of the scope, so a refusal can only come from that one
  // field.
  std::string LightroomRecoveryScope::*fields[] = {
      &LightroomRecoveryScope::CatalogID,       &LightroomRecoveryScope::CatalogPath,
      &LightroomRecoveryScope::CatalogIdentity, &LightroomRecoveryScope::ServiceLocalID,
      &LightroomRecoveryScope::ServiceID,       &LightroomRecoveryScope::CollectionID,
  };
  for (auto field : fields) {
    LightroomRecoveryScope s = scope;
    s.*field = "";
    EXPECT_TRUE(
        store->LightroomRecovery(ctx, kAccount, kOrigin, s).error().Is(ErrRecoveryScopeIncomplete));
  }
  // Not a number, negative, a fraction, a leading blank, and a value beyond the 64-bit rowid
  // range: a cursor must be a plain decimal rowid.
  for (const char* cursor : {"abc", "-5", "1.5", " 1", "99999999999999999999"}) {
    SCOPED_TRACE(cursor);
    LightroomRecoveryScope s = scope;
    s.Cursor = cursor;
    EXPECT_TRUE(
        store->LightroomRecovery(ctx, kAccount, kOrigin, s).error().Is(ErrInvalidRecoveryCursor));
  }
  LightroomRecoveryScope past = scope;
  // Rowids start at 1, so 0 lies before the single membership and still lists it, while 1 is that
  // membership itself and leaves nothing after it.
  past.Cursor = "0";
  EXPECT_EQ(Recover(past).Receipts.size(), 1u);
  past.Cursor = "1";
  EXPECT_TRUE(Recover(past).Receipts.empty());

  // A run that no longer reads back valid, or an export that does not decode, is listed
  // as damaged with what the columns and the scope tell, and stays as it is.
  const std::string runBefore = Value("SELECT payload FROM lightroom_runs");
  // The payload is still well-formed JSON, but without a fingerprint the run is not valid. The
  // edit goes straight to the database because the store would not be the one to write such a
  // record.
  Exec(path, "UPDATE lightroom_runs SET payload=json_set(payload,'$.settingsFingerprint','')");
  const std::string runDamaged = Value("SELECT payload FROM lightroom_runs");
  ASSERT_NE(runDamaged, runBefore);
  LightroomRecoveryPage page = Recover(scope);
  ASSERT_EQ(page.Receipts.size(), 1u);
  EXPECT_TRUE(page.Receipts[0].RunDamaged);
  EXPECT_FALSE(page.Receipts[0].Export.Damaged);
  EXPECT_EQ(page.Receipts[0].Run.RunID, "run-1");
  EXPECT_EQ(page.Receipts[0].Run.CollectionID, run.CollectionID);
  EXPECT_EQ(page.Receipts[0].Export.PhotoID, "p1");

  const std::string id = Value("SELECT id FROM lightroom_exports");
  // Cut off in the middle of the object, so nothing can be read from this payload. The run stays
  // damaged from the step above.
  Exec(path, "UPDATE lightroom_exports SET payload='{\"jobId\":' ");
  page = Recover(scope);
  ASSERT_EQ(page.Receipts.size(), 1u);
  EXPECT_TRUE(page.Receipts[0].Export.Damaged);
  // The id and the state can only come from the table's columns here.
  EXPECT_EQ(page.Receipts[0].Export.JobID, id);
  EXPECT_EQ(page.Receipts[0].Export.State, "reserved");
  EXPECT_EQ(Value("SELECT payload FROM lightroom_runs"), runDamaged);
  EXPECT_EQ(Value("SELECT payload FROM lightroom_exports"), "{\"jobId\":");
}

TEST_F(LightroomRecoveryTest, TheQueryReadsActiveRunsThroughTheRecoveryIndex) {
  CreateRun("run-1");
  sqlite3* db = nullptr;
  // A second, read-only connection to the same file lets the test prepare the store's own query
  // text without changing anything.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("EXPLAIN QUERY PLAN ") + kLightroomRecoveryQuery;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  std::string plan;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Column 3 of EXPLAIN QUERY PLAN is the readable description of a step.
    plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    plan += '\n';
  }
  // The statement has to be finalized first, as sqlite3_close refuses a connection that still has
  // one open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // SEARCH means SQLite looks rows up through the index, where SCAN would walk all of them. The
  // match is on the exact wording, so a changed alias or index name in the query fails here too.
  EXPECT_NE(plan.find("SEARCH r USING INDEX lightroom_runs_recovery"), std::string::npos) << plan;
}

TEST_F(LightroomRecoveryTest, PendingChecksFollowTheRunsThatStillWait) {
  LightroomRun run1 = CreateRun("run-1");
  LightroomRun run2 = CreateRun("run-2");
  LightroomExport e = Reserve(run1, Photo("p1"));
  Reserve(run2, Photo("p1"));
  Reserve(run1, Photo("p2"));
  // An empty error means the run still waits for this export; ErrNoRows means it does not. Hence
  // EXPECT_FALSE for the waiting case.
  EXPECT_FALSE(store->LightroomPendingOwner(ctx, e, "run-1"));
  EXPECT_EQ(*store->LightroomPendingReceipts(ctx, run1), 2);

  ASSERT_FALSE(store->ReleaseLightroomReservation(ctx, e, "run-1"));
  EXPECT_TRUE(store->LightroomPendingOwner(ctx, e, "run-1").Is(ErrNoRows));
  // Only p2 is left for run-1, while the shared p1 goes on waiting for run-2.
  EXPECT_EQ(*store->LightroomPendingReceipts(ctx, run1), 1);
  EXPECT_FALSE(store->LightroomPendingOwner(ctx, e, "run-2"));
  // The export id and the run id are right, but the account has to match as well.
  LightroomExport foreign = e;
  foreign.Account = "acct-2";
  EXPECT_TRUE(store->LightroomPendingOwner(ctx, foreign, "run-2").Is(ErrNoRows));
  LightroomRun foreignRun = run2;
  foreignRun.Account = "acct-2";
  EXPECT_EQ(*store->LightroomPendingReceipts(ctx, foreignRun), 0);

  // Cancelling the run ends its waits without a release for each export.
  ASSERT_TRUE(store->CancelLightroomRun(ctx, run2).ok());
  EXPECT_TRUE(store->LightroomPendingOwner(ctx, e, "run-2").Is(ErrNoRows));
  EXPECT_EQ(*store->LightroomPendingReceipts(ctx, run2), 0);
}

}  // namespace
}  // namespace brenvale::journal::testing
