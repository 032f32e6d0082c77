#include "api/galleries.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "api/connection.h"
#include "base/time.h"
#include "fakes.h"
#include "json_answer.h"
#include "test_server.h"

namespace brenvale::api {
namespace {

using nlohmann::json;
using testing::answer;
using testing::bg;
using testing::TestServer;

const std::string kToken = buildinfo::TokenPrefix() + std::string(64, 'c');

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(GallerySearch, LengthCountsUTF16UnitsOfTheTrimmedText) {
  EXPECT_EQ(GallerySearchLength("  Wedding \t"), 7u);
  EXPECT_EQ(GallerySearchLength(repeat("é", 200)), 200u);
  EXPECT_EQ(GallerySearchLength(repeat("\xF0\x9F\x93\xB7", 200)), 400u);  // camera emoji
  EXPECT_EQ(GallerySearchLength("\xC2\xA0 a\xE3\x80\x80"), 1u);  // no-break and ideographic spaces
  EXPECT_EQ(TrimGallerySearch("  a b  "), "a b");
}

TEST(GallerySearch, QueryIsTrimmedSortedAndOmittedWhenEmpty) {
  TestServer server;
  server.Route("GET", "/api/gallery-plugin/destinations",
               [](const httplib::Request&, httplib::Response& res) {
                 answer(res, {{"page", json::array()}, {"isDone", true}});
               });
  auto client = *Client::New(server.origin());
  ASSERT_TRUE(client->Galleries(bg, kToken, "   ", "").ok());
  ASSERT_TRUE(client->Galleries(bg, kToken, "  summer & sea ", "").ok());
  ASSERT_TRUE(client->Galleries(bg, kToken, "x", "c/1=").ok());
  ASSERT_TRUE(client->Galleries(bg, kToken, repeat("é", 200), "").ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/api/gallery-plugin/destinations");
  EXPECT_EQ(requests[1].path, "/api/gallery-plugin/destinations?search=summer+%26+sea");
  EXPECT_EQ(requests[2].path, "/api/gallery-plugin/destinations?cursor=c%2F1%3D&search=x");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer " + kToken);
}

TEST(GallerySearch, RefusedWithoutSending) {
  TestServer server;
  auto client = *Client::New(server.origin());
  for (const auto& [search, cursor] : std::vector<std::pair<std::string, std::string>>{
           {repeat("\xF0\x9F\x93\xB7", 200), ""},
           {repeat("a", 201), ""},
           {"bad \xC0\xAF utf-8", ""},
           {"", std::string(4097, 'c')},
       }) {
    auto page = client->Galleries(bg, kToken, search, cursor);
    EXPECT_TRUE(base::Is(page.error(), ErrResponse));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(GalleryPageAnswer, ValidityRules) {
  struct Case {
    std::string body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"page":[],"isDone":true})", true},
      {R"({"page":[{"galleryId":"g1","title":"A","sections":null}],"isDone":false,"continueCursor":"n"})",
       true},
      {R"({"page":null,"isDone":true})", false},
      {R"({"isDone":true})", false},
      {R"({"page":[]})", false},
      {R"({"page":[],"isDone":null})", false},
      {R"({"page":[],"isDone":false})", false},
      {R"({"page":[],"isDone":false,"continueCursor":""})", false},
      {R"({"page":[{"title":"no id"}],"isDone":true})", false},
      {R"({"page":[{"galleryId":7}],"isDone":true})", false},
      {R"({"page":{},"isDone":true})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    TestServer server;
    server.Route("GET", "/api/gallery-plugin/destinations",
                 [&](const httplib::Request&, httplib::Response& res) {
                   res.set_content(c.body, "application/json");
                 });
    auto page = (*Client::New(server.origin()))->Galleries(bg, kToken, "", "");
    EXPECT_EQ(page.ok(), c.ok) << c.body;
    if (!c.ok) {
      EXPECT_TRUE(base::Is(page.error(), ErrResponse)) << c.body;
    }
  }
  std::string long_cursor(4097, 'c');
  TestServer server;
  server.Route(
      "GET", "/api/gallery-plugin/destinations",
      [&](const httplib::Request&, httplib::Response& res) {
        answer(res, {{"page", json::array()}, {"isDone", false}, {"continueCursor", long_cursor}});
      });
  EXPECT_FALSE((*Client::New(server.origin()))->Galleries(bg, kToken, "", "").ok());
}

// Three pages: g1 on the first, g2 on the second, g3 (with scenes) on the third.
void threePages(TestServer& server, bool repeat_cursor = false) {
  server.Route(
      "GET", "/api/gallery-plugin/destinations",
      [=](const httplib::Request& req, httplib::Response& res) {
        std::string cursor = req.get_param_value("cursor");
        if (cursor.empty()) {
          answer(res,
                 {{"page", {{{"galleryId", "g1"}}}}, {"isDone", false}, {"continueCursor", "p2"}});
        } else if (cursor == "p2") {
          answer(res, {{"page", {{{"galleryId", "g2"}}}},
                       {"isDone", false},
                       {"continueCursor", repeat_cursor ? "p2" : "p3"}});
        } else {
          answer(res, {{"page",
                        {{{"galleryId", "g3"},
                          {"title", "Third"},
                          {"sections", {{{"sectionId", "s1"}, {"title", "Ceremony"}}}}}}},
                       {"isDone", true}});
        }
      });
}

TEST(Gallery, WalksThePagesWithTheirCursors) {
  TestServer server;
  threePages(server);
  auto client = *Client::New(server.origin());
  auto gallery = client->Gallery(bg, kToken, "g3");
  ASSERT_TRUE(gallery.ok());
  EXPECT_EQ(gallery->Name, "Third");
  ASSERT_EQ(gallery->Scenes.size(), 1u);
  EXPECT_EQ(gallery->Scenes[0].Name, "Ceremony");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/api/gallery-plugin/destinations?cursor=p2");
  EXPECT_EQ(requests[2].path, "/api/gallery-plugin/destinations?cursor=p3");

  EXPECT_TRUE(base::Is(client->Gallery(bg, kToken, "missing").error(), ErrDestination));
  EXPECT_TRUE(base::Is(client->Gallery(bg, kToken, "").error(), ErrDestination));
  EXPECT_FALSE(client->ValidateLightroomDestination(bg, kToken, "g3", ""));
  EXPECT_FALSE(client->ValidateLightroomDestination(bg, kToken, "g3", "s1"));
  EXPECT_TRUE(
      base::Is(client->ValidateLightroomDestination(bg, kToken, "g3", "s2"), ErrDestination));
}

TEST(Gallery, RepeatedCursorEndsTheWalk) {
  TestServer server;
  threePages(server, true);
  auto gallery = (*Client::New(server.origin()))->Gallery(bg, kToken, "g3");
  EXPECT_TRUE(base::Is(gallery.error(), ErrResponse));
}

struct HandoffFixture {
  TestServer server;
  testing::SteppingClock clock;
  std::shared_ptr<Client> client = *Client::New(server.origin());
  Connection connection{client, std::make_shared<testing::MemoryCredentials>(), clock};
  HandoffFixture() {
    connection.Token = kToken;
    connection.Current = {"acct-1", "Old name", base::UnixMillis() + 3'600'000};
  }
};

TEST(Handoff, ResolvesForTheConnectedAccountOnly) {
  HandoffFixture f;
  std::string account = "acct-1";
  f.server.Route("POST", "/api/gallery-uploader/destination",
                 [&](const httplib::Request& req, httplib::Response& res) {
                   EXPECT_EQ(json::parse(req.body), json({{"handoff", std::string(64, 'f')}}));
                   answer(res, {{"accountId", account},
                                {"galleryId", "g1"},
                                {"galleryName", "Wedding"},
                                {"sceneId", nullptr}});
                 });
  auto destination = f.connection.Resolve(bg, std::string(64, 'f'));
  ASSERT_TRUE(destination.ok());
  EXPECT_EQ(destination->GalleryName, "Wedding");
  EXPECT_FALSE(destination->SceneID.has_value());

  account = "acct-2";
  EXPECT_TRUE(base::Is(f.connection.Resolve(bg, std::string(64, 'f')).error(), ErrDestination));
}

TEST(Handoff, RefusedHandoffWithLiveSessionRefreshesTheAccount) {
  HandoffFixture f;
  f.server.Route("POST", "/api/gallery-uploader/destination",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  f.server.Route("GET", "/api/gallery-uploader/session",
                 [](const httplib::Request&, httplib::Response& res) {
                   answer(res, {{"accountId", "acct-1"},
                                {"accountName", "New name"},
                                {"expiresAt", base::UnixMillis() + 3'600'000}});
                 });
  EXPECT_TRUE(base::Is(f.connection.Resolve(bg, std::string(64, 'f')).error(), ErrDestination));
  EXPECT_EQ(f.connection.Current.AccountName, "New name");
}

TEST(Handoff, ExpiredConnectionAndBadAnswers) {
  HandoffFixture f;
  f.server.Route("POST", "/api/gallery-uploader/destination",
                 [](const httplib::Request&, httplib::Response& res) {
                   answer(res, {{"accountId", "acct-1"}, {"galleryId", "g1"}});  // no gallery name
                 });
  EXPECT_TRUE(base::Is(f.connection.Resolve(bg, std::string(64, 'f')).error(), ErrResponse));
  f.connection.Token.clear();
  EXPECT_TRUE(base::Is(f.connection.Resolve(bg, std::string(64, 'f')).error(), ErrUnauthorized));
}

}  // namespace
}  // namespace brenvale::api
