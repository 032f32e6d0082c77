// Stored forms of the Lightroom records: identity keys byte for byte, payload keys and
// their order, reading bodies strictly or leniently, and run validity.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/files.h"
#include "base/sha256.h"
#include "journal/lightroom_json.h"
#include "journal/lightroom_records.h"

namespace brenvale::journal {
namespace {

// Pins the bytes that Lightroom records turn into, without opening a store: identity hashes, JSON
// payloads, and what reading them back accepts. The golden test decodes its fixture with unhex,
// two hex digits to a byte, and feeds the resulting strings to the encoder and the hash. Tests
// that need a run start from sampleRun, which has its required fields filled, and change single
// fields to see what a key, a payload or the validity check depends on. Expected texts are written
// out in full, so a changed key order fails just as a changed value does.
std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Digests computed by an independent JSON encoder (tests/journal/fixtures/identity_golden.py).
TEST(LightroomIdentity, MatchesIndependentlyComputedDigests) {
  // The build passes this file by its absolute path; the fixture lies beside it.
  std::ifstream file(base::DirName(__FILE__) + "/fixtures/identity_golden.json");
  // Stops here when the fixture cannot be opened; parsing the empty text would otherwise throw and
  // hide the reason.
  ASSERT_TRUE(file) << "fixture missing";
  std::stringstream text;
  text << file.rdbuf();
  auto cases = nlohmann::json::parse(text.str());
  // Guards against a truncated fixture: with an empty list the loop below would run no checks and
  // the test would still pass.
  ASSERT_GE(cases.size(), 10u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<std::string> parts;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& hex : c["parts_hex"]) {
      parts.push_back(unhex(hex.get<std::string>()));
      list.push_back(parts.back());
    }
    // Encoding and digest are compared separately, so a failure tells whether the JSON text
    // differs or only the hash taken from it.
    EXPECT_EQ(EncodeJSON(list), unhex(c["encoded_hex"].get<std::string>()));
    EXPECT_EQ(identity(parts).value(), c["sha256"].get<std::string>());
  }
}

LightroomRun sampleRun() {
  LightroomRun r;
  r.RunID = "run-1";
  r.CatalogID = "cat-1";
  r.CatalogPath = "/photos/main.lrcat";
  r.CatalogIdentity = "2049:77";
  r.ServiceLocalID = "svc-local";
  r.ServiceID = "svc";
  r.CollectionID = "col-1";
  r.GalleryID = "gal-1";
  r.SettingsFingerprint = "fp";
  r.RecoverySettingsFingerprint = "rfp";
  r.Account = "acct";
  r.Origin = "https://service.test";
  r.State = "active";
  return r;
}

TEST(LightroomIdentity, KeysNameThePhotoAndItsRendering) {
  LightroomRun run = sampleRun();
  LightroomExport e;
  e.PhotoID = "p1";
  e.PhotoUUID = "uuid-1";
  e.Revision = "rev-1";
  const std::string source = lightroomSourceKey(run, e).value();
  // The empty fourth element is the scene. It keeps its place when unset, so the values after it
  // cannot shift into another meaning. The run id and the local service id are not part of the
  // key.
  EXPECT_EQ(source, base::Sha256Hex("[\"acct\",\"https://service.test\",\"gal-1\",\"\",\"cat-1\","
                                    "\"svc\",\"col-1\",\"p1\",\"uuid-1\"]")
                        .value());
  // The revision key hashes the source key's hex text together with the revision and the settings
  // fingerprint, so whatever changes the source key changes this key too.
  EXPECT_EQ(lightroomRevisionKey(source, e, run).value(),
            base::Sha256Hex("[\"" + source + "\",\"rev-1\",\"fp\"]").value());

  // The revision and the export settings make another rendering of the same photo;
  // another scene makes another photo.
  LightroomExport next = e;
  next.Revision = "rev-2";
  EXPECT_EQ(lightroomSourceKey(run, next).value(), source);
  EXPECT_NE(lightroomRevisionKey(source, next, run).value(),
            lightroomRevisionKey(source, e, run).value());
  LightroomRun scene = run;
  scene.SceneID = "scene-1";
  EXPECT_NE(lightroomSourceKey(scene, e).value(), source);
}

TEST(LightroomJSON, PayloadsKeepKeyOrderAndLeaveOutEmptyOptionalKeys) {
  LightroomRun run = sampleRun();
  // An empty sceneId is still written, while empty gallery and scene names are left out. Account
  // and origin do not appear in the payload at all.
  EXPECT_EQ(EncodeLightroomRun(run),
            R"({"runId":"run-1","catalogId":"cat-1","catalogPath":"/photos/main.lrcat",)"
            R"("catalogIdentity":"2049:77","serviceLocalId":"svc-local","serviceId":"svc",)"
            R"("collectionId":"col-1","galleryId":"gal-1","sceneId":"","settingsFingerprint":"fp",)"
            R"("recoverySettingsFingerprint":"rfp","state":"active"})");
  run.GalleryName = "Weddings & <Events>";
  run.SceneName = "Day 1";
  EXPECT_EQ(EncodeLightroomRun(run),
            R"({"galleryName":"Weddings \u0026 \u003cEvents\u003e","sceneName":"Day 1",)"
            R"("runId":"run-1","catalogId":"cat-1","catalogPath":"/photos/main.lrcat",)"
            R"("catalogIdentity":"2049:77","serviceLocalId":"svc-local","serviceId":"svc",)"
            R"("collectionId":"col-1","galleryId":"gal-1","sceneId":"","settingsFingerprint":"fp",)"
            R"("recoverySettingsFingerprint":"rfp","state":"active"})");

  LightroomExport e;
  e.JobID = "0123456789abcdef0123456789abcdef";
  e.PhotoID = "p1";
  e.PhotoUUID = "uuid";
  e.Revision = "r1";
  e.SourceID = "cat-1:p1";
  e.Filename = "a.jpg";
  e.State = "reserved";
  // Budget, Acked and SourceKey get non-default values so that their absence below proves they are
  // never written, rather than merely skipped for being empty.
  e.Budget = 5;
  e.Acked = true;
  e.SourceKey = "never stored in the payload";
  const char* withoutRemote =
      R"({"jobId":"0123456789abcdef0123456789abcdef","photoId":"p1","photoUUID":"uuid",)"
      R"("revision":"r1","sourceId":"cat-1:p1","filename":"a.jpg","state":"reserved"})";
  EXPECT_EQ(EncodeLightroomExport(e), withoutRemote);
  e.RemotePhotoID = "ph-9";
  EXPECT_EQ(EncodeLightroomExport(e),
            R"({"jobId":"0123456789abcdef0123456789abcdef","remotePhotoId":"ph-9","photoId":"p1",)"
            R"("photoUUID":"uuid","revision":"r1","sourceId":"cat-1:p1","filename":"a.jpg",)"
            R"("state":"reserved"})");

  // The third value, "1:2", is the catalog identity and must not show up in the output. The empty
  // cursor and the zero limit are dropped as unset.
  LightroomRecoveryScope scope{"cat", "/c.lrcat", "1:2", "sl", "s", "col", "", 0};
  EXPECT_EQ(EncodeJSON(ToJSON(scope)),
            R"({"catalogId":"cat","catalogPath":"/c.lrcat","serviceLocalId":"sl",)"
            R"("serviceId":"s","collectionId":"col"})");
  scope.Cursor = "17";
  scope.Limit = 5;
  EXPECT_EQ(EncodeJSON(ToJSON(scope)),
            R"({"catalogId":"cat","catalogPath":"/c.lrcat","serviceLocalId":"sl",)"
            R"("serviceId":"s","collectionId":"col","cursor":"17","limit":5})");
}

TEST(LightroomJSON, PayloadsRoundTrip) {
  LightroomRun run = sampleRun();
  run.GalleryName = "G";
  auto back = DecodeLightroomRun(EncodeLightroomRun(run));
  ASSERT_TRUE(back.ok()) << back.error().Message();
  // The payload carries neither account nor origin, so a decoded run lacks both until the caller
  // fills them in; without these two lines the comparison would fail.
  back->Account = run.Account;
  back->Origin = run.Origin;
  EXPECT_EQ(*back, run);

  // Broken JSON, a wrong top-level type and a wrong field type each come back as an error result.
  EXPECT_FALSE(DecodeLightroomRun("{").ok());
  EXPECT_FALSE(DecodeLightroomExport("[]").ok());
  EXPECT_FALSE(DecodeLightroomExport(R"({"photoId":5})").ok());
}

TEST(LightroomJSON, ReadsKeysInAnyCaseAndRefusesUnknownOnesWhenStrict) {
  auto body = nlohmann::json::parse(R"({"PHOTOID":"p1","photoUuid":"u","revision":null})");
  LightroomExport e;
  // Preset to show that a null in the body leaves the field as it was instead of clearing it.
  e.Revision = "kept";
  ASSERT_FALSE(FromJSON(body, e, JSONKeys::Strict));
  EXPECT_EQ(e.PhotoID, "p1");
  EXPECT_EQ(e.PhotoUUID, "u");
  EXPECT_EQ(e.Revision, "kept");

  struct Case {
    const char* body;
    bool lenient_ok;
    bool strict_ok;
  };
  // Strict mode only adds the refusal of unknown keys; wrong types fail in both modes. The limit
  // 18446744073709551615 is 2^64-1, which would become -1 if squeezed into a signed 64-bit
  // integer.
  const Case cases[] = {
      {R"({"catalogId":"c","limit":100})", true, true},
      {R"({"catalogId":"c","catalogIdentity":"1:2"})", true, false},  // never read from JSON
      {R"({"extra":1})", true, false},
      {R"({"limit":1.5})", false, false},
      {R"({"limit":"5"})", false, false},
      {R"({"limit":18446744073709551615})", false, false},
      {R"({"cursor":7})", false, false},
      {R"(["catalogId"])", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto value = nlohmann::ordered_json::parse(c.body);
    LightroomRecoveryScope scope;
    // The strict read reuses the scope the lenient one filled. That is harmless because only
    // success or failure is compared.
    EXPECT_EQ(!FromJSON(value, scope, JSONKeys::Lenient), c.lenient_ok);
    EXPECT_EQ(!FromJSON(value, scope, JSONKeys::Strict), c.strict_ok);
  }
}

TEST(LightroomRecords, RunValidityNeedsEveryIdentifyingField) {
  EXPECT_TRUE(validateLightroomRun(sampleRun()));
  LightroomRun optional = sampleRun();
  optional.SceneID = optional.GalleryName = optional.SceneName = optional.State = "";
  EXPECT_TRUE(validateLightroomRun(optional));

  std::string LightroomRun::*required[] = {
      &LightroomRun::RunID,
      &LightroomRun::Account,
      &LightroomRun::Origin,
      &LightroomRun::CatalogID,
      &LightroomRun::CatalogPath,
      &LightroomRun::CatalogIdentity,
      &LightroomRun::ServiceID,
      &LightroomRun::ServiceLocalID,
      &LightroomRun::CollectionID,
      &LightroomRun::GalleryID,
      &LightroomRun::SettingsFingerprint,
      &LightroomRun::RecoverySettingsFingerprint,
  };
  for (auto field : required) {
    // Each round starts from a fresh valid run and blanks one field, so the refusal can only come
    // from that field.
    LightroomRun run = sampleRun();
    run.*field = "";
    EXPECT_FALSE(validateLightroomRun(run));
  }
}

}  // namespace
}  // namespace brenvale::journal
