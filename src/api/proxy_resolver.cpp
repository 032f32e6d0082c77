#include "api/proxy_resolver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "api/url_parts.h"
#include "base/signal.h"
#include "base/thread_start.h"

namespace brenvale::api {

namespace {

bool loopbackHost(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// The first answer curl can use, in curl's spelling; "" for a direct connection.
std::string usable(const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) {
    const auto colon = answer.find("://");
    if (colon == std::string::npos) continue;
    const std::string scheme = answer.substr(0, colon);
    const std::string rest = answer.substr(colon);
    if (scheme == "direct") return "";
    if (scheme == "http" || scheme == "https") return answer;
    // Names are resolved by the proxy, as a browser does with a SOCKS proxy.
    if (scheme == "socks" || scheme == "socks5") return "socks5h" + rest;
    if (scheme == "socks4" || scheme == "socks4a") return "socks4a" + rest;
  }
  return "";
}

}  // namespace

// One host's question to the desktop, shared by every request that waits for it.
struct ProxyResolver::Question {
  std::string origin;
  base::Signal answered;
  bool done = false;  // guarded by Shared::mu, like proxy
  std::string proxy;
};

struct ProxyResolver::Shared {
  struct Kept {
    std::string proxy;
    Clock::time_point until;
  };

  Options options;
  Lookup lookup;  // empty: every host goes direct
  std::mutex mu;
  std::condition_variable asked;
  std::map<std::string, Kept> kept;                       // by "scheme://host:port"
  std::map<std::string, std::shared_ptr<Question>> open;  // asked and not yet answered
  std::deque<std::shared_ptr<Question>> waiting;          // not yet taken by the thread
  std::thread thread;                                     // started by the first question
  bool asking = false;                                    // the thread is inside lookup
  bool stop = false;

  std::string ask(const std::string& origin) const {
    // The host decides, not the path: one answer serves every request to it.
    return usable(lookup ? lookup(origin + "/") : std::vector<std::string>{});
  }

  void keep(const std::string& origin, const std::string& proxy) {
    kept[origin] = Kept{proxy, options.now() + options.keep};
  }

  void run() {
    std::unique_lock lock(mu);
    for (;;) {
      asked.wait(lock, [this] { return stop || !waiting.empty(); });
      if (stop) return;
      std::shared_ptr<Question> question = std::move(waiting.front());
      waiting.pop_front();
      asking = true;
      lock.unlock();
      std::string proxy = ask(question->origin);
      lock.lock();
      asking = false;
      keep(question->origin, proxy);
      open.erase(question->origin);
      question->proxy = std::move(proxy);
      question->done = true;
      lock.unlock();
      question->answered.Fire();
      lock.lock();
    }
  }
};

ProxyResolver::ProxyResolver(Options options, Lookup lookup) : shared_(std::make_shared<Shared>()) {
  shared_->options = std::move(options);
  shared_->lookup = std::move(lookup);
}

ProxyResolver::~ProxyResolver() {
  bool asking = false;
  {
    std::lock_guard lock(shared_->mu);
    shared_->stop = true;
    shared_->waiting.clear();
    asking = shared_->asking;
  }
  shared_->asked.notify_all();
  if (!shared_->thread.joinable()) return;
  // A lookup cannot be interrupted: the thread finishes it on its own, keeping what it
  // uses alive, and ends.
  if (asking) {
    shared_->thread.detach();
  } else {
    shared_->thread.join();
  }
}

base::Result<std::string> ProxyResolver::ProxyFor(const base::Context& ctx,
                                                  const std::string& url) {
  if (base::Error err = ctx.Err()) return err;
  const auto parts = detail::parseURL(url);
  if (!parts || parts->host.empty()) return std::string();
  Shared& s = *shared_;
  if (!s.options.proxyLoopback && loopbackHost(parts->host)) return std::string();
  std::string port = parts->port;
  if (port.empty()) port = parts->scheme == "https" ? "443" : "80";
  const bool v6 = parts->host.find(':') != std::string::npos;
  const std::string origin =
      parts->scheme + "://" + (v6 ? "[" + parts->host + "]" : parts->host) + ":" + port;

  std::shared_ptr<Question> question;
  {
    std::lock_guard lock(s.mu);
    if (auto it = s.kept.find(origin); it != s.kept.end() && s.options.now() < it->second.until) {
      return it->second.proxy;
    }
    if (auto it = s.open.find(origin); it != s.open.end()) {
      question = it->second;
    } else {
      if (!s.thread.joinable()) {
        auto started = base::StartThread([shared = shared_] { shared->run(); });
        if (started.ok()) s.thread = std::move(*started);
      }
      if (s.thread.joinable()) {
        question = std::make_shared<Question>();
        question->origin = origin;
        s.open.emplace(origin, question);
        s.waiting.push_back(question);
        s.asked.notify_one();
      }
    }
  }
  if (!question) {
    // No thread to ask on: asking here beats going direct where a proxy is a must.
    std::string proxy = s.ask(origin);
    std::lock_guard lock(s.mu);
    s.keep(origin, proxy);
    return proxy;
  }

  (void)s.options.waits->Sleep(ctx, s.options.patience, &question->answered);
  std::lock_guard lock(s.mu);
  if (question->done) return question->proxy;
  if (base::Error err = ctx.Err()) return err;
  // The desktop took too long: direct, and for a while without waiting again, unless
  // its answer comes in meanwhile.
  s.keep(origin, "");
  return std::string();
}

std::string ProxyResolver::Describe(const base::Context& ctx, const std::string& url) {
  const auto proxy = ProxyFor(ctx, url);
  return !proxy.ok() || proxy->empty() ? "none" : WithoutCredentials(*proxy);
}

std::string WithoutCredentials(const std::string& proxy) {
  const auto start = proxy.find("://");
  const size_t host = start == std::string::npos ? 0 : start + 3;
  // The last "@": a password may hold "/" or "@" itself. Proxy addresses carry no path
  // that could hold one, and cutting too much only shortens what people read.
  const auto at = proxy.rfind('@');
  if (at == std::string::npos || at < host) return proxy;
  return proxy.substr(0, host) + proxy.substr(at + 1);
}

}  // namespace brenvale::api
