/*
 * Reads URLs twice, once through curl and once from the raw text, and reports the pieces as they
 * were written. parseURL lets curl decide whether the text is a URL at all, then cuts out the
 * authority by hand and compares the host it finds with curl's. The loopback check and the path
 * escaping work on plain text and need no curl. The functions share no state.
 */
#include "api/url_parts.h"

#include "base/curl_library.h"

#include <memory>
#include <string_view>

namespace brenvale::api::detail {

namespace {

struct URLDeleter {
  // parseURL checks base::Curl() before it creates a handle, so both deleters can go through
  // OpenedCurl() without checking again.
  void operator()(CURLU* h) const { base::OpenedCurl().urlCleanup(h); }
};
struct TextDeleter {
  void operator()(char* text) const { base::OpenedCurl().free(text); }
};

// ASCII only, whatever the locale: in some the C library keeps 'I' upper case.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool asciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The part as curl parsed it, "" when absent.
std::string partOf(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (base::OpenedCurl().urlGet(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return "";
  std::unique_ptr<char, TextDeleter> owned(raw);
  return std::string(raw);
}

}  // namespace

std::optional<URLParts> parseURL(const std::string& text) {
  if (!base::Curl()) return std::nullopt;
  std::unique_ptr<CURLU, URLDeleter> url(base::OpenedCurl().url());
  if (!url) return std::nullopt;
  // The flag lets schemes through that curl itself cannot speak, so a caller has to judge the
  // scheme in the result.
  if (base::OpenedCurl().urlSet(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  URLParts parts;
  parts.scheme = lower(partOf(url.get(), CURLUPART_SCHEME));

  std::string_view rest(text);
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(colon + 1);
  std::string_view authority;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  parts.rest = std::string(rest);
  auto mark = rest.find_first_of("?#");
  // The first mark decides: "/a#b?c" has a fragment but no query, because a "?" after "#" belongs
  // to the fragment.
  parts.hasQuery = mark != std::string_view::npos && rest[mark] == '?';
  parts.hasFragment = rest.find('#') != std::string_view::npos;

  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    parts.hasUser = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view tail;
  // Colons inside brackets belong to the address, so the port is looked for only after "]":
  // "[::1]:80" gives the host "::1" and the tail ":80".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    tail = authority.substr(close + 1);
    if (!tail.empty() && tail.front() != ':') return std::nullopt;
  } else if (auto c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    tail = authority.substr(c);
  }
  if (!tail.empty()) {
    parts.hasPort = true;
    parts.port = std::string(tail.substr(1));
  }

  // Only a host that curl reads exactly as written is usable: a host curl would
  // normalise into something else is reported as no host at all.
  std::string curlHost = partOf(url.get(), CURLUPART_HOST);
  // curl keeps the brackets of an IPv6 host, while the host cut above has none.
  if (curlHost.size() >= 2 && curlHost.front() == '[' && curlHost.back() == ']') {
    curlHost = curlHost.substr(1, curlHost.size() - 2);
  }
  parts.host = curlHost == host ? std::string(host) : std::string();
  return parts;
}

std::optional<std::string> plainLoopbackOriginHost(std::string_view text) {
  constexpr std::string_view kScheme = "http://";
  if (text.size() < kScheme.size() ||
      lower(std::string(text.substr(0, kScheme.size()))) != kScheme) {
    return std::nullopt;
  }
  text.remove_prefix(kScheme.size());
  struct Host {
    std::string_view written, name;
  };
  for (const Host host :
       {Host{"localhost", "localhost"}, Host{"127.0.0.1", "127.0.0.1"}, Host{"[::1]", "::1"}}) {
    // This is only a prefix match. "localhost.example" passes it and is then refused below,
    // because its tail does not start with ":".
    if (text.substr(0, host.written.size()) != host.written) continue;
    std::string_view port = text.substr(host.written.size());
    if (port.empty()) return std::string(host.name);
    // The size includes the colon, so 2 to 6 means one to five digits. A first digit of 0 rules
    // out both ":0" and ":080".
    if (port.size() < 2 || port.size() > 6 || port[0] != ':' || port[1] == '0') return std::nullopt;
    long value = 0;
    for (char c : port.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    return std::string(host.name);
  }
  return std::nullopt;
}

std::string escapePathSegment(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  bool onlyDots = !text.empty() && text.find_first_not_of('.') == std::string::npos;
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15: the bytes C3 A9 become
  // "%C3%A9".
  for (unsigned char c : text) {
    bool keep = asciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '$' ||
                c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    if (c >= 0x80) keep = false;
    if (onlyDots) keep = false;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace brenvale::api::detail
