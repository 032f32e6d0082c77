// The development service's gallery listing, search, cursors and hand-off codes.
#include <gtest/gtest.h>

#include <set>

#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "support/temp_dir.h"

namespace brenvale::e2e {
namespace {

using nlohmann::json;

// Runs the service binary and checks over HTTP what its gallery listing and hand-off routes
// answer. Query builds the listing address, and Walk follows continueCursor from page to page
// until isDone, so a test can judge a whole listing or one page. The fixture gives its tests an
// auto-approving process, a client and a bearer token, while the option and seed tests start their
// own processes because they need other flags. Hand-off codes are minted through the client or
// taken from a gallery page, then exchanged for a destination.
const std::string kList = "/api/gallery-plugin/destinations";

// Empty arguments are left out, so Query("") is the bare path without a question mark. Values are
// percent-encoded, which lets tests send blanks and invalid UTF-8.
std::string Query(const std::string& search, const std::string& cursor = "") {
  std::string q;
  if (!cursor.empty()) q += "cursor=" + httplib::detail::encode_query_param(cursor);
  // q is still empty when there was no cursor, so the ampersand appears only between two
  // parameters: cursor c with search x gives cursor=c&search=x.
  if (!search.empty())
    q += (q.empty() ? "" : "&") + ("search=" + httplib::detail::encode_query_param(search));
  return q.empty() ? kList : kList + "?" + q;
}

// Walks every page of a listing; returns the pages.
std::vector<json> Walk(ServiceHttp& http, const std::string& token, const std::string& search) {
  std::vector<json> pages;
  std::string cursor;
  // The limit of 20 ends the walk when a service keeps handing out cursors without isDone. The
  // sample needs only three pages.
  for (int i = 0; i < 20; ++i) {
    Answer a = http.Get(Query(search, cursor), token);
    EXPECT_EQ(a.status, 200) << a.raw;
    // EXPECT_EQ does not leave the function, and an error body lacks the fields read below. The
    // caller then sees a short list of pages.
    if (a.status != 200) break;
    pages.push_back(a.body);
    // This has to come before the cursor is read: the last page carries no continueCursor, and
    // at() would throw.
    if (a.body.at("isDone").get<bool>()) break;
    cursor = a.body.at("continueCursor");
  }
  return pages;
}

class DevServiceGalleries : public ::testing::Test {
 protected:
  // Members are built in this order, and each needs the one before it: the origin exists once the
  // process is up, and pairing needs the client. googletest makes a new fixture per test, so an
  // advanced clock does not reach the next test.
  DevServiceProcess svc_{{"--auto-approve"}};
  ServiceHttp http_{svc_.origin()};
  std::string token_ = http_.PairAutoApproved();
};

TEST_F(DevServiceGalleries, PagesCoverEveryGalleryOnceWithOpaqueCursors) {
  auto pages = Walk(http_, token_, "");
  // An ASSERT, because the lines below index pages 0 to 2.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0]["page"].size(), 25u);
  EXPECT_EQ(pages[1]["page"].size(), 25u);
  EXPECT_EQ(pages[2]["page"].size(), 10u);
  EXPECT_FALSE(pages[2].contains("continueCursor"));
  std::set<std::string> ids;
  bool repeated_scene_title = false, untitled_scene = false, no_scenes = false;
  for (const auto& p : pages)
    for (const auto& g : p["page"]) {
      ids.insert(g.at("galleryId").get<std::string>());
      EXPECT_TRUE(g.at("title").is_string());
      EXPECT_TRUE(g.at("ownerName").is_string());
      std::set<std::string> titles;
      for (const auto& s : g.at("sections")) {
        EXPECT_FALSE(s.at("sectionId").get<std::string>().empty());
        const std::string t = s.at("title");
        untitled_scene |= t.empty();
        // insert().second is false when the title is already in the set. The set is new for each
        // gallery, so a repeat counts only within one gallery.
        repeated_scene_title |= !titles.insert(t).second;
      }
      no_scenes |= g.at("sections").empty();
    }
  // The pages hold 25 + 25 + 10 = 60 entries, so 60 distinct ids mean that no gallery appeared
  // twice.
  EXPECT_EQ(ids.size(), 60u);
  EXPECT_TRUE(repeated_scene_title && untitled_scene && no_scenes)
      << "the sample carries the awkward scene cases";
  std::string tampered = pages[0]["continueCursor"];
  tampered[1] = '3';
  EXPECT_EQ(http_.Get(Query("", tampered), token_).status, 400);
  EXPECT_EQ(http_.Get(Query("", std::string(4097, 'c')), token_).status, 400);
  EXPECT_EQ(http_.Get(kList).status, 401);
}

TEST_F(DevServiceGalleries, SearchIsTrimmedCaseInsensitiveAndBindsItsCursors) {
  // The blanks and the lower-case w both differ from the titles, so a hit needs trimming as well
  // as case folding.
  auto pages = Walk(http_, token_, "  wedding ");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0]["page"].size(), 10u);
  for (const auto& g : pages[0]["page"])
    EXPECT_NE(g["title"].get<std::string>().find("Wedding"), std::string::npos) << g;

