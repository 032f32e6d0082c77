// The uploader's own service client against the development service: pairing, the
// saved connection, galleries, hand-offs and a whole three-part upload.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "api/client.h"
#include "api/connection.h"
#include "api/errors.h"
#include "base/context.h"
#include "base/files.h"
#include "base/sha256.h"
#include "e2e/devservice_process.h"
#include "e2e/range_reader.h"
#include "e2e/service_http.h"
#include "support/jpeg.h"
#include "support/temp_dir.h"

namespace brenvale::e2e {
namespace {

using brenvale::testing::MakeJpeg;

// Credentials kept in memory: the keychain is not what this test is about.
class MemoryCredentials : public api::Credentials {
 public:
  // An unknown key is reported as ErrNoCredential, not as an empty token; the check after
  // Disconnect relies on telling the two apart.
  base::Result<std::string> Load(const base::Context&, const std::string& key) override {
    std::lock_guard lock(mu_);
    auto it = saved_.find(key);
    if (it == saved_.end()) return api::ErrNoCredential;
    return it->second;
  }
  base::Error Save(const base::Context&, const std::string& key,
                   const std::string& token) override {
    std::lock_guard lock(mu_);
    saved_[key] = token;
    return {};
  }
  // Deleting a key that was never saved succeeds as well, since erase then does nothing.
  base::Error Delete(const base::Context&, const std::string& key) override {
    std::lock_guard lock(mu_);
    saved_.erase(key);
    return {};
  }

