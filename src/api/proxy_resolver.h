// The proxy per address the uploader talks to, from the desktop's answers (a lookup the
// platform layer gives: its variables, settings and PAC files). Answers are kept per
// host for a short while, so a PAC script runs once per host and not once per request;
// loopback addresses are never proxied.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brenvale::api {

class ProxyResolver {
 public:
  using Clock = std::chrono::steady_clock;
  // The desktop's answer for one URL, in libproxy's form: "direct://",
  // "http://host:port", "socks5://host:port", … in the order to try.
  using Lookup = std::function<std::vector<std::string>(const std::string& url)>;

  struct Options {
    std::chrono::seconds keep{30};  // how long an answer for a host is used
    // Lets a test put a proxy in front of a service on this machine.
    bool proxyLoopback = false;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // Asks lookup, only for addresses that are not loopback. lookup may be called from
  // several threads at once.
  ProxyResolver(Options options, Lookup lookup);
  ~ProxyResolver();
  ProxyResolver(const ProxyResolver&) = delete;
  ProxyResolver& operator=(const ProxyResolver&) = delete;

  // The proxy for curl ("http://host:port", "socks5h://host:port", with any user and
  // password the desktop gives), or "" for a direct connection. May block while a PAC
  // file is fetched and run: call it off the UI thread.
  std::string ProxyFor(const std::string& url);

  // What ProxyFor(url) uses, for people: "http://proxy.example:3128" without user or
  // password, or "none".
  std::string Describe(const std::string& url);

 private:
  struct Kept {
    std::string proxy;
    Clock::time_point until;
  };

  Options options_;
  Lookup lookup_;  // empty: libproxy
  std::mutex mu_;
  std::map<std::string, Kept> kept_;  // by "scheme://host:port"; guarded by mu_
};

// The proxy without its user and password: "http://ann:secret@proxy:3128" reads
// "http://proxy:3128".
std::string WithoutCredentials(const std::string& proxy);

}  // namespace brenvale::api
