// The development service under bad input and injected faults, and its state file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/sha256.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "support/jpeg.h"
#include "support/temp_dir.h"

namespace brenvale::e2e {
namespace {

using brenvale::testing::MakeJpeg;

using nlohmann::json;

// Sends the development service malformed requests, makes it fail on demand and restarts it from
// its state file. Faults are set through /dev/faults and apply to requests under a path; a counted
// fault is used up by the requests it hits, so the order of calls after SetFaults decides which
// one fails. The state test runs two processes in turn on one file, and the first must have
// stopped before the second starts. Refused or failed requests are followed by good ones to show
// that the service recovers.
TEST(DevServiceRobustness, MalformedRequestsGetTheStatusARealServiceSends) {
  DevServiceProcess svc({"--auto-approve"});
  ServiceHttp http(svc.origin());
  const std::string token = http.PairAutoApproved();
  const std::string photo = MakeJpeg(20'000);
  // A valid body; the altered creates below differ from it in one member, so the status can be
  // traced to that member.
  json good{{"requestId", "job-ok"},
            {"sourceId", "job-ok"},
            {"galleryId", "gal-0001"},
            {"sceneId", nullptr},
            {"filename", "a.jpg"},
            {"bytes", photo.size()},
            {"sha256", base::Sha256Hex(photo).value()}};
  Answer created = http.Post(kUploads, good, token);
  ASSERT_EQ(created.status, 201);
  const std::string id = created.body["uploadId"];
  // Apart from the case that changes the request id itself, these bodies reuse the id of the
  // upload just created. Their 400 or 404 therefore also shows that the fields are checked before
  // a reused id is answered with 409.
  auto with = [&](const char* key, json value) {
    json b = good;
    if (value.is_discarded()) {
      b.erase(key);
    } else {
      b[key] = value;
    }
    return b.dump();
  };
  // A discarded value marks a member to be left out. Null cannot serve as the mark, because a null
  // sceneId is valid while a missing one is not.
  const json absent = json(json::value_t::discarded);

  // The other account's upload is invisible to this token.
  DevServiceProcess other_svc({"--auto-approve"});
  // The photo's 20,000 bytes fit into one part, so part 2 lies beyond the file.
  // 18446744073709551615 is the largest unsigned 64-bit number and would turn into -1 if it were
  // read as signed. A gallery of another account gives the same 404 as one that does not exist, so
  // the answer does not tell them apart.
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int status;
  } cases[] = {
      {"not JSON", kUploads, "{", 400},
      {"array body", kUploads, "[1]", 400},
      {"empty body", kUploads, "", 400},
      {"missing sha256", kUploads, with("sha256", absent), 400},
      {"upper-case sha256", kUploads,
       with("sha256", base::Sha256Hex(photo).value().substr(0, 63) + "A"), 400},
      {"bytes as text", kUploads, with("bytes", "20000"), 400},
      {"zero bytes", kUploads, with("bytes", 0), 400},
      {"too many bytes", kUploads, with("bytes", 100'000'001), 400},
      {"bytes beyond 64 bits", kUploads, with("bytes", 18446744073709551615ull), 400},
      {"scene missing", kUploads, with("sceneId", absent), 400},
      {"scene as number", kUploads, with("sceneId", 3), 400},
      {"filename with slash", kUploads, with("filename", "../a.jpg"), 400},
      {"request id with space", kUploads, with("requestId", "a b"), 400},
      {"unknown gallery", kUploads, with("galleryId", "gal-9999"), 404},
      {"other account's gallery", kUploads, with("galleryId", "nl-01"), 404},
      {"unknown scene", kUploads, with("sceneId", "sec-0001-9"), 404},
      {"unknown upload", kUploads + "/up_nope/complete", "{}", 404},
      {"part number as text", kUploads + "/" + id + "/parts", R"({"partNumber":"1"})", 400},
      {"part number zero", kUploads + "/" + id + "/parts", R"({"partNumber":0})", 400},
      {"part beyond the file", kUploads + "/" + id + "/parts", R"({"partNumber":2})", 400},
      {"renew without request id", kUploads + "/" + id + "/renew", "{}", 400},
      {"pairing start without challenge", "/api/gallery-uploader/pairing/start",
       R"({"deviceName":"x","requestId":")" + Hex64('a') + "\"}", 400},
      {"pairing start with upper-case id", "/api/gallery-uploader/pairing/start",
       R"({"deviceName":"x","requestId":")" + Hex64('A') + R"(","challenge":")" + Hex64('b') +
           "\"}",
       400},
      {"unknown route", "/api/gallery-uploader/nothing", "{}", 404},
  };
  for (const auto& c : cases) {
    // PostRaw sends the text as it stands, which lets a case send a body that is not JSON.
    Answer a = http.PostRaw(c.path, c.body, "application/json", token);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.raw;
    // A refusal has to be a JSON object with a code, even for a route that does not exist.
    EXPECT_TRUE(a.body.is_object() && a.body.contains("code")) << c.name << ": " << a.raw;
  }