  auto owner = Walk(http_, token_, "ADA ROWAN");
  size_t total = 0;
  for (const auto& p : owner) total += p["page"].size();
  EXPECT_EQ(total, 15u) << "the owner name is searched too";

  // The unfiltered listing is longer than one page, so this answer carries a cursor that can be
  // replayed with another search.
  auto all = http_.Get(kList, token_);
  const std::string cursor = all.body["continueCursor"];
  EXPECT_EQ(http_.Get(Query("harbour", cursor), token_).status, 400)
      << "a cursor belongs to the search it was made for";

  // The pair fixes the limit from both sides: 200 characters pass and 201 do not.
  EXPECT_EQ(http_.Get(Query(std::string(200, 'x')), token_).status, 200);
  EXPECT_EQ(http_.Get(Query(std::string(201, 'x')), token_).status, 400);
  std::string astral;
  // Each character takes four bytes in UTF-8 but two units in UTF-16. Accepting 100 of them (400
  // bytes) rules out a limit counted in bytes, and refusing one more x (101 code points, 201
  // units) rules out one counted in code points.
  for (int i = 0; i < 100; ++i) astral += "\xF0\x9F\x93\xB7";  // 100 × U+1F4F7 = 200 units
  EXPECT_EQ(http_.Get(Query(astral), token_).status, 200);
  EXPECT_EQ(http_.Get(Query(astral + "x"), token_).status, 400);
  // C3 opens a two-byte sequence, but 28 is not a continuation byte.
  EXPECT_EQ(http_.Get(Query("\xC3\x28"), token_).status, 400) << "not UTF-8";
  // The whole body is compared, so a continueCursor on an empty result would fail here.
  EXPECT_EQ(http_.Get(Query("no such gallery"), token_).body,
            (json{{"page", json::array()}, {"isDone", true}}));
}

TEST(DevServiceGalleryOptions, PageSizeAndRepeatedCursorFault) {
  DevServiceProcess svc({"--auto-approve", "--page-size", "20", "--repeat-cursor"});
  ServiceHttp http(svc.origin());
  const std::string token = http.PairAutoApproved();
  Answer first = http.Get(kList, token);
  EXPECT_EQ(first.body["page"].size(), 20u);
  const std::string cursor = first.body["continueCursor"];
  Answer second = http.Get(Query("", cursor), token);
  EXPECT_EQ(second.body["page"].size(), 20u);
  EXPECT_FALSE(second.body["isDone"].get<bool>());
  EXPECT_EQ(second.body["continueCursor"], cursor)
      << "the faulty service hands out the cursor it was given";

  // An empty object clears the fault set by --repeat-cursor. The same cursor then gives the same
  // page but a new cursor, and Walk reaches the end after 60 / 20 = 3 pages instead of running
  // into its limit.
  http.SetFaults(json::object());
  Answer fixed = http.Get(Query("", cursor), token);
  EXPECT_EQ(fixed.body["page"], second.body["page"]);
  EXPECT_NE(fixed.body["continueCursor"], cursor);
  EXPECT_EQ(Walk(http, token, "").size(), 3u);
}

TEST(DevServiceGallerySeed, SeedFileReplacesTheSampleAndBadSeedsAreRefused) {
  brenvale::testing::TempDir dir;
  // nlohmann::json turns a braced list of string-led pairs into an object, so the extra brace
  // levels are what make accounts, galleries and sections arrays. Galleries g2 and g3 leave out
  // ownerName and sections on purpose for the checks below.
  const json seed{{"accounts",
                   {{{"accountId", "acct-7"},
                     {"accountName", "Seeded"},
                     {"galleries",
                      {{{"galleryId", "g1"},
                        {"title", "One"},
                        {"ownerName", "O"},
                        {"sections", {{{"sectionId", "s1"}, {"title", "Ceremony"}}}}},
                       {{"galleryId", "g2"}, {"title", "Two"}},
                       {{"galleryId", "g3"}, {"title", "Three"}}}}}}}};
  DevServiceProcess svc(
      {"--auto-approve", "--page-size", "2", "--seed", dir.WriteFile("seed.json", seed.dump())});
  ServiceHttp http(svc.origin());
  const std::string token = http.PairAutoApproved();
  auto pages = Walk(http, token, "");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]["page"][0],
            (json{{"galleryId", "g1"},
                  {"title", "One"},
                  {"ownerName", "O"},
                  {"sections", {{{"sectionId", "s1"}, {"title", "Ceremony"}}}}}));
  // With two galleries to a page, this is g3. Its seed has no sections, yet the listing gives an
  // empty array.
  EXPECT_EQ(pages[1]["page"][0]["sections"], json::array());

  // In turn: JSON that breaks off, a seed without accounts, and one account with the same gallery
  // id twice.
  for (
      const std::string bad :
      {"{", R"({"accounts":[]})",
       R"({"accounts":[{"accountId":"a","accountName":"A","galleries":[{"galleryId":"g"},{"galleryId":"g"}]}]})"})
    EXPECT_EQ(DevServiceProcess::RunToExit({"--seed", dir.WriteFile("bad.json", bad)}), 1) << bad;
  EXPECT_EQ(DevServiceProcess::RunToExit({"--seed", dir / "missing.json"}), 1);
}

