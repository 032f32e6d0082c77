// Uploads against the development service: create, sign, PUT to its object storage,
// status, complete with its checks, cancel, renew and publication facts.
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "support/jpeg.h"

namespace brenvale::e2e {
namespace {

using brenvale::testing::MakeJpeg;

using nlohmann::json;

// Takes uploads through their whole life: create with length and hash, sign each part, PUT its
// bytes to storage, complete, and read the result back. The fixture starts one auto-approving
// service and pairs once, and its helpers send the token with each call. A file is cut into parts
// of 8,388,608 bytes and the last holds the rest. Storage checks a PUT against its signed URL,
// headers and length, while the hash and the JPEG data are checked at completion. The source id
// equals the request id in these bodies, so different request ids also mean different sources.
json CreateBody(const std::string& request_id, const std::string& bytes,
                const json& scene = nullptr) {
  return {{"requestId", request_id},
          {"sourceId", request_id},
          {"galleryId", "gal-0002"},
          {"sceneId", scene},
          {"filename", "IMG_0042.jpg"},
          {"bytes", bytes.size()},
          {"sha256", base::Sha256Hex(bytes).value()}};
}

// GoogleTest builds a new fixture object for each test, so each has its own service without
// uploads, and simple request ids such as job-1 cannot clash between tests.
class DevServiceUploads : public ::testing::Test {
 protected:
  // Part numbers start at 1. This only asks for the signed URL, headers and length; the bytes go
  // out with a separate PUT. Refusals are returned as they are, so tests can check them.
  Answer Sign(const std::string& id, int n) {
    return http_.Post(kUploads + "/" + id + "/parts", {{"partNumber", n}}, token_);
  }
  // Complete and cancel are sent with an empty object, while renew needs a requestId in its body.
  Answer Action(const std::string& id, const std::string& action,
                const json& body = json::object()) {
    return http_.Post(kUploads + "/" + id + "/" + action, body, token_);
  }

  // The order of these three members matters, because they are initialised as declared: the
  // service must be up before its origin is read, and the client must exist before it can pair.
  DevServiceProcess svc_{{"--auto-approve"}};
  ServiceHttp http_{svc_.origin()};
  std::string token_ = http_.PairAutoApproved();
};

TEST_F(DevServiceUploads, TwentyMillionBytesInThreePartsArriveIntact) {
  const std::string photo = MakeJpeg(20'000'000);
  Answer created =
      http_.Post(kUploads, CreateBody(Hex64('a').substr(0, 32), photo, "sec-0002-1"), token_);
  ASSERT_EQ(created.status, 201) << created.raw;
  const std::string id = created.body["uploadId"];
  EXPECT_EQ(created.body, (json{{"uploadId", id},
                                {"status", "uploading"},
                                {"partSize", 8388608},
                                {"parts", json::array()},
                                {"photoId", nullptr}}));

  Answer again =
      http_.Post(kUploads, CreateBody(Hex64('a').substr(0, 32), photo, "sec-0002-1"), token_);
  EXPECT_EQ(again.status, 200) << "a repeated create is answered with the same upload";
  EXPECT_EQ(again.body["uploadId"], id);

  // 20,000,000 - 2 * 8'388'608 = 3'222'784 for the last part. In the loop, part 3 starts at offset
  // 2 * 8'388'608 = 16,777,216.
  const int64_t lengths[] = {8'388'608, 8'388'608, 3'222'784};
  for (int n = 1; n <= 3; ++n) {
    Answer sign = Sign(id, n);
    ASSERT_EQ(sign.status, 200) << sign.raw;
    EXPECT_EQ(sign.body["partNumber"], n);
    EXPECT_EQ(sign.body["bytes"], lengths[n - 1]);
    EXPECT_EQ(sign.body["url"].get<std::string>().rfind(svc_.origin() + "/storage/", 0), 0u);
    EXPECT_TRUE(sign.body["headers"].contains("X-Storage-Grant"));
    Answer put = http_.PutSigned(
        sign.body, std::string_view(photo).substr((n - 1) * 8'388'608, lengths[n - 1]));
    ASSERT_EQ(put.status, 200) << put.raw;
  }
  Answer status = http_.Get(kUploads + "/" + id, token_);
  // Holding all three parts does not finish an upload; it stays in uploading until complete is
  // called.
  EXPECT_EQ(status.body["status"], "uploading");
  EXPECT_EQ(status.body["parts"], (json{{{"partNumber", 1}, {"bytes", 8388608}},
                                        {{"partNumber", 2}, {"bytes", 8388608}},
                                        {{"partNumber", 3}, {"bytes", 3222784}}}));

  Answer done = Action(id, "complete");
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["status"], "complete");
  EXPECT_FALSE(done.body["photoId"].get<std::string>().empty());
  EXPECT_FALSE(done.body["versionId"].get<std::string>().empty());
  EXPECT_EQ(done.body["publicationCurrent"], true);
  // The whole body is compared, so a repeated complete must give the same photo and version ids
  // and not a second version.
  EXPECT_EQ(Action(id, "complete").body, done.body) << "completing again changes nothing";

