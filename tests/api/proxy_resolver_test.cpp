// Choosing the proxy per address: loopback goes direct without asking, answers are kept
// per host for a while, the desktop's answers become curl's, and people never see a
// proxy's password.
#include "api/proxy_resolver.h"

#include <gtest/gtest.h>

namespace brenvale::api {
namespace {

using Clock = ProxyResolver::Clock;

TEST(ProxyResolverTest, LoopbackGoesDirectAndAnswersAreKeptPerHostForAWhile) {
  std::vector<std::string> asked;
  Clock::time_point now{};
  ProxyResolver::Options options;
  options.keep = std::chrono::seconds(30);
  options.now = [&] { return now; };
  ProxyResolver proxies(options, [&](const std::string& url) {
    asked.push_back(url);
    return std::vector<std::string>{"http://proxy.example:3128"};
  });

  for (const char* loopback : {"http://127.0.0.1:8080/v1/session", "http://localhost/",
                               "http://127.3.2.1/", "http://[::1]:9/", "http://LOCALHOST:5/"}) {
    EXPECT_EQ(proxies.ProxyFor(loopback), "") << loopback;
  }
  EXPECT_TRUE(asked.empty()) << "loopback is never asked about";

  EXPECT_EQ(proxies.ProxyFor("https://api.example/v1/session"), "http://proxy.example:3128");
  EXPECT_EQ(proxies.ProxyFor("https://api.example/v1/galleries?cursor=2"),
            "http://proxy.example:3128");
  EXPECT_EQ(proxies.ProxyFor("https://parts.example:8443/b/1?sig=x"), "http://proxy.example:3128");
  EXPECT_EQ(asked,
            (std::vector<std::string>{"https://api.example:443/", "https://parts.example:8443/"}));
  now += std::chrono::seconds(31);
  proxies.ProxyFor("https://api.example/v1/session");
  EXPECT_EQ(asked.size(), 3u) << "asked again once the answer is old";
}

TEST(ProxyResolverTest, TheFirstAnswerCurlCanUseIsTaken) {
  struct Case {
    std::vector<std::string> answers;
    std::string proxy;
  };
  const Case cases[] = {
      {{"direct://"}, ""},
      {{}, ""},
      {{"http://ann:pw@proxy:3128", "direct://"}, "http://ann:pw@proxy:3128"},
      {{"https://proxy:443"}, "https://proxy:443"},
      {{"socks://gate:1080"}, "socks5h://gate:1080"},
      {{"socks5://gate:1080"}, "socks5h://gate:1080"},
      {{"socks4://gate:1080"}, "socks4a://gate:1080"},
      {{"ftp://odd:21", "garbage", "http://second:8080"}, "http://second:8080"},
      {{"direct://", "http://never:1"}, ""},
  };
  for (const Case& c : cases) {
    ProxyResolver proxies({}, [&](const std::string&) { return c.answers; });
    EXPECT_EQ(proxies.ProxyFor("https://api.example/"), c.proxy) << c.proxy;
  }
}

TEST(ProxyResolverTest, PeopleSeeTheProxyWithoutItsPassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://ann:s3cret@proxy.example:3128", "http://proxy.example:3128"},
      {"http://ann:p@ss/w@proxy.example:3128", "http://proxy.example:3128"},
      {"socks5h://ann@gate:1080", "socks5h://gate:1080"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
  };
  for (const auto& [proxy, shown] : cases) EXPECT_EQ(WithoutCredentials(proxy), shown);

  ProxyResolver proxies({}, [](const std::string&) {
    return std::vector<std::string>{"http://ann:s3cret@proxy.example:3128"};
  });
  EXPECT_EQ(proxies.Describe("https://api.example/"), "http://proxy.example:3128");
  ProxyResolver none({}, [](const std::string&) { return std::vector<std::string>{"direct://"}; });
  EXPECT_EQ(none.Describe("https://api.example/"), "none");
}

}  // namespace
}  // namespace brenvale::api
