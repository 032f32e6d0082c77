// Whole publish runs as the plug-in drives them, recovery of receipts after a crash,
// and publication checks.
#include <sqlite3.h>
#include <unistd.h>

#include <map>
#include <set>

#include "bridge_fixture.h"
#include "journal/lightroom_records.h"
#include "lightroom/options.h"

namespace brenvale::lightroom::testing {
namespace {

// The journal, spool and recovery tests share this fixture. Journal() works on the database behind
// the bridge's back, publish() takes a photo through reserve and accept, and RecoverAll() reads
// back the receipts still owed to the plug-in. A test calls Start() before it makes a client, and
// creates the run before it publishes into it; the job id from publish() then names the journal
// rows, the spool file and the receipt.
class RecoveryTest : public BridgeTest {
 protected:
  // Runs sql on the journal file through a connection of its own, as a damaged file or a
  // hand edit would change it; returns the first column of the first row.
  std::string Journal(const std::string& sql) const {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((dataDir + "/queue.sqlite").c_str(), &db), SQLITE_OK);
    // The fixture's store works on the same file, so a lock may be held when this connection
    // arrives. Waiting up to 5000 ms for it avoids an immediate SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    // Prepares just the first statement in sql, since the tail pointer is null; a second statement
    // after a semicolon would be ignored.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::string out;
    // One step is enough: an UPDATE or DELETE runs to its end and gives SQLITE_DONE, a SELECT
    // stops at its first row.
    int rc = sqlite3_step(stmt);
    EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sqlite3_errmsg(db);
    // Column text is null for an SQL NULL, so that case, a query without rows and an empty string
    // all come back as "". The text belongs to the statement and has to be copied before the
    // finalize below.
    if (rc == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    // Finalize comes first because sqlite3_close refuses to close a connection that still has a
    // prepared statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }
  bool InSpool(const std::string& id) const {
    return ::access((dataDir + "/lightroom-spool/" + id + ".jpg").c_str(), F_OK) == 0;
  }

  nlohmann::json Scope(const std::string& cursor = "") const {
    nlohmann::json scope = {{"catalogId", "cat-1"},
                            {"catalogPath", catalogPath},
                            {"serviceLocalId", "svc-local"},
                            {"serviceId", "svc-1"},
                            {"collectionId", "col-1"}};
    // The first request leaves the field out altogether instead of sending an empty cursor.
    if (!cursor.empty()) scope["cursor"] = cursor;
    return scope;
  }

  // Reads every page of receipts; fails the test on a repeated receipt.
  std::vector<nlohmann::json> RecoverAll(PluginClient& client,
                                         std::vector<size_t>* pageSizes = nullptr) {
    std::vector<nlohmann::json> all;
    std::set<std::string> seen;
    std::string cursor;
    // The cap keeps a cursor that never becomes empty from hanging the test. At the 100 receipts a
    // page seen below, 20 pages are far more than these tests need.
    for (int page = 0; page < 20; ++page) {
      Reply reply = client.Post("/v1/lightroom/recovery", Scope(cursor));
      EXPECT_EQ(reply.status, 200) << reply.text;
      // An error reply has no receipts to read, so stop here; the caller gets what was gathered so
      // far and the test is already marked as failed.
      if (reply.status != 200) break;
      EXPECT_EQ(reply.body["accountId"], window.session.AccountID);
      EXPECT_EQ(reply.body["origin"], window.session.Origin);
      if (pageSizes) pageSizes->push_back(reply.body["receipts"].size());
      for (const auto& receipt : reply.body["receipts"]) {
        // insert().second is false when the job id was seen on an earlier page or earlier on this
        // one, which is how overlapping pages show up.
        EXPECT_TRUE(seen.insert(receipt["job"]["jobId"].get<std::string>()).second);
        all.push_back(receipt);
      }
      cursor = reply.body["nextCursor"];
      if (cursor.empty()) break;
    }
    return all;
  }

  // Reserves a job in an existing run, then hands over an exported file for it. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value. The source file is
  // gone when this returns, so whatever the upload needs later must come from the spool.
  std::string publish(PluginClient& client, const std::string& run, const std::string& photo) {
    Reply reserved = client.Post("/v1/lightroom/runs/" + run + "/reserve", ExportBody(photo));
    EXPECT_EQ(reserved.status, 200) << reserved.text;
    const std::string id = reserved.body["jobId"];
    const std::string file = WriteExport("IMG_" + photo + ".jpg");
    Reply accepted = client.Post("/v1/lightroom/jobs/" + id + "/accept", {{"path", file}});
    EXPECT_EQ(accepted.status, 200) << accepted.text;
    EXPECT_EQ(accepted.body["state"], "queued");
    // The plug-in cleans up its own export at once.
    EXPECT_EQ(::unlink(file.c_str()), 0);
    return id;
  }
};

TEST_F(RecoveryTest, PublishRunSurvivesACrashAndIsRecoveredPageByPage) {
  Start();
  PluginClient client = Client();
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  std::vector<std::string> ids;
  // 105 is chosen to need a second page: four receipts are acknowledged before the restart, which
  // leaves 101, one more than a page holds.
  for (int i = 0; i < 105; ++i) ids.push_back(publish(client, "run-1", std::to_string(i)));

  Reply view = client.Get("/v1/lightroom/runs/run-1");
  ASSERT_EQ(view.status, 200);
  ASSERT_EQ(view.body["jobs"].size(), 105u);
  EXPECT_EQ(view.body["pendingReceipts"], 105);
  // The run view keeps the order of reservation, so a job's index here equals its index in ids.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(view.body["jobs"][i]["jobId"], ids[i]);
  // Accepting a photo also puts an upload into the journal, so the store lists as many uploads as
  // the view lists jobs.
  auto jobs =
      store->Uploads(base::Context::Background(), window.session.AccountID, window.session.Origin);
  ASSERT_TRUE(jobs.ok());
  EXPECT_EQ(jobs->size(), 105u);

  // The engine finishes the first 30; the plug-in acknowledges four before it crashes.
  for (int i = 0; i < 30; ++i)
    FinishJob(ids[i], journal::StateComplete, "photo-" + std::to_string(i));
  for (int i = 0; i < 4; ++i) {
    Reply acked = client.Post("/v1/lightroom/jobs/" + ids[i] + "/ack", {{"runId", "run-1"}});
    EXPECT_EQ(acked.status, 200) << acked.text;
  }

  Restart();
  PluginClient after = Client();
  // The token changes with the restart, so requests from here on go through the new client.
  ASSERT_NE(after.token, client.token);
  std::vector<size_t> pages;
  std::vector<nlohmann::json> receipts = RecoverAll(after, &pages);
  EXPECT_EQ(pages, (std::vector<size_t>{100, 1}));
  ASSERT_EQ(receipts.size(), 101u);
  // Receipts are looked up by job id, so the test does not depend on the order in which recovery
  // returns them.
  std::map<std::string, nlohmann::json> byID;
  for (const auto& r : receipts) byID[r["job"]["jobId"]] = r;
  for (int i = 0; i < 105; ++i) {
    const auto it = byID.find(ids[i]);
    if (i < 4) {
      EXPECT_EQ(it, byID.end()) << "acknowledged receipt " << i << " came back";
      continue;
    }
    ASSERT_NE(it, byID.end()) << i;
    const nlohmann::json& r = it->second;
    EXPECT_EQ(r["run"]["runId"], "run-1");
    EXPECT_EQ(r["run"]["state"], "active");
    EXPECT_EQ(r["run"]["collectionId"], "col-1");
    EXPECT_EQ(r["job"]["sourcePhotoId"], std::to_string(i));
    if (i < 30) {
      EXPECT_EQ(r["job"]["state"], "complete");
      EXPECT_EQ(r["job"]["photoId"], "photo-" + std::to_string(i));
    } else {
      EXPECT_EQ(r["job"]["state"], "queued");
    }
  }
  // Finished uploads no longer hold spool files; the others do.
  for (int i = 0; i < 105; ++i) {
    // Completion frees the file, not the acknowledgement: jobs 4 to 29 are finished but still
    // unacknowledged, and their files are gone too.
    bool present = ::access((dataDir + "/lightroom-spool/" + ids[i] + ".jpg").c_str(), F_OK) == 0;
    EXPECT_EQ(present, i >= 30) << i;
  }

  // The plug-in finishes the job: everything completes and is acknowledged.
  for (int i = 30; i < 105; ++i)
    FinishJob(ids[i], journal::StateComplete, "photo-" + std::to_string(i));
  // Starts at 4 because the first four were acknowledged before the restart, and those
  // acknowledgements outlived it.
  for (int i = 4; i < 105; ++i) {
    EXPECT_EQ(after.Post("/v1/lightroom/jobs/" + ids[i] + "/ack", {{"runId", "run-1"}}).status,
              200);
  }
  EXPECT_TRUE(RecoverAll(after).empty());
  EXPECT_EQ(after.Get("/v1/lightroom/runs/run-1").body["pendingReceipts"], 0);
}

// Three runs with one photo each: run-1 matches the scope, run-2 differs only in its collection,
// and run-3 matches but is cancelled. One receipt is left, that of run-1.
TEST_F(RecoveryTest, OnlyTheScopesPendingReceiptsAreRecovered) {
  Start();
  PluginClient client = Client();
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  nlohmann::json otherCollection = RunBody("run-2");
  otherCollection["collectionId"] = "col-2";
  ASSERT_EQ(client.Post("/v1/lightroom/runs", otherCollection).status, 200);
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-3")).status, 200);
  const std::string kept = publish(client, "run-1", "1");
  publish(client, "run-2", "2");
  publish(client, "run-3", "3");
  ASSERT_EQ(client.Post("/v1/lightroom/runs/run-3/cancel", nlohmann::json::object()).status, 200);

  std::vector<nlohmann::json> receipts = RecoverAll(client);
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0]["job"]["jobId"], kept);

