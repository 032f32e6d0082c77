// Creating, showing, reserving into and cancelling runs; accepting, acknowledging,
// releasing, cancelling and retrying jobs.
#include <unistd.h>

#include "bridge_fixture.h"
#include "journal/lightroom_records.h"
#include "lightroom/options.h"

namespace brenvale::lightroom::testing {
namespace {

// The three texts below are compared word for word with the error in the bridge's replies, so a
// reworded message must be changed here as well.
const char* kCollection = "Choose a supported Lightroom collection.";
const char* kSettings = "Choose supported Lightroom export settings.";
const char* kNotFound = "This upload could not be found in the connected account.";

// Gives each test a running bridge and one client for it. A test that replaces the bridge has to
// take a new client from Client(), because each start issues a new token and the one held here
// would be refused.
class RunRoutesTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    Start();
    // Made last, because the client is built from dataDir and the discovery file is there only
    // after Start().
    client = std::make_unique<PluginClient>(dataDir);
  }

  // Returns the new job's id, or an empty string once a status other than 200 has been recorded as
  // a failure. EXPECT does not stop the test, so a caller then goes on with the empty id and its
  // later requests fail as well; look at the first failure.
  std::string reserve(const std::string& run, const std::string& photo,
                      const std::string& revision = "r1") {
    Reply r = client->Post("/v1/lightroom/runs/" + run + "/reserve", ExportBody(photo, revision));
    EXPECT_EQ(r.status, 200) << r.text;
    return r.status == 200 ? r.body["jobId"].get<std::string>() : "";
  }
  // Writes the export anew on each call and hands back the reply unchecked, so the same helper
  // serves accepted and refused attempts.
  Reply accept(const std::string& id, const std::string& file) {
    return client->Post("/v1/lightroom/jobs/" + id + "/accept", {{"path", WriteExport(file)}});
  }
  // Sends the actions whose body is just the run id: ack, release, cancel and retry. Accept takes
  // a file path instead and has its own helper.
  Reply job(const std::string& id, const std::string& action, const std::string& run) {
    return client->Post("/v1/lightroom/jobs/" + id + "/" + action, {{"runId", run}});
  }

  std::unique_ptr<PluginClient> client;
};

