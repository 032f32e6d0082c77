/*
 * Checks the client's upload calls in both directions: the method, path, headers and JSON body
 * that go out, and the views, signed parts or errors made from the answers. UploadOperations gives
 * every GET and POST under its path the same answer, so its tests look mainly at the recorded
 * requests. The UploadAnswers tests set their own routes and vary the answer instead.
 */
#include <gtest/gtest.h>

#include "api/client.h"
#include "test_server.h"

namespace brenvale::api {
namespace {

using testing::TestServer;

const std::string kUploadToken = "bvu_" + std::string(64, 'a');

class UploadOperations : public ::testing::Test {
 protected:
  UploadOperations() {
    server.Route("GET", R"(/api/gallery-uploader/.*)", reply);
    server.Route("POST", R"(/api/gallery-uploader/.*)", reply);
  }

  // One body serves every operation, SignPart included, although it holds no URL: absent members
  // and unknown ones are not errors.
  static void reply(const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"uploadId":"u1","status":"uploading","partSize":8388608,)"
                    R"("parts":[{"partNumber":1,"bytes":8388608},{"partNumber":2,"bytes":5}],)"
                    R"("photoId":null,"unknown":{"x":1}})",
                    "application/json");
  }

  static journal::Job job() {
    journal::Job j;
    j.ID = "0123456789abcdef0123456789abcdef";
    j.Destination.GalleryID = "g-7";
    // A letter outside ASCII must reach the body as it is, while the quotes must be escaped.
    j.Candidate.Filename = "Île \"1\".jpg";
    j.Candidate.Bytes = 12'345'678;
    j.SHA256 = std::string(64, 'e');
    return j;
  }

  TestServer server;
  // Declared after server because its initializer needs the server's port.
  std::shared_ptr<Client> client = *Client::New(server.origin());
  base::Context ctx = base::Context::Background();
};

TEST_F(UploadOperations, CreateSendsTheJobAsTheExactBody) {
  // With no SourceID the job's own ID is sent in its place, and the unset SceneID goes out as
  // null.
  journal::Job plain = job();
  journal::Job placed = job();
  placed.SourceID = "lr-export-9";
  placed.Destination.SceneID = "s-2";

  auto view = client->CreateUpload(ctx, kUploadToken, plain);
  ASSERT_TRUE(view.ok()) << view.error().Message();
  ASSERT_TRUE(client->CreateUpload(ctx, kUploadToken, placed).ok());

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/gallery-uploader/uploads");
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer " + kUploadToken);
  // Compared as text, so the order of the members and the lack of spaces are checked too.
  EXPECT_EQ(seen[0].body,
            R"({"requestId":"0123456789abcdef0123456789abcdef",)"
            R"("sourceId":"0123456789abcdef0123456789abcdef","galleryId":"g-7","sceneId":null,)"
            R"("filename":"Île \"1\".jpg","bytes":12345678,"sha256":")" +
                std::string(64, 'e') + R"("})");
  EXPECT_EQ(seen[1].body,
            R"({"requestId":"0123456789abcdef0123456789abcdef","sourceId":"lr-export-9",)"
            R"("galleryId":"g-7","sceneId":"s-2","filename":"Île \"1\".jpg",)"
            R"("bytes":12345678,"sha256":")" +
                std::string(64, 'e') + R"("})");

  UploadView want;
  want.UploadID = "u1";
  want.Status = "uploading";
  want.PartSize = 8'388'608;
  want.Parts = {{1, 8'388'608}, {2, 5}};
  EXPECT_EQ(*view, want);
  // The answer held photoId as null and left publicationCurrent out; both decode to no value.
  EXPECT_FALSE(view->PhotoID.has_value());
  EXPECT_FALSE(view->PublicationCurrent.has_value());
}

TEST_F(UploadOperations, EachOperationUsesItsPathAndBodyWithTheIdAsOneSegment) {
  // Each character that would end or split the path segment is escaped, and so are the space and
  // the percent sign itself. The é becomes its two UTF-8 bytes, %C3%A9, while the dot stays as it
  // is.
  const std::string id = "a/b c?d#e%f.é";
  const std::string escaped = "a%2Fb%20c%3Fd%23e%25f.%C3%A9";
  const std::string base = "/api/gallery-uploader/uploads/" + escaped;
  ASSERT_TRUE(client->Upload(ctx, kUploadToken, id).ok());
  ASSERT_TRUE(client->SignPart(ctx, kUploadToken, id, 3).ok());
  ASSERT_TRUE(client->CompleteUpload(ctx, kUploadToken, id).ok());
  ASSERT_TRUE(client->CancelUpload(ctx, kUploadToken, id).ok());
  ASSERT_TRUE(client->RenewUpload(ctx, kUploadToken, id, "r-1").ok());
  // A segment of just two dots means the parent directory in a URL, so here the dots are escaped
  // as well.
  ASSERT_TRUE(client->Upload(ctx, kUploadToken, "..").ok());

  struct Want {
    std::string method, path, body;
  };
  // In the order of the calls above, since the loop below compares by position.
  const Want want[] = {
      {"GET", base, ""},
      {"POST", base + "/parts", R"({"partNumber":3})"},
      {"POST", base + "/complete", "{}"},
      {"POST", base + "/cancel", "{}"},
      {"POST", base + "/renew", R"({"requestId":"r-1"})"},
      {"GET", "/api/gallery-uploader/uploads/%2E%2E", ""},
  };
  auto seen = server.requests();
  // Stops the test on a different count, so the loop cannot read past the end of want.
  ASSERT_EQ(seen.size(), std::size(want));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, want[i].method) << i;
    EXPECT_EQ(seen[i].path, want[i].path) << i;
    EXPECT_EQ(seen[i].body, want[i].body) << i;
    EXPECT_EQ(seen[i].Header("Authorization"), "Bearer " + kUploadToken) << i;
    // The GET requests carry this type too, although their body is empty.
    EXPECT_EQ(seen[i].Header("Content-Type"), "application/json") << i;
  }
  // An empty id names no upload: nothing is sent.
  EXPECT_EQ(client->Upload(ctx, kUploadToken, "").error(), ErrResponse);
  EXPECT_EQ(server.requests().size(), std::size(want));
}