  // A catalog replaced by a copy is another catalog.
  const std::string copy = tmp.WriteFile("catalogs/copy.lrcat", "catalog");
  // The rename puts another file at the same path, so the request body is identical to the one
  // that just found a receipt. The path alone therefore does not identify a catalog.
  ASSERT_EQ(::rename(copy.c_str(), catalogPath.c_str()), 0);
  EXPECT_TRUE(RecoverAll(client).empty());
}

TEST_F(RecoveryTest, RecoveryRequestsAreChecked) {
  Start();
  PluginClient client = Client();
  const char* collection = "Choose a supported Lightroom collection.";
  const char* cursor = "Start checking upload status again.";
  struct Case {
    const char* name;
    const char* key;
    nlohmann::json value;
    int status;
    std::string message;
  };
  // Limits from 0 to 100 are accepted, with -1 and 101 just outside. A malformed path gets 400,
  // while a well-formed path with no file behind it gets 409. The identity is refused as an
  // unreadable request because the plug-in may not supply it.
  const std::vector<Case> cases = {
      {"limit 101", "limit", 101, 400, collection},
      {"limit -1", "limit", -1, 400, collection},
      {"empty collection", "collectionId", "", 400, collection},
      {"relative catalog", "catalogPath", "Photos.lrcat", 400, collection},
      {"cursor abc", "cursor", "abc", 400, cursor},
      {"cursor -5", "cursor", "-5", 400, cursor},
      {"cursor 1x", "cursor", "1x", 400, cursor},
      {"identity is ours", "catalogIdentity", "1:2", 400, "This request could not be read."},
      {"missing catalog", "catalogPath", tmp / "catalogs/none.lrcat", 409,
       "Open the original Lightroom catalog and try again."},
      {"limit 0", "limit", 0, 200, ""},
      {"limit 100", "limit", 100, 200, ""},
      {"cursor 0", "cursor", "0", 200, ""},
  };
  for (const auto& c : cases) {
    // Each case changes or adds one field in a fresh valid scope, so a refusal can come only from
    // that field.
    nlohmann::json body = Scope();
    body[c.key] = c.value;
    Reply reply = client.Post("/v1/lightroom/recovery", body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.text;
    if (c.status == 200) {
      // This test creates no runs, so an accepted request has nothing to list and its first page
      // is also the last.
      EXPECT_EQ(reply.body["receipts"], nlohmann::json::array()) << c.name;
      EXPECT_EQ(reply.body["nextCursor"], "") << c.name;
    } else {
      EXPECT_EQ(reply.Error(), c.message) << c.name;
    }
  }
}

// Starts each test with one photo published in run-1 and still queued. Tests that need a finished
// upload call FinishJob() with "photo-1", the photo id that proof() reports.
class VerifyTest : public RecoveryTest {
 protected:
  void SetUp() override {
    RecoveryTest::SetUp();
    Start();
    client = std::make_unique<PluginClient>(dataDir);
    ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
    id = publish(*client, "run-1", "1");
  }
  Reply verify(const std::string& run = "run-1") {
    return client->Post("/v1/lightroom/jobs/" + id + "/verify", {{"runId", run}});
  }
  // A proof that matches this upload and photo; nullopt stands for a service that does not say
  // whether the version is current.
  PublicationProof proof(std::optional<bool> current) {
    return PublicationProof{"upload-" + id, "photo-1", "version-7", current};
  }
  std::unique_ptr<PluginClient> client;
  std::string id;
};

TEST_F(VerifyTest, AnswersWhetherTheUploadIsStillTheCurrentVersion) {
  // Asked before the job finishes, the check is no error: it answers 200 with "pending" and not
  // eligible.
  Reply pending = verify();
  ASSERT_EQ(pending.status, 200) << pending.text;
  EXPECT_EQ(pending.body["reason"], "pending");
  EXPECT_EQ(pending.body["eligible"], false);
  EXPECT_EQ(pending.body["job"]["state"], "queued");

  FinishJob(id, journal::StateComplete, "photo-1");
  struct Case {
    const char* name;
    PublicationProof proof;
    std::string reason;
  };
  // The last three proofs claim to be current but name another upload, another photo or no
  // version. The claim counts only when those details fit, so they end as "unavailable".
  const std::vector<Case> cases = {
      {"current", proof(true), "current"},
      {"superseded", proof(false), "superseded"},
      {"current not reported", proof(std::nullopt), "unavailable"},
      {"another upload", PublicationProof{"upload-x", "photo-1", "v", true}, "unavailable"},
      {"another photo", PublicationProof{"upload-" + id, "photo-2", "v", true}, "unavailable"},
      {"no version", PublicationProof{"upload-" + id, "photo-1", "", true}, "unavailable"},
  };
  for (const auto& c : cases) {
    window.SetProof(c.proof);
    Reply reply = verify();
    ASSERT_EQ(reply.status, 200) << c.name << ": " << reply.text;
    EXPECT_EQ(reply.body["reason"], c.reason) << c.name;
    EXPECT_EQ(reply.body["eligible"], c.reason == "current") << c.name;
    EXPECT_EQ(reply.body["accountId"], window.session.AccountID);
    EXPECT_EQ(reply.body["job"]["photoId"], "photo-1");
    if (c.reason == "current" || c.reason == "superseded") {
      EXPECT_EQ(reply.body["uploadId"], "upload-" + id) << c.name;
      EXPECT_EQ(reply.body["versionId"], "version-7") << c.name;
    } else {
      // The ids are left out when the proof was not accepted, so the plug-in cannot record a
      // version that was never confirmed.
      EXPECT_FALSE(reply.body.contains("uploadId")) << c.name;
      EXPECT_FALSE(reply.body.contains("versionId")) << c.name;
    }
  }
}

TEST_F(VerifyTest, FailuresOfTheCheck) {
  FinishJob(id, journal::StateComplete, "photo-1");
  // The connection error is wrapped in another message and must still be recognised to give 401;
  // the plain error after it gives 503.
  window.SetProof(base::Errorf("asking: {}", ErrConnectionRequired));
  EXPECT_EQ(verify().status, 401);
  window.SetProof(base::Error::New("service unreachable"));
  Reply failed = verify();
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.Error(), "Could not check this photo. Try syncing upload status again.");
  // The proof error set above is still in place, so 403 instead of 503 shows that a refused
  // destination decides the answer.
  window.SetDestinationError(base::Error::New("gone"));
  EXPECT_EQ(verify().status, 403);
  // Cleared so that the 404 answers below come from the receipt and not from the destination.
  window.SetDestinationError({});

  // A run that no longer waits for the receipt cannot ask.
  EXPECT_EQ(verify("run-2").status, 404);
  ASSERT_EQ(client->Post("/v1/lightroom/jobs/" + id + "/ack", {{"runId", "run-1"}}).status, 200);
  Reply acked = verify();
  EXPECT_EQ(acked.status, 404);
  EXPECT_EQ(acked.Error(), "This upload could not be found in the connected account.");
}

TEST_F(VerifyTest, AMovedCatalogIsNotCheckedWithTheService) {
  FinishJob(id, journal::StateComplete, "photo-1");
  // This proof would give "current" if it were consulted, so "unavailable" has to come from the
  // catalog check, and the call count confirms the service was not asked.
  window.SetProof(proof(true));
  ASSERT_EQ(::rename(catalogPath.c_str(), (tmp / "catalogs/moved.lrcat").c_str()), 0);
  tmp.WriteFile("catalogs/Photos.lrcat", "another catalog");
  Reply reply = verify();
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["reason"], "unavailable");
  EXPECT_EQ(window.VerifyCalls(), 0);
}