TEST_F(RunRoutesTest, CreateRunChecksItsFields) {
  // The link leads to the fixture's usable catalog, so the case that names it can be refused only
  // for being a link.
  ASSERT_EQ(::symlink(catalogPath.c_str(), (tmp / "catalogs/Link.lrcat").c_str()), 0);
  tmp.WriteFile("catalogs/Upper.LRCAT", "catalog");
  struct Case {
    const char* name;
    const char* key;
    nlohmann::json value;
    int status;
    std::string message;
  };
  // Each case spoils or varies one field of an otherwise usable body. A value of the wrong form
  // answers 400, while a well-formed catalog path that is a link or leads nowhere answers 409. The
  // name limit is pinned from both sides: 240 bytes pass and 241 do not. An empty scene id is
  // accepted, unlike an empty gallery id.
  const std::vector<Case> cases = {
      {"run id with a slash", "runId", "a/b", 400, kCollection},
      {"run id with a backslash", "runId", "a\\b", 400, kCollection},
      {"empty gallery", "galleryId", "", 400, kCollection},
      {"257-byte collection", "collectionId", std::string(257, 'c'), 400, kCollection},
      {"257-byte scene", "sceneId", std::string(257, 's'), 400, kCollection},
      {"241-byte gallery name", "galleryName", std::string(241, 'g'), 400, kCollection},
      {"line feed in scene name", "sceneName", "a\nb", 400, kCollection},
      {"relative catalog", "catalogPath", "catalogs/Photos.lrcat", 400, kSettings},
      {"further extension", "catalogPath", catalogPath + ".bak", 400, kSettings},
      {"empty fingerprint", "recoverySettingsFingerprint", "", 400, kSettings},
      {"catalog is a link", "catalogPath", tmp / "catalogs/Link.lrcat", 409,
       "Open the original Lightroom catalog and try again."},
      {"catalog missing", "catalogPath", tmp / "catalogs/Gone.lrcat", 409,
       "Open the original Lightroom catalog and try again."},
      {"upper-case extension", "catalogPath", tmp / "catalogs/Upper.LRCAT", 200, ""},
      {"empty scene", "sceneId", "", 200, ""},
      {"240-byte gallery name", "galleryName", std::string(240, 'g'), 200, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new run id for each case (run-0, run-1 and so on) keeps an accepted run from conflicting
    // with a later case that has other settings. The first two cases then overwrite this id with
    // their own.
    nlohmann::json body = RunBody("run-" + std::to_string(n++));
    body[c.key] = c.value;
    Reply reply = client->Post("/v1/lightroom/runs", body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.text;
    // An empty message marks an accepted case, whose reply has no error to compare.
    if (!c.message.empty()) {
      EXPECT_EQ(reply.Error(), c.message) << c.name;
    }
  }
}

TEST_F(RunRoutesTest, CreateRunIsIdempotentAndScopedToTheAccount) {
  Reply first = client->Post("/v1/lightroom/runs", RunBody("run-1"));
  ASSERT_EQ(first.status, 200) << first.text;
  // Compares the whole object, so a field added to or dropped from the view fails here; key order
  // does not matter.
  EXPECT_EQ(first.body, nlohmann::json::parse(
                            R"({"runId":"run-1","state":"active","jobs":[],"pendingReceipts":0})"));
  // Sent identity and state are replaced by the bridge's.
  nlohmann::json again = RunBody("run-1");
  again["catalogIdentity"] = "1:2";
  again["state"] = "cancelled";
  // The gallery name may differ when a run is sent again, unlike the settings fingerprint below,
  // which has to match.
  again["galleryName"] = "Renamed";
  EXPECT_EQ(client->Post("/v1/lightroom/runs", again).status, 200);

  nlohmann::json changed = RunBody("run-1");
  changed["settingsFingerprint"] = "fp-2";
  Reply conflict = client->Post("/v1/lightroom/runs", changed);
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(conflict.Error(),
            "This photo already has unfinished work. Cancel its earlier upload before publishing "
            "a new edit.");

  // Another account sees neither the run nor its id.
  window.SetSession(Session{"acct-2", "Bo", window.session.Origin});
  // The origin stays the same and only the account id changes, so the account alone must hide the
  // run. Creating with the taken id answers not found rather than the conflict text above.
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").status, 404);
  EXPECT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).Error(), kNotFound);
}

TEST_F(RunRoutesTest, DestinationChecksDecideBetweenReconnectAndChooseAgain) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  // Reserved while the destination is still good, so that accept has a job to be refused for.
  const std::string id = reserve("run-1", "1");
  // The second error carries the first inside a longer message and must still lead to 401, so the
  // bridge cannot rely on comparing the plain text. An error of another kind means the gallery has
  // to be chosen again.
  const struct {
    base::Error err;
    int status;
    std::string message;
  } cases[] = {
      {ErrConnectionRequired, 401,
       "Reconnect your account in BRENVALE Uploader, then publish again."},
      {base::Errorf("check: {}", ErrConnectionRequired), 401,
       "Reconnect your account in BRENVALE Uploader, then publish again."},
      {base::Error::New("account changed"), 403,
       "This gallery is not available. Choose it again in BRENVALE."},
  };
  for (const auto& c : cases) {
    window.SetDestinationError(c.err);
    // Creating, reserving and accepting each consult the destination. The three requests are sent
    // in this order before the first reply is checked.
    for (Reply reply :
         {client->Post("/v1/lightroom/runs", RunBody("run-2")),
          client->Post("/v1/lightroom/runs/run-1/reserve", ExportBody("2")), accept(id, "a.jpg")}) {
      EXPECT_EQ(reply.status, c.status) << reply.text;
      EXPECT_EQ(reply.Error(), c.message);
    }
  }
  // With the error cleared the same job is accepted, which shows that the refusals used up neither
  // the job nor its reservation.
  window.SetDestinationError({});
  EXPECT_EQ(accept(id, "a.jpg").status, 200);
}

