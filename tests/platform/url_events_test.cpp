/*
 * Checks that ReceiveURL passes only well-formed upload links to the installed handler, drops the
 * others, and lets a handler replace itself while it runs.
 */
#include "platform/url_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvale::platform {
namespace {

TEST(URLEvents, OnlyCheckedLinksReachTheHandler) {
  const std::string good = "brenvale-uploader://upload?handoff=" + std::string(64, 'a');
  ReceiveURL(good);  // no handler yet: dropped

  std::vector<std::string> got;
  InstallURLHandler([&](const std::string& link) { got.push_back(link); });
  for (const std::string& bad :
       {good + "#", "brenvale-uploader://uploads?handoff=" + std::string(64, 'a'),
        "brenvale-uploader://upload?handoff=" + std::string(63, 'a')}) {
    ReceiveURL(bad);
  }
  // The only link recorded: the one sent before installation was not kept for later delivery.
  ReceiveURL(good);
  EXPECT_EQ(got, std::vector<std::string>{good});

  // The handler may replace itself; the replacement gets the next link.
  std::vector<std::string> later;
  InstallURLHandler([&](const std::string&) {
    InstallURLHandler([&](const std::string& link) { later.push_back(link); });
  });
  // The first link runs the outer handler, which only installs the inner one; the second is the
  // one that lands in later.
  ReceiveURL(good);
  ReceiveURL(good);
  EXPECT_EQ(later, std::vector<std::string>{good});
  // The installed handler refers to a local of this test, so it must not outlast it.
  InstallURLHandler(nullptr);
}

}  // namespace
}  // namespace brenvale::platform