TEST_F(DevServiceGalleries, HandoffCodesResolveToTheirDestination) {
  const std::string path = "/api/gallery-uploader/destination";
  const std::string with_scene = http_.MintHandoff("gal-0002", "sec-0002-2");
  Answer a = http_.Post(path, {{"handoff", with_scene}}, token_);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body, (json{{"accountId", "acct-1001"},
                          {"accountName", "Hale & Rowan Studio"},
                          {"galleryId", "gal-0002"},
                          {"galleryName", "Quarry Open Day 2022"},
                          {"sceneId", "sec-0002-2"},
                          {"sceneName", "Part 2"}}));

  Answer gallery_only = http_.Post(path, {{"handoff", http_.MintHandoff("gal-0011")}}, token_);
  EXPECT_TRUE(gallery_only.body["sceneId"].is_null());
  EXPECT_TRUE(gallery_only.body["sceneName"].is_null());
  EXPECT_EQ(gallery_only.body["galleryName"], "Untitled gallery")
      << "an untitled gallery still has a name to show";

  // Auto-approval pairs with acct-1001, yet a code for acct-2002 still answers 200. The service
  // reports the account and leaves the comparison to its caller.
  Answer foreign =
      http_.Post(path, {{"handoff", http_.MintHandoff("nl-01", "", "acct-2002")}}, token_);
  EXPECT_EQ(foreign.status, 200);
  EXPECT_EQ(foreign.body["accountId"], "acct-2002") << "the uploader refuses it by account";

  // Hex digits are accepted in either case here, unlike session tokens. This is also the second
  // exchange of the same code, so a code is not used up by its first use.
  std::string upper = with_scene;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(http_.Post(path, {{"handoff", upper}}, token_).status, 200);

  // The three refusals differ: a well-formed but unknown code is 404, a malformed one 400, and a
  // good one without a token 401.
  EXPECT_EQ(http_.Post(path, {{"handoff", Hex64('0')}}, token_).status, 404);
  EXPECT_EQ(http_.Post(path, {{"handoff", "abc"}}, token_).status, 400);
  EXPECT_EQ(http_.Post(path, {{"handoff", with_scene}}).status, 401);
  EXPECT_EQ(http_.Post("/dev/handoffs", {{"galleryId", "gal-0002"}, {"sceneId", "nope"}}).status,
            404);

  // 24 hours are 86,400,000 ms. The code that resolved above now answers like an unknown one.
  http_.AdvanceClock(24LL * 3600 * 1000);
  EXPECT_EQ(http_.Post(path, {{"handoff", with_scene}}, token_).status, 404) << "expired";
}

TEST_F(DevServiceGalleries, GalleryPageMakesUploadLinks) {
  Answer page = http_.Get("/galleries/gal-0003");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.raw.find("&lt;Markup&gt; &quot;Quotes&quot;"), std::string::npos);
  EXPECT_EQ(page.raw.find("<Markup>"), std::string::npos);

  Answer link = http_.PostRaw("/galleries/gal-0003/handoff", "scene=sec-0003-1",
                              "application/x-www-form-urlencoded");
  ASSERT_EQ(link.status, 200);
  // The code is cut out of the link in the page and checked for its form before it is exchanged,
  // so the last step proves that the link leads to the scene sent in the form.
  const std::string code = Between(link.raw, "href=\"brenvale-uploader://upload?handoff=", "\"");
  ASSERT_EQ(code.size(), 64u) << link.raw;
  ASSERT_TRUE(IsLowerHex(code));
  Answer resolved = http_.Post("/api/gallery-uploader/destination", {{"handoff", code}}, token_);
  EXPECT_EQ(resolved.body["sceneId"], "sec-0003-1");
  EXPECT_EQ(http_.Get("/galleries/nope").status, 404);
}

}  // namespace
}  // namespace brenvale::e2e