 private:
  // Held by all three methods for their whole length, so saved_ may be used from several threads.
  std::mutex mu_;
  std::map<std::string, std::string> saved_;
};

// The steps build on each other: the token from pairing serves every later call, the resolved
// hand-off becomes the upload's destination, and disconnecting comes last because it ends the
// token.
TEST(UploaderAgainstDevService, PairBrowseResolveAndUploadThreeParts) {
  // Auto-approval lets Pair finish without anyone confirming it in a browser.
  DevServiceProcess svc({"--auto-approve", "--poll-interval", "1"});
  ServiceHttp http(svc.origin());
  const base::Context& ctx = base::Context::Background();
  auto client = api::Client::New(svc.origin());
  ASSERT_TRUE(client.ok()) << client.error().Message();
  auto credentials = std::make_shared<MemoryCredentials>();

  // Pairing: the window would open this address in the browser.
  api::Connection paired(*client, credentials);
  std::string shown_request;
  // A base::Error converts to true when it holds an error, so ASSERT_FALSE here and below means
  // that the call succeeded.
  ASSERT_FALSE(paired.Pair(ctx, [&](const api::Pairing& p) {
    shown_request = p.RequestID;
    return base::Error();
  }));
  EXPECT_EQ(shown_request.size(), 64u);
  EXPECT_EQ(paired.Current.AccountID, "acct-1001");
  EXPECT_EQ(paired.Current.AccountName, "Hale & Rowan Studio");

  // A later start restores and confirms the saved token.
  api::Connection conn(*client, credentials);
  // conn shares only the credentials object with paired, so the token it ends up with must have
  // come from there.
  ASSERT_FALSE(conn.RestoreWithRetry(ctx, nullptr));
  EXPECT_EQ(conn.Token, paired.Token);
  EXPECT_EQ(conn.Current, paired.Current);
  const std::string token = conn.Token;

  // Galleries across pages, and a search.
  std::vector<api::GalleryDestination> all;
  // An empty cursor asks for the first page; each answer's ContinueCursor then asks for the next,
  // until IsDone.
  std::string cursor;
  int pages = 0;
  for (;;) {
    auto page = (*client)->Galleries(ctx, token, "", cursor);
    ASSERT_TRUE(page.ok()) << page.error().Message();
    ++pages;
    all.insert(all.end(), page->Page.begin(), page->Page.end());
    if (page->IsDone) break;
    cursor = page->ContinueCursor;
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(all.size(), 60u);
  // The spaces around the word must not keep the search from finding its ten galleries.
  auto found = (*client)->Galleries(ctx, token, "  Wedding ", "");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->Page.size(), 10u);
  auto far = (*client)->Gallery(ctx, token, "gal-0057");
  ASSERT_TRUE(far.ok()) << far.error().Message();
  EXPECT_EQ(far->Scenes.size(), 2u);
  EXPECT_TRUE(base::Is((*client)->Gallery(ctx, token, "gal-0999").error(), api::ErrDestination));
  // The scene is checked within its gallery: gal-0057 exists in both calls, but only sec-0057-2
  // belongs to it.
  EXPECT_FALSE((*client)->ValidateLightroomDestination(ctx, token, "gal-0057", "sec-0057-2"));
  EXPECT_TRUE(base::Is((*client)->ValidateLightroomDestination(ctx, token, "gal-0057", "sec-x"),
                       api::ErrDestination));

  // Hand-offs: one for this account, one made for another.
  auto dest = conn.Resolve(ctx, http.MintHandoff("gal-0002", "sec-0002-1"));
  ASSERT_TRUE(dest.ok()) << dest.error().Message();
  EXPECT_EQ(dest->GalleryID, "gal-0002");
  EXPECT_EQ(dest->GalleryName, "Quarry Open Day 2022");
  EXPECT_EQ(dest->SceneID, "sec-0002-1");
  EXPECT_EQ(dest->SceneName, "Part 1");
  // This hand-off is made for acct-2002 while conn is signed in as acct-1001, and is refused with
  // the same error as an unknown destination.
  EXPECT_TRUE(base::Is(conn.Resolve(ctx, http.MintHandoff("nl-01", "", "acct-2002")).error(),
                       api::ErrDestination));

  // A real 20,000,000-byte JPEG in three parts.
  brenvale::testing::TempDir dir;
  // With parts of 8,388,608 bytes, two full parts cover 16,777,216 bytes and the third holds the
  // remaining 3,222,784.
  const std::string photo = MakeJpeg(20'000'000, 42);
  const std::string path = dir.WriteFile("IMG_2041.jpg", photo);
  journal::Job job;
  // The second CreateUpload below sends this same ID and must be given the existing upload.
  job.ID = "0123456789abcdef0123456789abcdef";
  job.Account = conn.Current.AccountID;
  job.Origin = (*client)->Origin();
  job.Candidate.Path = path;
  job.Candidate.Filename = "IMG_2041.jpg";
  job.Candidate.Bytes = static_cast<int64_t>(photo.size());
  job.Destination.GalleryID = dest->GalleryID;
  job.Destination.SceneID = *dest->SceneID;
  job.SHA256 = base::Sha256Hex(photo).value();

  auto created = (*client)->CreateUpload(ctx, token, job);
  ASSERT_TRUE(created.ok()) << created.error().Message();
  EXPECT_EQ(created->Status, "uploading");
  EXPECT_EQ(created->PartSize, 8'388'608);
  const std::string upload_id = created->UploadID;

  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int64_t n = 1; n <= 3; ++n) {
    auto part = (*client)->SignPart(ctx, token, upload_id, n);
    ASSERT_TRUE(part.ok()) << part.error().Message();
    ASSERT_EQ(part->PartNumber, n);
    // Part numbers start at 1, so the offsets are 0, 8,388,608 and 16,777,216. The literal is the
    // part size expected above; the length comes from the signed part, as the last one is shorter.
    RangeReader reader(fd, (n - 1) * 8'388'608, part->Bytes);
    ASSERT_FALSE((*client)->PutPart(ctx, *part, reader)) << "part " << n;
    // Asking after each part shows that the service already holds it before the next one is
    // signed.
    auto status = (*client)->Upload(ctx, token, upload_id);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->Parts.size(), static_cast<size_t>(n));
  }
  close(fd);
  auto done = (*client)->CompleteUpload(ctx, token, upload_id);
  ASSERT_TRUE(done.ok()) << done.error().Message();
  EXPECT_EQ(done->Status, "complete");
  ASSERT_TRUE(done->PhotoID.has_value());
  EXPECT_FALSE(done->PhotoID->empty());
  EXPECT_EQ(done->PublicationCurrent, std::optional<bool>(true));

  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 20 MB strings on a mismatch.
  EXPECT_TRUE(http.Get("/dev/uploads/" + upload_id + "/bytes").raw == photo)
      << "the service holds exactly the file's bytes";
  auto stats = http.Stats();
  // One PUT per part: nothing was sent twice. The parentheses keep the preprocessor from splitting
  // the braced list at its commas.
  EXPECT_EQ(stats["uploadPartPuts"][upload_id], (nlohmann::json{{"1", 1}, {"2", 1}, {"3", 1}}));