TEST_F(VerifyTest, WithoutAVerifierThePublicationIsUnavailable) {
  FinishJob(id, journal::StateComplete, "photo-1");
  // The bridge is closed and destroyed before the option changes, and Start() brings up one
  // without the verifier. The run and the finished job are in the journal, so id is still valid
  // for the new client.
  bridge->Close(base::Context::Background());
  bridge.reset();
  options.VerifyPublication = nullptr;
  Start();
  client = std::make_unique<PluginClient>(dataDir);
  Reply reply = verify();
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["reason"], "unavailable");
}

// One damaged record never stops the plug-in's requests: the run view and recovery list
// it as that job's own failure, the spool keeps its file, and nothing is rewritten.
TEST_F(RecoveryTest, DamagedRecordsAreListedAsTheirOwnFailuresAndLeftAsTheyAre) {
  Start();
  PluginClient client = Client();
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  std::vector<std::string> ids;
  // Job 0 will finish, 1 gets a broken export record, 2 a broken upload record, 3 loses its upload
  // row, and 4 stays intact as the control.
  for (int i = 0; i < 5; ++i) ids.push_back(publish(client, "run-1", std::to_string(i)));
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-2")).status, 200);
  const std::string other = publish(client, "run-2", "other");

  const std::string exportOf = "SELECT payload FROM lightroom_exports WHERE id='";
  const std::string jobOf = "SELECT payload FROM upload_jobs WHERE id='";
  // Cuts the JSON off in the middle of a string. The row's id column is untouched, so the job can
  // still be found and listed.
  Journal("UPDATE lightroom_exports SET payload='{\"jobId\":\"' WHERE id='" + ids[1] + "'");
  Journal("UPDATE upload_jobs SET payload='garbage' WHERE id='" + ids[2] + "'");
  Journal("DELETE FROM upload_jobs WHERE id='" + ids[3] + "'");
  // This payload remains valid JSON; an emptied required field is enough to make the run count as
  // damaged.
  Journal(
      "UPDATE lightroom_runs SET payload=json_set(payload,'$.settingsFingerprint','') "
      "WHERE id='run-2'");
  // Copies taken after the damage and before any further request, to be compared at the end with
  // what the journal then holds.
  const std::string damagedExport = Journal(exportOf + ids[1] + "'");
  const std::string damagedJob = Journal(jobOf + ids[2] + "'");
  const std::string damagedRun = Journal("SELECT payload FROM lightroom_runs WHERE id='run-2'");
  // The engine finishes the first job: the reconciliation before the next request frees
  // its spool file, whatever the damaged records around it.
  FinishJob(ids[0], journal::StateComplete, "photo-0");

  Reply view = client.Get("/v1/lightroom/runs/run-1");
  ASSERT_EQ(view.status, 200) << view.text;
  ASSERT_EQ(view.body["jobs"].size(), 5u);
  EXPECT_EQ(view.body["jobs"][0]["state"], "complete");
  EXPECT_EQ(view.body["jobs"][0]["photoId"], "photo-0");
  EXPECT_EQ(view.body["jobs"][4]["state"], "queued");
  const std::string message = "This upload's record is damaged. Cancel it and add the photo again.";
  for (size_t i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(view.body["jobs"][i]["jobId"], ids[i]);
    EXPECT_EQ(view.body["jobs"][i]["state"], "attention");
    EXPECT_EQ(view.body["jobs"][i]["message"], message);
    EXPECT_EQ(view.body["jobs"][i]["receiptPending"], true);
  }
  EXPECT_EQ(view.body["jobs"][2]["sourcePhotoId"], "2");  // the export itself reads back
  EXPECT_FALSE(InSpool(ids[0]));
  // The damaged jobs keep their files although their state cannot be read in full; job 4 keeps its
  // own because it is still queued.
  for (size_t i : {1, 2, 3, 4}) EXPECT_TRUE(InSpool(ids[i])) << i;
  EXPECT_TRUE(InSpool(other));

  // The damaged run's own requests fail; its receipt is still recovered, marked.
  EXPECT_NE(client.Get("/v1/lightroom/runs/run-2").status, 200);
  std::map<std::string, nlohmann::json> receipts;
  for (const auto& receipt : RecoverAll(client)) receipts[receipt["job"]["jobId"]] = receipt;
  // Five receipts from run-1 and one from run-2, which share the same scope.
  ASSERT_EQ(receipts.size(), 6u);
  EXPECT_EQ(receipts[ids[0]]["job"]["state"], "complete");
  EXPECT_EQ(receipts[ids[4]]["job"]["state"], "queued");
  for (const std::string& id : {ids[1], ids[2], ids[3], other}) {
    EXPECT_EQ(receipts[id]["job"]["state"], "attention") << id;
    EXPECT_EQ(receipts[id]["job"]["message"], message) << id;
  }
  // Damage to the run or the export does not lose the link between them: each receipt still names
  // its run.
  EXPECT_EQ(receipts[other]["run"]["runId"], "run-2");
  EXPECT_EQ(receipts[ids[1]]["run"]["runId"], "run-1");

  EXPECT_EQ(Journal(exportOf + ids[1] + "'"), damagedExport);
  EXPECT_EQ(Journal(jobOf + ids[2] + "'"), damagedJob);
  EXPECT_EQ(Journal("SELECT payload FROM lightroom_runs WHERE id='run-2'"), damagedRun);
  // The same six exports as were published: damaged rows are neither rewritten nor removed.
  EXPECT_EQ(Journal("SELECT count(*) FROM lightroom_exports"), "6");
}

}  // namespace
}  // namespace brenvale::lightroom::testing
