// The desktop's proxy as libproxy reads it: here from the variables and a PAC file.
#include "platform/desktop_proxy.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvale::platform {
namespace {

using brenvale::testing::ScopedEnv;
using Answers = std::vector<std::string>;

TEST(DesktopProxyTest, FollowsTheVariablesAndPacFiles) {
  {
    ScopedEnv http("http_proxy", "http://proxy.example:3128");
    ScopedEnv https("https_proxy", "http://ann:harbour7@secure-proxy.example:3129");
    ScopedEnv no("no_proxy", "intranet.example");
    EXPECT_EQ(DesktopProxiesFor("https://api.example:443/"),
              Answers{"http://ann:harbour7@secure-proxy.example:3129"});
    EXPECT_EQ(DesktopProxiesFor("http://api.example:80/"), Answers{"http://proxy.example:3128"});
    EXPECT_EQ(DesktopProxiesFor("https://intranet.example:443/"), Answers{"direct://"});
  }
  brenvale::testing::TempDir dir;
  const std::string pac = dir.WriteFile("proxy.pac", R"(
function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".example")) return "PROXY office-proxy.example:8080; DIRECT";
  return "DIRECT";
})");
  ScopedEnv http("http_proxy", "pac+file://" + pac);
  ScopedEnv https("https_proxy", "pac+file://" + pac);
  EXPECT_EQ(DesktopProxiesFor("https://uploads.example:443/"),
            (Answers{"http://office-proxy.example:8080", "direct://"}));
  EXPECT_EQ(DesktopProxiesFor("https://elsewhere.org:443/"), Answers{"direct://"});
}

}  // namespace
}  // namespace brenvale::platform
