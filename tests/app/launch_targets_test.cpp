// What a launch hands over: links as they are, runs of photos (paths and file URIs,
// resolved against the working folder) as one request each, in the order given. Text
// that begins like a link is a link, whatever it would name as a path.
#include "app/launch_targets.h"

#include <gtest/gtest.h>

#include "platform/handoff_spool.h"
#include "platform/url.h"

namespace brenvale::app {
namespace {

// Scheme, action and a 64-digit handoff value; the tests below expect it back unchanged, byte for
// byte.
const std::string kLink = "brenvale-uploader://upload?handoff=" + std::string(64, '1');

TEST(LaunchTargets, FileURIsNameLocalPathsOnly) {
  // An empty result means refusal. An empty host or localhost counts as this machine, the scheme
  // matches in any case, and escapes are decoded, so %20 gives a space. Another host, a query, a
  // cut-off escape such as %2, an encoded NUL and a path without a leading slash are all refused.
  const std::pair<std::string, std::string> cases[] = {
      {"file:///home/ana/IMG_0001.jpg", "/home/ana/IMG_0001.jpg"},
      {"file://localhost/home/ana/My%20Shoot/a.jpg", "/home/ana/My Shoot/a.jpg"},
      {"FILE:///fotos/Gr%C3%B6%C3%9Fe.jpg", "/fotos/Größe.jpg"},
      {"file://server/share/a.jpg", ""},
      {"file:///a.jpg?x=1", ""},
      {"file:///a%2", ""},
      {"file:///a%00b.jpg", ""},
      {"file:relative.jpg", ""},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(FileURIPath(uri), path) << uri;
}

TEST(LaunchTargets, RunsOfPhotosBecomeOneRequestEachBetweenLinks) {
  std::vector<std::vector<std::string>> spooled;
  SpoolPhotos spool = [&](const std::vector<std::string>& paths) -> base::Result<std::string> {
    spooled.push_back(paths);
    return std::string(31, 'a') + std::to_string(spooled.size());
  };
  // Names with a colon are photos when written as paths.
  auto lines =
      ActivationLines({"IMG_1.jpg", "../shoot/", "file:///srv/a%20b.jpg", kLink, "/abs/./c.jpg",
                       "./a:b.jpg", "1a:b.jpg", "-x:y.jpg", "Café:x.jpg", kLink},
                      "/home/ana/work", spool);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines,
            (std::vector<std::string>{platform::HandoffLine(std::string(31, 'a') + "1"), kLink,
                                      platform::HandoffLine(std::string(31, 'a') + "2"), kLink}));
  EXPECT_EQ(spooled, (std::vector<std::vector<std::string>>{
                         {"/home/ana/work/IMG_1.jpg", "/home/ana/shoot/", "/srv/a b.jpg"},
                         {"/abs/c.jpg", "/home/ana/work/a:b.jpg", "/home/ana/work/1a:b.jpg",
                          "/home/ana/work/-x:y.jpg", "/home/ana/work/Café:x.jpg"}}));

  // Links alone spool nothing; a failed spool fails the launch.
  spooled.clear();
  lines = ActivationLines({kLink}, "/", spool);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines, std::vector<std::string>{kLink});
  EXPECT_TRUE(spooled.empty());
  auto failed = ActivationLines({"a.jpg"}, "/", [](const std::vector<std::string>&) {
    return base::Result<std::string>(base::Error::New("disk full"));
  });
  EXPECT_FALSE(failed.ok());
}

// What a web page can make a browser hand to the desktop's opener, and what a shell or a
// desktop could make of it. None of it is a photo: every one is refused as a link, and
// the photos beside it are not spooled either.
TEST(LaunchTargets, TextThatBeginsLikeALinkIsALinkAndRefusedUnlessItIsAnUploadLink) {
  std::string climb;
  for (int i = 0; i < 30; ++i) climb += "../";
  const std::string hex32(32, 'a');
  const std::string hostile[] = {
      // Opaque forms, which a path resolved against the working folder would climb out of.
      "brenvale-uploader:" + climb + "home/ana/Private",
      "brenvale-uploader:../Private",
      "brenvale-uploader:/home/ana/Private",
      "brenvale-uploader:~",
      "brenvale-uploader:~/Private",
      "brenvale-uploader:",
      "BRENVALE-UPLOADER:" + climb + "home/ana/Private",
      "Brenvale-Uploader:../Private",
      "brenvale-uploader:%2e%2e/%2e%2e/home/ana/Private",
      "brenvale-uploader:%2E%2E%2F%2E%2E%2Fhome",
      "brenvale-uploader:.%2e/.%2e/home",
      // White space and control bytes in front, which a browser drops.
      " brenvale-uploader:" + climb + "home/ana/Private",
      "\tbrenvale-uploader:../Private",
      "\nbrenvale-uploader:../Private",
      "\x01 brenvale-uploader:../Private",
      // A file: link inside a link.
      "brenvale-uploader:?handoff=file:///home/ana/Private",
      "brenvale-uploader:x/../?u=file:///home/ana/Private",
      "brenvale-uploader:file:///home/ana/Private",
      "brenvale-uploader://upload?handoff=" + std::string(64, '1') + "&u=file:///home/ana/Private",
      "brenvale-uploader://upload?handoff=file:///home/ana/Private",
      // Hierarchical forms.
      "brenvale-uploader:///home/ana/Private",
      "brenvale-uploader://localhost/home/ana/Private",
      "brenvale-uploader://upload/../../home/ana/Private",
      "brenvale-uploader://upload?handoff=" + std::string(63, '1'),
      // Other schemes.
      "http:" + climb + "home/ana/Private",
      "http://example.com/x.jpg",
      "https://example.com/x.jpg",
      "javascript:alert(1)",
      "javascript:" + climb + "home/ana/Private",
      "data:image/jpeg;base64,/9j/",
      "x-y+z.w:../Private",
      "a:b.jpg",
      // The channel's own line for spooled photos is never taken from a launch.
      "handoff:" + hex32,
      // File URIs that name no local file.
      "file:relative.jpg",
      "file://server/share/a.jpg",
      "file:///a.jpg?x=1",
  };
  for (const auto& text : hostile) {
    SCOPED_TRACE(text);
    if (text.rfind("file:", 0) != 0) {
      EXPECT_FALSE(IsPhotoArgument(text));
    }
    bool spooled = false;
    auto lines = ActivationLines({"IMG_1.jpg", text, "/abs/IMG_2.jpg"}, "/home/ana/work",
                                 [&](const std::vector<std::string>&) -> base::Result<std::string> {
                                   spooled = true;
                                   return hex32;
                                 });
    ASSERT_FALSE(lines.ok()) << (lines->size() > 1 ? (*lines)[1] : "");
    EXPECT_TRUE(lines.error().Is(platform::ErrInvalidLink)) << lines.error().Message();
    EXPECT_FALSE(spooled);
  }
}

}  // namespace
}  // namespace brenvale::app
