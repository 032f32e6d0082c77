// What a launch hands over: links as they are, runs of photos (paths and file URIs,
// resolved against the working folder) as one request each, in the order given.
#include "app/launch_targets.h"

#include <gtest/gtest.h>

#include "platform/handoff_spool.h"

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
  // Records each run and numbers its id, so the ids in the result show which run became which
  // line.
  SpoolPhotos spool = [&](const std::vector<std::string>& paths) -> base::Result<std::string> {
    spooled.push_back(paths);
    return std::string(31, 'a') + std::to_string(spooled.size());
  };
  // The first three targets form run 1, the link closes it, /abs/./c.jpg alone is run 2, and the
  // web address passes through as a link. Against /home/ana/work, ../shoot/ becomes
  // /home/ana/shoot/ with its trailing slash kept.
  auto lines = ActivationLines({"IMG_1.jpg", "../shoot/", "file:///srv/a%20b.jpg", kLink,
                                "/abs/./c.jpg", "https://example.com/x.jpg"},
                               "/home/ana/work", spool);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines,
            (std::vector<std::string>{platform::HandoffLine(std::string(31, 'a') + "1"), kLink,
                                      platform::HandoffLine(std::string(31, 'a') + "2"),
                                      "https://example.com/x.jpg"}));
  EXPECT_EQ(spooled,
            (std::vector<std::vector<std::string>>{
                {"/home/ana/work/IMG_1.jpg", "/home/ana/shoot/", "/srv/a b.jpg"}, {"/abs/c.jpg"}}));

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

}  // namespace
}  // namespace brenvale::app