  Answer stored = http_.Get("/dev/uploads/" + id + "/bytes");
  EXPECT_TRUE(stored.raw == photo) << "stored " << stored.raw.size() << " bytes";
  Answer image = http_.Get("/photos/" + id + ".jpg");
  EXPECT_EQ(image.header_content_type, "image/jpeg");
  EXPECT_TRUE(image.raw == photo);
  EXPECT_NE(http_.Get("/galleries/gal-0002").raw.find("/photos/" + id + ".jpg"), std::string::npos)
      << "the gallery page shows the received photo";

  json stats = http_.Stats();
  // Each part was sent once. The repeated create is counted apart as a replay, and the repeated
  // complete leaves the completed count at 1.
  EXPECT_EQ(stats["partsReceived"][id], 3);
  EXPECT_EQ(stats["uploadPartPuts"][id], (json{{"1", 1}, {"2", 1}, {"3", 1}}));
  EXPECT_EQ(stats["counters"]["uploads.completed"], 1);
  EXPECT_EQ(stats["counters"]["uploads.created"], 1);
  EXPECT_EQ(stats["counters"]["uploads.create_replayed"], 1);
}

TEST_F(DevServiceUploads, ImageDataAcrossAPartBoundaryIsDecodedWhole) {
  // The encoded image at the end of this photo starts in part 1 and ends in part 2.
  const std::string photo = MakeJpeg(8'388'608 + 300, 11);
  Answer whole = http_.UploadWhole(token_, "req-across", photo);
  EXPECT_EQ(whole.status, 200) << whole.raw;
  // The second part is 300 bytes long. Cutting off 100 leaves 200, so the first part is still full
  // and the damage lies wholly in the second.
  Answer cut = http_.UploadWhole(token_, "req-across-cut", photo.substr(0, photo.size() - 100));
  EXPECT_EQ(cut.status, 422);
  EXPECT_EQ(cut.body["code"], "invalid_jpeg") << "cut short in its second part";
}

TEST_F(DevServiceUploads, StorageRefusesPutsThatDoNotMatchTheirSignature) {
  const std::string photo = MakeJpeg(9'000'000, 7);
  Answer created = http_.Post(kUploads, CreateBody("req-storage", photo), token_);
  const std::string id = created.body["uploadId"];
  Answer sign = Sign(id, 1);
  ASSERT_EQ(sign.status, 200);
  const std::string url = sign.body["url"];
  const std::string part = photo.substr(0, 8'388'608);
  httplib::Headers signed_headers;
  for (const auto& [k, v] : sign.body["headers"].items()) signed_headers.emplace(k, v);

  httplib::Headers no_grant{{"Content-Type", "application/octet-stream"}};
  // Headers can hold several values under one name, so the old type must be erased first; emplace
  // alone would send both.
  httplib::Headers other_type = signed_headers;
  other_type.erase("Content-Type");
  other_type.emplace("Content-Type", "image/jpeg");
  std::string tampered = url;
  // The last character is swapped for a different one in either case, so the signature is sure to
  // change.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  // A wrong length gives 400 because its signature still matches, while a mismatch with the
  // signature gives 403. The two part number cases keep the signed query and change only the path.
  // 99999999999 does not fit into 32 bits and must be refused, not wrapped to some other part.
  struct Case {
    const char* name;
    std::string url;
    httplib::Headers headers;
    std::string body;
    int status;
  } cases[] = {
      {"signed header missing", url, no_grant, part, 403},
      {"other content type", url, other_type, part, 403},
      {"tampered signature", tampered, signed_headers, part, 403},
      {"wrong length", url, signed_headers, part.substr(1), 400},
      {"other part number",
       svc_.origin() + "/storage/uploads/" + id + "/2" + url.substr(url.find('?')), signed_headers,
       part, 403},
      {"part number beyond any int",
       svc_.origin() + "/storage/uploads/" + id + "/99999999999" + url.substr(url.find('?')),
       signed_headers, part, 403},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_.Put(c.url, c.headers, c.body).status, c.status) << c.name;
  EXPECT_EQ(http_.Get(kUploads + "/" + id, token_).body["parts"], json::array())
      << "nothing refused was kept";

  // 15 * 60'000 = 900,000 ms, the lifetime of a signed URL. The upload itself is still open, so
  // signing the same part again gives a URL that works.
  http_.AdvanceClock(15 * 60'000);
  EXPECT_EQ(http_.Put(url, signed_headers, part).status, 403) << "expired URL";
  Answer fresh = Sign(id, 1);
  EXPECT_EQ(http_.PutSigned(fresh.body, part).status, 200);
  EXPECT_EQ(http_.Get(kUploads + "/" + id, token_).body["parts"].size(), 1u);
}

TEST_F(DevServiceUploads, CompletionChecksPartsHashAndJpeg) {
  const std::string photo = MakeJpeg(300'000, 3);
  Answer missing = http_.Post(kUploads, CreateBody("req-missing", photo), token_);
  EXPECT_EQ(Action(missing.body["uploadId"], "complete").status, 409) << "no parts yet";

  std::string not_jpeg(5'000, 'x');
  // The code is invalid_jpeg and not checksum_mismatch: the bytes arrived as announced, but they
  // are not an image.
  Answer bad = http_.UploadWhole(token_, "req-notjpeg", not_jpeg);
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.body["code"], "invalid_jpeg");
  std::string truncated = photo.substr(0, photo.size() - 200);
  Answer cut = http_.UploadWhole(token_, "req-cut", truncated);
  EXPECT_EQ(cut.body["code"], "invalid_jpeg") << "a JPEG cut short is not a JPEG";

  // Several uploads exist by now, so the refused one is looked up by its request id.
  auto uploads = http_.Get("/dev/uploads").body["uploads"];
  std::string bad_id;
  for (const auto& u : uploads)
    if (u["requestId"] == "req-notjpeg") bad_id = u["uploadId"];
  Answer after = http_.Get(kUploads + "/" + bad_id, token_);
  EXPECT_EQ(after.body["status"], "failed");
  EXPECT_EQ(after.body["errorCode"], "invalid_jpeg");
  Answer renew = Action(bad_id, "renew", {{"requestId", Hex64('4').substr(0, 32)}});
  EXPECT_EQ(renew.status, 422);
  EXPECT_EQ(renew.body["code"], "invalid_jpeg") << "the same bytes stay refused";

  // Announce one hash, send other bytes of the same length.
  json body = CreateBody("req-hash", photo);
  // The second argument changes the picture but not its length. Length and JPEG data are both
  // good, which leaves the hash as the only reason to refuse.
  body["sha256"] = base::Sha256Hex(MakeJpeg(300'000, 4)).value();
  Answer created = http_.Post(kUploads, body, token_);
  const std::string id = created.body["uploadId"];
  // Storage accepts the part, as it does not compare the bytes with the announced hash; the
  // mismatch comes out at completion.
  ASSERT_EQ(http_.PutSigned(Sign(id, 1).body, photo).status, 200);
  Answer mismatch = Action(id, "complete");
  EXPECT_EQ(mismatch.status, 422);
  EXPECT_EQ(mismatch.body["code"], "checksum_mismatch");
  EXPECT_EQ(http_.Get(kUploads + "/" + id, token_).body["status"], "failed");
}

TEST_F(DevServiceUploads, CancelRenewAndRepeatedCreates) {
  const std::string photo = MakeJpeg(100'000, 5);
  Answer created = http_.Post(kUploads, CreateBody("job-1", photo), token_);
  const std::string id = created.body["uploadId"];

  // A create with the same id and the same body finds the existing upload. One changed member
  // makes it a conflict.
  json other = CreateBody("job-1", photo);
  other["filename"] = "other.jpg";
  EXPECT_EQ(http_.Post(kUploads, other, token_).status, 409) << "one request id, one upload";

  Answer cancelled = Action(id, "cancel");
  EXPECT_EQ(cancelled.body["status"], "cancelled");
  EXPECT_EQ(Sign(id, 1).status, 409);

  // The retry's own request id is what makes a renewal repeatable: the same id sent twice must
  // lead to one new upload, not two.
  const std::string retry = Hex64('5').substr(0, 32);
  Answer renewed = Action(id, "renew", {{"requestId", retry}});
  ASSERT_EQ(renewed.status, 200) << renewed.raw;
  const std::string fresh = renewed.body["uploadId"];
  EXPECT_NE(fresh, id);
  EXPECT_EQ(renewed.body["status"], "uploading");
  EXPECT_EQ(renewed.body["parts"], json::array());
  EXPECT_EQ(Action(id, "renew", {{"requestId", retry}}).body["uploadId"], fresh)
      << "a renewal sent again answers with what it made";
  EXPECT_EQ(http_.Post(kUploads, CreateBody("job-1", photo), token_).body["uploadId"], fresh)
      << "the job's create now finds the fresh upload";

  Answer done = http_.UploadWhole(token_, "job-2", photo);
  ASSERT_EQ(done.body["status"], "complete");
  // Cancelling a finished upload is answered with its unchanged state, so a cancel that comes too
  // late still learns the photo id.
  Answer cancel_done = Action(done.body["uploadId"], "cancel");
  EXPECT_EQ(cancel_done.body["status"], "complete") << "a finished upload is not cancelled";
  EXPECT_EQ(cancel_done.body["photoId"], done.body["photoId"]);
}

TEST_F(DevServiceUploads, DisconnectEndsOpenUploadsOfThatSession) {
  const std::string photo = MakeJpeg(100'000, 6);
  Answer created = http_.Post(kUploads, CreateBody("job-open", photo), token_);
  ASSERT_EQ(
      http_.PostRaw("/api/gallery-uploader/disconnect", "{}", "application/json", token_).status,
      200);
  // The new token can see the upload, but the upload was tied to the ended session and does not
  // pass to the new one.
  const std::string second = http_.PairAutoApproved();
  Answer view = http_.Get(kUploads + "/" + created.body["uploadId"].get<std::string>(), second);
  EXPECT_EQ(view.body["status"], "failed");
  EXPECT_EQ(view.body["errorCode"], "session_changed");
}

TEST_F(DevServiceUploads, ReuploadOfASourceSupersedesTheEarlierVersion) {
  // The last argument is the source id. Both uploads share it and the gallery, while their request
  // ids and bytes differ.
  Answer first = http_.UploadWhole(token_, "job-v1", MakeJpeg(50'000, 1), "gal-0005", "lr-photo-9");
  Answer second =
      http_.UploadWhole(token_, "job-v2", MakeJpeg(60'000, 2), "gal-0005", "lr-photo-9");
  ASSERT_EQ(second.body["status"], "complete");
  EXPECT_EQ(second.body["photoId"], first.body["photoId"]) << "same photo, new version";
  EXPECT_NE(second.body["versionId"], first.body["versionId"]);
  EXPECT_EQ(second.body["publicationCurrent"], true);
  // The earlier upload is read again because its state changed without a call to it: the second
  // completion took away its place as the current version.
  Answer old = http_.Get(kUploads + "/" + first.body["uploadId"].get<std::string>(), token_);
  EXPECT_EQ(old.body["publicationCurrent"], false);
  EXPECT_EQ(old.body["photoId"], first.body["photoId"]);

  // Bytes and source are those of the first upload and only the gallery differs, so a photo is
  // identified by gallery and source together, not by content.
  Answer elsewhere =
      http_.UploadWhole(token_, "job-v3", MakeJpeg(50'000, 1), "gal-0006", "lr-photo-9");
  EXPECT_NE(elsewhere.body["photoId"], first.body["photoId"]) << "another gallery, another photo";
}

TEST(DevServiceProcessing, CompletedUploadIsProcessingUntilItsTimePasses) {
  DevServiceProcess svc({"--auto-approve", "--processing", "30s"});
  ServiceHttp http(svc.origin());
  const std::string token = http.PairAutoApproved();
  Answer done = http.UploadWhole(token, "job-slow", MakeJpeg(40'000));
  // Completion is accepted, but the photo does not exist yet: its id is null and
  // publicationCurrent is absent, not false. A client must therefore test for the member before
  // reading it.
  EXPECT_EQ(done.body["status"], "processing");
  EXPECT_TRUE(done.body["photoId"].is_null());
  EXPECT_FALSE(done.body.contains("publicationCurrent"));
  // 30'000 ms is the whole --processing time. No second complete is sent; reading the status after
  // the time has passed is enough.
  http.AdvanceClock(30'000);
  Answer later = http.Get(kUploads + "/" + done.body["uploadId"].get<std::string>(), token);
  EXPECT_EQ(later.body["status"], "complete");
  EXPECT_FALSE(later.body["photoId"].get<std::string>().empty());
}

}  // namespace
}  // namespace brenvale::e2e