  // 70,000 bytes already exceed what a create may carry; 8'388'609 is one byte more than a full
  // part. Both sizes must give the same status.
  EXPECT_EQ(http.PostRaw(kUploads, std::string(70'000, ' '), "application/json", token).status,
            413);
  EXPECT_EQ(http.PostRaw(kUploads, std::string(8'388'609, ' '), "application/json", token).status,
            413);
  EXPECT_EQ(http.PostRaw("/dev/faults", "{\"errors\":1}", "text/plain").status, 415)
      << "a cross-site form cannot switch faults";
  // A rate of 1 is valid and is used in a later test, so 2 is refused for being out of range.
  EXPECT_EQ(http.Post("/dev/faults", {{"errorRate", 2}}).status, 400);
  // The session route answers GET; a POST to it counts as an unknown route, with 404 and not 405.
  EXPECT_EQ(http.PostRaw("/api/gallery-uploader/session", "", "application/json", token).status,
            404);
  EXPECT_EQ(http.PostRaw(kUploads, good.dump(), "application/json", token,
                         {{"Host", "attacker.example:80"}})
                .status,
            400)
      << "foreign host names are refused (DNS rebinding)";

  ServiceHttp other(other_svc.origin());
  EXPECT_EQ(other.Get(kUploads + "/" + id, other.PairAutoApproved()).status, 404);
  EXPECT_EQ(http.Get(kUploads + "/" + id, token).status, 200) << "still serving";
}

TEST(DevServiceFaults, CountedFaultsHitTheNextRequestsThenStop) {
  DevServiceProcess svc({"--auto-approve"});
  ServiceHttp http(svc.origin());
  const std::string token = http.PairAutoApproved();
  const std::string session = "/api/gallery-uploader/session";

  // The count is spent one request at a time: 2, 1, 0, and the third request gets through.
  http.SetFaults({{"errors", 2}, {"errorStatus", 502}});
  EXPECT_EQ(http.Get(session, token).status, 502);
  EXPECT_EQ(http.Get(session, token).status, 502);
  EXPECT_EQ(http.Get(session, token).status, 200);
  EXPECT_EQ(http.Get("/dev/stats").status, 200) << "admin routes are outside the fault path";

  http.SetFaults({{"unauthorized", 1}});
  EXPECT_EQ(http.Get(session, token).status, 401);
  EXPECT_EQ(http.Get(session, token).status, 200) << "the token itself is still good";

  http.SetFaults({{"drops", 1}});
  EXPECT_FALSE(http.Get(session, token).arrived) << "connection dropped mid-answer";
  EXPECT_EQ(http.Get(session, token).status, 200);

  // Limiting the fault to /storage/ lets the create and sign calls inside UploadWhole pass, so
  // that the PUT is the one hit. No errorStatus is given here and the answer is 503, so the
  // earlier 502 is no longer in force.
  http.SetFaults({{"path", "/storage/"}, {"errors", 1}});
  const std::string photo = MakeJpeg(30'000);
  Answer failed = http.UploadWhole(token, "job-fault", photo);
  EXPECT_EQ(failed.status, 503) << "the part PUT failed";
  // The failed PUT's answer is what UploadWhole returned, so the upload's id is taken from the
  // admin list instead.
  Answer view = http.Get(
      kUploads + "/" + http.Get("/dev/uploads").body["uploads"][0]["uploadId"].get<std::string>(),
      token);
  EXPECT_EQ(view.body["parts"], json::array()) << "a failed PUT stores nothing";

  json stats = http.Stats();
  // Two errors, one unauthorized and one drop make four; the session requests that got through are
  // not counted.
  EXPECT_EQ(stats["counters"]["faults.session"], 4);
  EXPECT_EQ(stats["counters"]["faults.storage.put"], 1);
  EXPECT_EQ(http.Get("/dev/faults").body["errors"], 0) << "used up";
}

// A dropped connection either stops the request before it takes effect, or cuts the
// answer of a request that was carried out: the client cannot tell which.
TEST(DevServiceFaults, DropsCutBeforeOrAfterTheRequestTookEffect) {
  const std::string photo = MakeJpeg(30'000);
  struct Case {
    const char* when;
    // Parts the service must hold after the drop: none when the cut came before the PUT took
    // effect, one when only the answer was lost.
    size_t stored;
  };
  for (const Case& c : {Case{"before", 0}, Case{"after", 1}}) {
    SCOPED_TRACE(c.when);
    // A new service for each case keeps the upload list at one entry, which the lookup by index 0
    // below relies on.
    DevServiceProcess svc({"--auto-approve", "--drop-when", c.when});
    ServiceHttp http(svc.origin());
    const std::string token = http.PairAutoApproved();
    EXPECT_EQ(http.Post("/dev/faults", {{"dropWhen", "sometimes"}}).status, 400);
    http.SetFaults({{"path", "/storage/"}, {"drops", 1}, {"dropWhen", c.when}});
    EXPECT_EQ(http.Get("/dev/faults").body["dropWhen"], c.when);
    Answer put = http.UploadWhole(token, "job-1", photo);
    EXPECT_FALSE(put.arrived) << "the part PUT lost its connection";
    json uploads = http.Get("/dev/uploads").body["uploads"];
    ASSERT_EQ(uploads.size(), 1u);
    // The upload's own status is what tells the two cases apart, since the client saw the same
    // lost connection in both.
    Answer view = http.Get(kUploads + "/" + uploads[0]["uploadId"].get<std::string>(), token);
    EXPECT_EQ(view.body["parts"].size(), c.stored);
  }
}

TEST(DevServiceFaults, SlowDownAndFaultFlagsAtStart) {
  DevServiceProcess svc({"--error-rate", "1", "--error-status", "500"});
  ServiceHttp http(svc.origin());
  // The empty body would be refused with 400 by itself, so the 500 shows that the fault strikes
  // before the body is checked.
  EXPECT_EQ(http.Post("/api/gallery-uploader/pairing/start", json::object()).status, 500);
  EXPECT_EQ(http.Get("/").status, 200) << "pages are outside the default fault path";
  // The path "/" takes in the pages as well. The status is now 503, so the 500 from the command
  // line no longer applies.
  http.SetFaults({{"path", "/"}, {"errorRate", 1}});
  EXPECT_EQ(http.Get("/").status, 503);
  EXPECT_EQ(http.Get("/dev/faults").status, 200) << "faults can always be switched off again";

  // This call names no errorRate, and the start below succeeds, so the rate of 1 set before has
  // gone.
  http.SetFaults({{"slowDown", 1}});
  const std::string verifier = Hex64('2');
  ASSERT_EQ(http.Post("/api/gallery-uploader/pairing/start",
                      {{"deviceName", "d"},
                       {"requestId", Hex64('1')},
                       {"challenge", base::Sha256Hex(verifier).value()}})
                .status,
            200);
  auto poll = [&] {
    return http
        .Post("/api/gallery-uploader/pairing/poll",
              {{"requestId", Hex64('1')}, {"verifier", verifier}})
        .body["status"];
  };
  // No earlier poll exists for this request, so the answer comes from the fault and not from the
  // interval.
  EXPECT_EQ(poll(), "slow_down");
  http.AdvanceClock(2'000);
  EXPECT_EQ(poll(), "pending");
}

TEST(DevServiceState, StateFileKeepsSessionsUploadsAndBytesAcrossRestarts) {
  brenvale::testing::TempDir dir;
  const std::string state = dir / "service.json";
  // 9,000,000 bytes are one full part of 8,388,608 and a second of 611,392, so an upload can be
  // left half done.
  const std::string photo = MakeJpeg(9'000'000, 11);
  std::string token, upload_id, handoff;
  {
    // The first service lives in this block and is stopped at its end, so what the second one
    // knows comes from the state file.
    DevServiceProcess svc({"--auto-approve", "--state", state});
    ServiceHttp http(svc.origin());
    token = http.PairAutoApproved();
    Answer done = http.UploadWhole(token, "job-keep", photo);
    ASSERT_EQ(done.body["status"], "complete");
    upload_id = done.body["uploadId"];
    handoff = http.MintHandoff("gal-0004");
    // An open upload with one part held.
    Answer open = http.Post(kUploads,
                            {{"requestId", "job-open"},
                             {"sourceId", "job-open"},
                             {"galleryId", "gal-0001"},
                             {"sceneId", nullptr},
                             {"filename", "b.jpg"},
                             {"bytes", photo.size()},
                             {"sha256", base::Sha256Hex(photo).value()}},
                            token);
    Answer sign = http.Post(kUploads + "/" + open.body["uploadId"].get<std::string>() + "/parts",
                            {{"partNumber", 1}}, token);
    ASSERT_EQ(http.PutSigned(sign.body, std::string_view(photo).substr(0, 8'388'608)).status, 200);
    EXPECT_EQ(svc.Stop(), 0);
  }
  struct stat st {};
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The prefix is left out of the search, so the token would be found even if it had been stored
  // without it.
  EXPECT_EQ(brenvale::testing::ReadFile(state).find(token.substr(4)), std::string::npos)
      << "tokens are kept only as digests";

  // Started without --auto-approve: the token from before the restart has to be enough.
  DevServiceProcess svc({"--state", state});
  ServiceHttp http(svc.origin());
  EXPECT_EQ(http.Get("/api/gallery-uploader/session", token).status, 200);
  Answer view = http.Get(kUploads + "/" + upload_id, token);
  EXPECT_EQ(view.body["status"], "complete");
  // EXPECT_TRUE keeps a failure from printing nine million bytes, as EXPECT_EQ would.
  EXPECT_TRUE(http.Get("/dev/uploads/" + upload_id + "/bytes").raw == photo);
  EXPECT_EQ(http.Post("/api/gallery-uploader/destination", {{"handoff", handoff}}, token).status,
            200);

  // The same create as before the restart. Its request id leads back to the open upload instead of
  // making a new one, which is how a client resumes.
  Answer open = http.Post(kUploads,
                          {{"requestId", "job-open"},
                           {"sourceId", "job-open"},
                           {"galleryId", "gal-0001"},
                           {"sceneId", nullptr},
                           {"filename", "b.jpg"},
                           {"bytes", photo.size()},
                           {"sha256", base::Sha256Hex(photo).value()}},
                          token);
  EXPECT_EQ(open.body["parts"].size(), 1u) << "the held part survived";
  const std::string id = open.body["uploadId"];
  Answer sign = http.Post(kUploads + "/" + id + "/parts", {{"partNumber", 2}}, token);
  // The remaining 611,392 bytes. The completion after this joins a part stored by the first
  // process with one stored by the second.
  ASSERT_EQ(http.PutSigned(sign.body, std::string_view(photo).substr(8'388'608)).status, 200);
  Answer done = http.Post(kUploads + "/" + id + "/complete", json::object(), token);
  EXPECT_EQ(done.body["status"], "complete") << done.raw;
}

}  // namespace
}  // namespace brenvale::e2e