  // Creating the same job again finds the same, finished upload.
  auto again = (*client)->CreateUpload(ctx, token, job);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->UploadID, upload_id);
  EXPECT_EQ(again->Status, "complete");

  // Disconnecting has two effects, checked in turn: the saved credential is gone from under the
  // origin, and the service no longer accepts the token, of which the test kept its own copy.
  ASSERT_FALSE(conn.Disconnect(ctx));
  EXPECT_TRUE(base::Is(credentials->Load(base::Context::Background(), (*client)->Origin()).error(),
                       api::ErrNoCredential));
  EXPECT_TRUE(base::Is((*client)->Session(ctx, token, false).error(), api::ErrUnauthorized));
}

TEST(UploaderAgainstDevService, InvalidJpegComesBackAsItsOwnCode) {
  DevServiceProcess svc({"--auto-approve"});
  ServiceHttp http(svc.origin());
  const base::Context& ctx = base::Context::Background();
  auto client = api::Client::New(svc.origin());
  ASSERT_TRUE(client.ok());
  const std::string token = http.PairAutoApproved();

  brenvale::testing::TempDir dir;
  // Size and hash below are true to these bytes, so only the content is wrong. Creating, signing
  // and sending therefore succeed, and the refusal comes at completion. At 10,000 bytes the file
  // fits in a single part.
  const std::string bytes(10'000, 'z');
  const std::string path = dir.WriteFile("broken.jpg", bytes);
  journal::Job job;
  job.ID = "fedcba9876543210fedcba9876543210";
  job.Candidate.Filename = "broken.jpg";
  job.Candidate.Bytes = static_cast<int64_t>(bytes.size());
  job.Destination.GalleryID = "gal-0001";
  job.SHA256 = base::Sha256Hex(bytes).value();
  auto created = (*client)->CreateUpload(ctx, token, job);
  ASSERT_TRUE(created.ok());
  auto part = (*client)->SignPart(ctx, token, created->UploadID, 1);
  ASSERT_TRUE(part.ok());
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  RangeReader reader(fd, 0, part->Bytes);
  ASSERT_FALSE((*client)->PutPart(ctx, *part, reader));
  close(fd);

  auto done = (*client)->CompleteUpload(ctx, token, created->UploadID);
  const api::HTTPError* err = done.error().As<api::HTTPError>();
  // As gives null when the error is of another type, so this must stop the test before err is
  // used.
  ASSERT_NE(err, nullptr) << done.error().Message();
  EXPECT_EQ(err->Status, 422);
  EXPECT_EQ(err->Code, "invalid_jpeg");
  // The refusal is also kept with the upload: a later look at it finds the failed status and the
  // same code.
  auto view = (*client)->Upload(ctx, token, created->UploadID);
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->Status, "failed");
  EXPECT_EQ(view->ErrorCode, "invalid_jpeg");
}

}  // namespace
}  // namespace brenvale::e2e