TEST_F(UploadOperations, AFileNameThatIsNotUTF8IsStillSent) {
  journal::Job latin = job();
  // The byte E9 is é in Latin-1 but is not valid UTF-8 before a dot. It is sent as the replacement
  // character U+FFFD, whose bytes are EF BF BD, and the rest of the name is kept.
  latin.Candidate.Filename = "caf\xe9.jpg";
  ASSERT_TRUE(client->CreateUpload(ctx, kUploadToken, latin).ok());
  EXPECT_NE(server.requests().at(0).body.find("\"filename\":\"caf\xef\xbf\xbd.jpg\""),
            std::string::npos)
      << server.requests().at(0).body;
}

TEST(UploadAnswers, DecodeOptionalMembersAndRefuseWrongTypes) {
  TestServer server;
  std::string body;
  // Captures body by reference, so assigning to it changes the next answer.
  server.Route("GET", R"(/api/.*)", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  auto client = *Client::New(server.origin());
  auto ctx = base::Context::Background();

  body = R"({"uploadId":"u","status":"complete","photoId":"p-1","errorCode":"",)"
         R"("versionId":"v-3","publicationCurrent":false,"parts":null})";
  auto view = client->Upload(ctx, kUploadToken, "u");
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->PhotoID, std::optional<std::string>("p-1"));
  EXPECT_EQ(view->PublicationCurrent, std::optional<bool>(false));
  EXPECT_EQ(view->VersionID, "v-3");
  // A null list reads as an empty one, not as a wrong type.
  EXPECT_TRUE(view->Parts.empty());

  body = R"({"status":"failed","errorCode":"invalid_jpeg","photoId":""})";
  view = client->Upload(ctx, kUploadToken, "u");
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->PhotoID, std::optional<std::string>(""));  // present, though empty
  EXPECT_EQ(view->ErrorCode, "invalid_jpeg");

  // Each answer must fail as a whole instead of giving a view with defaults: a number for text,
  // text for a number, a fraction for a byte count, an object for a list, text for a bool, and
  // 2^64 - 1, which no signed 64-bit integer holds. A bare null is refused as the whole answer,
  // though it is accepted for single members above.
  for (const char* wrong :
       {R"({"status":3})", R"({"partSize":"8"})", R"({"parts":[{"bytes":1.5}]})",
        R"({"parts":{"partNumber":1}})", R"({"publicationCurrent":"yes"})",
        R"({"partSize":18446744073709551615})", "null", ""}) {
    body = wrong;
    EXPECT_EQ(client->Upload(ctx, kUploadToken, "u").error(), ErrResponse) << wrong;
  }
}

TEST(UploadAnswers, SignPartReturnsWhatTheServiceSaid) {
  TestServer server;
  server.Route("POST", R"(/api/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"url":"https://s3.us-west-004.backblazeb2.com/b/k?sig=1",)"
                    R"("headers":{"x-amz-checksum-sha256":"abc=","Content-Type":"image/jpeg"},)"
                    R"("partNumber":7,"bytes":99})",
                    "application/json");
  });
  auto client = *Client::New(server.origin());
  // Asks for part 2 while the service answers with part 7: the result holds the answer's number,
  // and the client does not compare the two.
  auto signedPart = client->SignPart(base::Context::Background(), kUploadToken, "u", 2);
  ASSERT_TRUE(signedPart.ok());
  SignedPart want{"https://s3.us-west-004.backblazeb2.com/b/k?sig=1",
                  {{"Content-Type", "image/jpeg"}, {"x-amz-checksum-sha256", "abc="}},
                  7,
                  99};
  EXPECT_EQ(*signedPart, want);
}

TEST(UploadAnswers, ServiceErrorsKeepTheirKinds) {
  TestServer server;
  server.Route("POST", R"(/api/gallery-uploader/uploads/u/renew)",
               [](const httplib::Request&, httplib::Response& res) {
                 res.status = 422;
                 // The code in an error's JSON body ends up in HTTPError::Code.
                 res.set_content(R"({"code":"invalid_jpeg"})", "application/json");
               });
  server.Route("POST", R"(/api/gallery-uploader/uploads/u/complete)",
               [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  auto client = *Client::New(server.origin());
  auto ctx = base::Context::Background();
  auto renewed = client->RenewUpload(ctx, kUploadToken, "u", "r");
  ASSERT_FALSE(renewed.ok());
  // As gives null for an error of another kind, so this must hold before the next line uses the
  // pointer.
  ASSERT_NE(renewed.error().As<HTTPError>(), nullptr);
  EXPECT_EQ(renewed.error().As<HTTPError>()->Code, "invalid_jpeg");
  // The service's 401 becomes ErrUnauthorized even with an empty body.
  EXPECT_EQ(client->CompleteUpload(ctx, kUploadToken, "u").error(), ErrUnauthorized);
}

}  // namespace
}  // namespace brenvale::api
