// How the development service counts a part sent again: the crash soak fails on a part
// the uploader had every reason to know was held, and only on that.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devservice/stats.h"

namespace brenvale::devservice {
namespace {

struct Case {
  const char* name;
  std::function<void(Stats&)> first;  // part 1 of upload "up" sent and held, and after
  const char* counted;                // the counter a second PUT of the part adds to
};

int64_t counter(const Stats& stats, const char* name) {
  const auto counters = stats.ToJson()["counters"];
  return counters.contains(name) ? counters[name].get<int64_t>() : 0;
}

TEST(DevserviceStats, APartSentAgainCountsAsWhyTheUploaderCouldNotKnow) {
  const std::map<int, int64_t> none, held{{1, 100}};
  auto arrivesWhileViewed = [&](Stats& s) {
    s.PartArriving("up", 1);
    s.UploadViewed("up", none);
    s.PartReceived("up", 1, false);
    s.PartArrived("up", 1);
  };
  const std::vector<Case> cases = {
      {"held and shown",
       [&](Stats& s) {
         s.PartReceived("up", 1, false);
         s.UploadViewed("up", held);
       },
       "parts.resent_while_held"},
      {"answer cut",
       [](Stats& s) {
         s.PartReceived("up", 1, false);
         s.PartAnswerCut("up", 1);
       },
       "parts.resent_after_cut"},
      {"viewed while it arrived", arrivesWhileViewed, "parts.resent_after_view"},
      {"viewed while it arrived, then shown held",
       [&](Stats& s) {
         arrivesWhileViewed(s);
         s.UploadViewed("up", held);
       },
       "parts.resent_while_held"},
  };
  for (const Case& c : cases) {
    Stats stats;
    c.first(stats);
    stats.PartReceived("up", 1, true);
    for (const char* name :
         {"parts.resent_while_held", "parts.resent_after_cut", "parts.resent_after_view"}) {
      EXPECT_EQ(counter(stats, name), std::string(name) == c.counted ? 1 : 0)
          << c.name << ": " << name;
    }
  }
}

}  // namespace
}  // namespace brenvale::devservice