TEST_F(RunRoutesTest, ReserveChecksTheExportAndTheRun) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  // The first name has a good extension but contains a directory, and the third has .jpg only in
  // the middle, so neither a check of the ending alone nor a search for .jpg would do.
  for (const char* filename : {"dir/a.jpg", "a.png", "a.jpg.tmp", ""}) {
    nlohmann::json body = ExportBody("1");
    body["filename"] = filename;
    Reply reply = client->Post("/v1/lightroom/runs/run-1/reserve", body);
    EXPECT_EQ(reply.status, 400) << filename;
    EXPECT_EQ(reply.Error(), "Export this photo as a JPEG.");
  }
  nlohmann::json upper = ExportBody("1");
  upper["filename"] = "A.JPEG";
  Reply first = client->Post("/v1/lightroom/runs/run-1/reserve", upper);
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(first.body["state"], "reserved");
  EXPECT_EQ(first.body["sourcePhotoId"], "1");
  EXPECT_EQ(first.body["receiptPending"], true);
  // The same photo and revision again: the same job.
  EXPECT_EQ(client->Post("/v1/lightroom/runs/run-1/reserve", upper).body["jobId"],
            first.body["jobId"]);

  ASSERT_EQ(client->Post("/v1/lightroom/runs/run-1/cancel", nlohmann::json::object()).status, 200);
  // Photo 2 is new to the run, so the answer cannot come from an existing reservation; the
  // cancelled state is what refuses it.
  Reply cancelled = client->Post("/v1/lightroom/runs/run-1/reserve", ExportBody("2"));
  EXPECT_EQ(cancelled.status, 409);
}

TEST_F(RunRoutesTest, ARunTakesAtMostOneThousandPhotos) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  // Filling the run through the store avoids a thousand requests, but needs the stored run record,
  // which is looked up by run id, account and origin together.
  auto run = store->LightroomRun(base::Context::Background(), "run-1", window.session.AccountID,
                                 window.session.Origin);
  ASSERT_TRUE(run.ok());
  std::string firstID;
  for (int i = 0; i < 1000; ++i) {
    journal::LightroomExport e;
    e.PhotoID = "p" + std::to_string(i);
    e.PhotoUUID = "u" + std::to_string(i);
    e.Revision = "r1";
    e.Filename = "p.jpg";
    auto reserved = store->ReserveLightroom(base::Context::Background(), *run, e, int64_t{1} << 60,
                                            int64_t{1} << 60);
    ASSERT_TRUE(reserved.ok()) << reserved.error().Message();
    if (i == 0) firstID = reserved->JobID;
  }
  // Options take effect at Start, so the bridge is replaced to raise SpoolLimit to 2^60. That
  // leaves the number of photos, not the space, as the reason for the 413 below.
  bridge->Close(base::Context::Background());
  bridge.reset();
  options.SpoolLimit = int64_t{1} << 60;
  Start();
  PluginClient c = Client();
  Reply refused = c.Post("/v1/lightroom/runs/run-1/reserve", ExportBody("new"));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.Error(), "Publish up to 1,000 photos at a time.");
  // These fields repeat what the loop stored for i = 0. A full run still answers for a photo it
  // already holds, with the job id from the first reservation.
  nlohmann::json member = ExportBody("p0");
  member["photoUUID"] = "u0";
  member["filename"] = "p.jpg";
  Reply repeated = c.Post("/v1/lightroom/runs/run-1/reserve", member);
  EXPECT_EQ(repeated.status, 200) << repeated.text;
  EXPECT_EQ(repeated.body["jobId"], firstID);
  Reply view = c.Get("/v1/lightroom/runs/run-1");
  // Still 1,000: the refused photo left no entry and the repeated one added none.
  EXPECT_EQ(view.body["jobs"].size(), 1000u);
}

