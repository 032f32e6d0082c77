// The proxy per address the uploader talks to, from the desktop's answers (a lookup the
// platform layer gives: its variables, settings and PAC files). Answers are kept per
// host for a short while, so a PAC script runs once per host and not once per request;
// loopback addresses are never proxied.
//
// The desktop is asked on one thread of the resolver's own, one host at a time. A
// caller waits for the answer only as long as its context runs and at most for the
// resolver's patience, then goes direct: a PAC file whose server never answers holds
// neither the transfers nor a stop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"

namespace brenvale::api {

class ProxyResolver {
 public:
  using Clock = std::chrono::steady_clock;
  // The desktop's answer for one URL, in libproxy's form: "direct://",
  // "http://host:port", "socks5://host:port", … in the order to try.
  using Lookup = std::function<std::vector<std::string>(const std::string& url)>;

  struct Options {
    std::chrono::seconds keep{30};  // how long an answer for a host is used
    // How long a request waits for the desktop's answer before it goes direct. A
    // direct answer given this way is kept like any other, unless the desktop's own
    // answer arrives after all.
    std::chrono::milliseconds patience{5000};
    // Lets a test put a proxy in front of a service on this machine.
    bool proxyLoopback = false;
    // When a kept answer is too old.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Times a request's wait for the desktop (patience).
    base::Clock* waits = &base::SystemClock();
  };

  // Asks lookup, only for addresses that are not loopback, and only from the resolver's
  // thread; lookup lives as long as a question that is still being answered.
  ProxyResolver(Options options, Lookup lookup);
  // Does not wait for a question the desktop is still answering.
  ~ProxyResolver();
  ProxyResolver(const ProxyResolver&) = delete;
  ProxyResolver& operator=(const ProxyResolver&) = delete;

  // The proxy for curl ("http://host:port", "socks5h://host:port", with any user and
  // password the desktop gives), or "" for a direct connection, also when the desktop
  // took longer than the patience. ctx's error when it ended first.
  base::Result<std::string> ProxyFor(const base::Context& ctx, const std::string& url);

  // What ProxyFor(url) uses, for people: "http://proxy.example:3128" without user or
  // password, or "none" (also when ctx ended first).
  std::string Describe(const base::Context& ctx, const std::string& url);

 private:
  struct Question;
  struct Shared;
  std::shared_ptr<Shared> shared_;  // also the resolver thread's
};

// The proxy without its user and password: "http://ann:secret@proxy:3128" reads
// "http://proxy:3128".
std::string WithoutCredentials(const std::string& proxy);

}  // namespace brenvale::api
