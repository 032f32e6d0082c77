#include "api/proxy_resolver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "api/url_parts.h"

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

ProxyResolver::ProxyResolver(Options options, Lookup lookup)
    : options_(std::move(options)), lookup_(std::move(lookup)) {}

ProxyResolver::~ProxyResolver() = default;

std::string ProxyResolver::ProxyFor(const std::string& url) {
  const auto parts = detail::parseURL(url);
  if (!parts || parts->host.empty()) return "";
  if (!options_.proxyLoopback && loopbackHost(parts->host)) return "";
  std::string port = parts->port;
  if (port.empty()) port = parts->scheme == "https" ? "443" : "80";
  const bool v6 = parts->host.find(':') != std::string::npos;
  const std::string origin =
      parts->scheme + "://" + (v6 ? "[" + parts->host + "]" : parts->host) + ":" + port;
  {
    std::lock_guard lock(mu_);
    auto it = kept_.find(origin);
    if (it != kept_.end() && options_.now() < it->second.until) return it->second.proxy;
  }
  // The host decides, not the path: one answer serves every request to it.
  std::string proxy = usable(lookup_ ? lookup_(origin + "/") : std::vector<std::string>{});
  std::lock_guard lock(mu_);
  kept_[origin] = Kept{proxy, options_.now() + options_.keep};
  return proxy;
}

std::string ProxyResolver::Describe(const std::string& url) {
  const std::string proxy = ProxyFor(url);
  return proxy.empty() ? "none" : WithoutCredentials(proxy);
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