TEST_F(RunRoutesTest, AcceptQueuesOneUploadAndAnswersItsState) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  const std::string id = reserve("run-1", "1");

  // A failed copy leaves the reservation for another try.
  Reply failed =
      client->Post("/v1/lightroom/jobs/" + id + "/accept", {{"path", tmp / "missing.jpg"}});
  EXPECT_EQ(failed.status, 422);
  EXPECT_EQ(failed.Error(), "Could not save this JPEG. Export it again and check available space.");
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").body["jobs"][0]["state"], "reserved");

  Reply accepted = accept(id, "a.jpg");
  ASSERT_EQ(accepted.status, 200) << accepted.text;
  EXPECT_EQ(accepted.body["state"], "queued");
  EXPECT_EQ(accepted.body["receiptPending"], true);
  // The second accept names another file but only reports the state. The store below holds a
  // single upload.
  Reply again = accept(id, "b.jpg");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["state"], "queued");

  auto jobs =
      store->Uploads(base::Context::Background(), window.session.AccountID, window.session.Origin);
  ASSERT_TRUE(jobs.ok());
  ASSERT_EQ(jobs->size(), 1u);
  const journal::Job& job = jobs->front();
  EXPECT_EQ(job.ID, id);
  // The upload reads the bridge's own copy in the spool, named after the job id, and not the file
  // the plug-in exported. The name to show is kept separately in Filename.
  EXPECT_EQ(job.Candidate.Path, dataDir + "/lightroom-spool/" + id + ".jpg");
  EXPECT_EQ(job.Candidate.Filename, "a.jpg");
  EXPECT_EQ(job.Destination.GalleryID, "gal-1");
  EXPECT_EQ(job.Destination.Name, "Weddings");
  EXPECT_TRUE(job.ReceiptPending);

  // Paused shows as such until resumed; finished shows the photo.
  ASSERT_FALSE(store->UploadControl(base::Context::Background(), id, journal::ControlPause));
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").body["jobs"][0]["state"], "paused");
  ASSERT_FALSE(store->UploadControl(base::Context::Background(), id, journal::ControlNone));
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").body["jobs"][0]["state"], "queued");
  FinishJob(id, journal::StateComplete, "photo-9");
  Reply view = client->Get("/v1/lightroom/runs/run-1");
  EXPECT_EQ(view.body["jobs"][0]["state"], "complete");
  EXPECT_EQ(view.body["jobs"][0]["photoId"], "photo-9");
  // Finishing does not settle the receipt; it stays pending until it is acknowledged.
  EXPECT_EQ(view.body["pendingReceipts"], 1);
}

TEST_F(RunRoutesTest, AcceptNeedsAnActiveRun) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  const std::string id = reserve("run-1", "1");
  ASSERT_EQ(client->Post("/v1/lightroom/runs/run-1/cancel", nlohmann::json::object()).status, 200);
  Reply reply = accept(id, "a.jpg");
  // A reserved job in a cancelled run answers as if it did not exist, whereas reserving into such
  // a run answers 409.
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.Error(), kNotFound);
}

TEST_F(RunRoutesTest, ReceiptsAreAcknowledgedOnlyForFinishedUploads) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  const std::string id = reserve("run-1", "1");
  ASSERT_EQ(accept(id, "a.jpg").status, 200);

  // The upload is only queued here. Acknowledging too early gets the same answer as an unknown job
  // and, as the later ack shows, does no harm.
  Reply early = job(id, "ack", "run-1");
  EXPECT_EQ(early.status, 404);
  EXPECT_EQ(early.Error(), kNotFound);

  FinishJob(id, journal::StateComplete, "photo-1");
  // The job exists and is finished, but the run id in the body must be the job's own.
  EXPECT_EQ(job(id, "ack", "other-run").status, 404);
  Reply acked = job(id, "ack", "run-1");
  ASSERT_EQ(acked.status, 200) << acked.text;
  EXPECT_EQ(acked.body["state"], "complete");
  EXPECT_EQ(acked.body["receiptPending"], false);
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").body["pendingReceipts"], 0);
  EXPECT_FALSE(Job(id).ReceiptPending);
}

