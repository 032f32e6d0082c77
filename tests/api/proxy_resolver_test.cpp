// Choosing the proxy per address: loopback goes direct without asking, answers are kept
// per host for a while, the desktop's answers become curl's, a desktop that does not
// answer in time holds no request, and people never see a proxy's password.
#include "api/proxy_resolver.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "base/clock.h"
#include "base/signal.h"

namespace brenvale::api {
namespace {

using Clock = ProxyResolver::Clock;
using std::chrono::seconds;

// The proxy for url, or the error's text in brackets.
std::string proxyFor(ProxyResolver& proxies, const std::string& url,
                     const base::Context& ctx = base::Context::Background()) {
  auto proxy = proxies.ProxyFor(ctx, url);
  return proxy.ok() ? *proxy : "<" + proxy.error().Message() + ">";
}

// A desktop whose every answer waits until the test releases it, as one does while a
// PAC file's server never answers. Its state lives apart from the test's frame: a
// lookup may outlive the resolver that asked it.
class StalledDesktop {
 public:
  ProxyResolver::Lookup Lookup() const {
    return [state = state_](const std::string& url) {
      {
        std::lock_guard lock(state->mu);
        state->asked.push_back(url);
      }
      state->entered.Fire();
      (void)state->release.Wait(base::Context::Background());
      return std::vector<std::string>{"http://proxy.example:3128"};
    };
  }
  // Waits until a lookup has begun.
  void WaitAsked() const { (void)state_->entered.Wait(base::Context::Background()); }
  void Release() const { state_->release.Fire(); }
  std::vector<std::string> Asked() const {
    std::lock_guard lock(state_->mu);
    return state_->asked;
  }

 private:
  struct State {
    std::mutex mu;
    std::vector<std::string> asked;
    base::Signal entered, release;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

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
    EXPECT_EQ(proxyFor(proxies, loopback), "") << loopback;
  }
  EXPECT_TRUE(asked.empty()) << "loopback is never asked about";

  EXPECT_EQ(proxyFor(proxies, "https://api.example/v1/session"), "http://proxy.example:3128");
  EXPECT_EQ(proxyFor(proxies, "https://api.example/v1/galleries?cursor=2"),
            "http://proxy.example:3128");
  EXPECT_EQ(proxyFor(proxies, "https://parts.example:8443/b/1?sig=x"), "http://proxy.example:3128");
  EXPECT_EQ(asked,
            (std::vector<std::string>{"https://api.example:443/", "https://parts.example:8443/"}));
  now += std::chrono::seconds(31);
  proxyFor(proxies, "https://api.example/v1/session");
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
    EXPECT_EQ(proxyFor(proxies, "https://api.example/"), c.proxy) << c.proxy;
  }
}

TEST(ProxyResolverTest, ADesktopThatDoesNotAnswerInTimeHoldsNoRequest) {
  base::ManualClock clock;
  StalledDesktop desktop;
  ProxyResolver::Options options;
  options.patience = seconds(5);
  options.waits = &clock;
  ProxyResolver proxies(options, desktop.Lookup());

  // Two requests to one host share its question; when the patience runs out, both go
  // direct, and so does the next one, without waiting again.
  auto first = std::async(std::launch::async,
                          [&] { return proxyFor(proxies, "https://api.example/v1/session"); });
  auto second = std::async(std::launch::async,
                           [&] { return proxyFor(proxies, "https://api.example/v1/galleries"); });
  clock.WaitForSleepers(2);
  clock.Advance(seconds(5));
  EXPECT_EQ(first.get(), "");
  EXPECT_EQ(second.get(), "");
  EXPECT_EQ(proxyFor(proxies, "https://api.example/v1/session"), "");
  EXPECT_EQ(clock.Sleeps().size(), 2u);

  // Another host's request waits behind the stalled question only until its caller
  // stops.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto stopped = std::async(std::launch::async, [&, ctx = ctx] {
    return proxyFor(proxies, "https://parts.example/b/1", ctx);
  });
  clock.WaitForSleepers(1);
  cancel();
  EXPECT_EQ(stopped.get(), "<context canceled>");
  EXPECT_EQ(proxyFor(proxies, "https://parts.example/b/1", ctx), "<context canceled>");

  // Once the desktop answers, the questions are answered in turn and the real answer
  // replaces the direct stand-in.
  desktop.Release();
  EXPECT_EQ(proxyFor(proxies, "https://third.example/"), "http://proxy.example:3128");
  EXPECT_EQ(proxyFor(proxies, "https://api.example/v1/session"), "http://proxy.example:3128");
  EXPECT_EQ(desktop.Asked(),
            (std::vector<std::string>{"https://api.example:443/", "https://parts.example:443/",
                                      "https://third.example:443/"}));
}

TEST(ProxyResolverTest, ItsEndDoesNotWaitForADesktopStillAnswering) {
  base::ManualClock clock;
  StalledDesktop desktop;
  ProxyResolver::Options options;
  options.waits = &clock;
  auto proxies = std::make_unique<ProxyResolver>(options, desktop.Lookup());
  auto asked =
      std::async(std::launch::async, [&] { return proxyFor(*proxies, "https://api.example/"); });
  desktop.WaitAsked();
  clock.WaitForSleepers(1);
  clock.Advance(options.patience);
  EXPECT_EQ(asked.get(), "");
  proxies.reset();  // returns with the lookup still running
  desktop.Release();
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
  EXPECT_EQ(proxies.Describe(base::Context::Background(), "https://api.example/"),
            "http://proxy.example:3128");
  ProxyResolver none({}, [](const std::string&) { return std::vector<std::string>{"direct://"}; });
  EXPECT_EQ(none.Describe(base::Context::Background(), "https://api.example/"), "none");
}

}  // namespace
}  // namespace brenvale::api