TEST_F(RunRoutesTest, ReleaseAndCancelReservation) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  const std::string kept = reserve("run-1", "1");
  const std::string dropped = reserve("run-1", "2");
  ASSERT_EQ(accept(kept, "a.jpg").status, 200);

  Reply cancelled = job(dropped, "cancel", "run-1");
  ASSERT_EQ(cancelled.status, 200) << cancelled.text;
  EXPECT_EQ(cancelled.body["state"], "cancelled");
  EXPECT_EQ(job(dropped, "cancel", "run-1").status, 200);  // repeated: nothing changes

  Reply released = job(kept, "release", "run-1");
  ASSERT_EQ(released.status, 200) << released.text;
  EXPECT_EQ(released.body["state"], "queued");  // the upload goes on
  // Both jobs had a receipt pending. Cancelling settled one and releasing the other, although the
  // released upload has not finished.
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").body["pendingReceipts"], 0);
}

TEST_F(RunRoutesTest, RetryGoesToTheEngineOnlyForTheRunsOwnJobs) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  const std::string id = reserve("run-1", "1");
  ASSERT_EQ(accept(id, "a.jpg").status, 200);
  EXPECT_EQ(job(id, "retry", "other").status, 404);
  EXPECT_EQ(job(id, "retry", "run-1").status, 200);
  // One entry after two requests: the retry sent under the wrong run never reached the engine.
  EXPECT_EQ(window.Retried(), std::vector<std::string>{id});

  bridge->Close(base::Context::Background());
  bridge.reset();
  // A bridge starts without RetryJob and refuses the action when asked, while a missing CancelJob
  // already fails the start. The job itself survives the restart in the store.
  options.RetryJob = nullptr;
  Start();
  Reply refused = Client().Post("/v1/lightroom/jobs/" + id + "/retry", {{"runId", "run-1"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.Error(), "Retry this photo in the uploader.");
}

TEST_F(RunRoutesTest, CancellingARunStopsItsUnfinishedUploads) {
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  const std::string uploading = reserve("run-1", "1");
  const std::string waiting = reserve("run-1", "2");
  ASSERT_EQ(accept(uploading, "a.jpg").status, 200);

  // Cancelling a run takes an empty object and nothing else. The single entry in Cancelled()
  // further down shows that this refused request reached no upload.
  Reply refused = client->Post("/v1/lightroom/runs/run-1/cancel", {{"x", 1}});
  EXPECT_EQ(refused.status, 400);

  window.SetCancelError(base::Error::New("engine stopped"));
  Reply failed = client->Post("/v1/lightroom/runs/run-1/cancel", nlohmann::json::object());
  EXPECT_EQ(failed.status, 503);
  // Only the accepted upload is passed to the engine; the job that was merely reserved is
  // cancelled in the journal alone.
  EXPECT_EQ(window.Cancelled(), std::vector<std::string>{uploading});
  // The journal change stands: the run is cancelled and its upload carries the control.
  EXPECT_EQ(Job(uploading).Control, journal::ControlCancel);
  Reply view = client->Get("/v1/lightroom/runs/run-1");
  EXPECT_EQ(view.body["state"], "cancelled");
  EXPECT_EQ(view.body["pendingReceipts"], 0);
  for (const auto& j : view.body["jobs"]) {
    // Found by id, so the test does not depend on the order of the jobs in the view.
    if (j["jobId"] == waiting) {
      EXPECT_EQ(j["state"], "cancelled");
    }
  }
}

}  // namespace
}  // namespace brenvale::lightroom::testing
