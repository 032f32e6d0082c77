#include "platform/url.h"

#include "base/curl_library.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/utf8.h"

namespace brenvale::platform {
namespace {

constexpr std::string_view kScheme = "brenvale-uploader";
constexpr std::string_view kHost = "upload";
constexpr std::string_view kKey = "handoff";
constexpr size_t kCodeLength = 64;

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Form decoding of one key or value: "+" is a space, every "%" must start a
// two-digit escape.
std::optional<std::string> unescapeForm(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Strict form decoding: a ";" inside a pair or a bad escape fails the whole query;
// empty pieces between "&" are skipped.
std::optional<std::map<std::string, std::vector<std::string>>> parseQuery(std::string_view q) {
  std::map<std::string, std::vector<std::string>> values;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view piece = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (piece.empty()) continue;
    if (piece.find(';') != std::string_view::npos) return std::nullopt;
    size_t eq = piece.find('=');
    auto key = unescapeForm(piece.substr(0, eq));
    auto value = unescapeForm(eq == std::string_view::npos ? "" : piece.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    values[*key].push_back(std::move(*value));
  }
  return values;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { base::OpenedCurl().urlCleanup(u); }
};

// One part of a parsed URL; nullopt when the URL has none.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (base::OpenedCurl().urlGet(url, part, &value, 0) != CURLUE_OK || value == nullptr) {
    return std::nullopt;
  }
  std::string out(value);
  base::OpenedCurl().free(value);
  return out;
}

}  // namespace

base::Result<std::string> ParseURL(std::string_view link) {
  if (link.size() > kMaxLinkBytes || !base::ValidUTF8(link)) return ErrInvalidLink;
  // Control bytes (NUL above all, which would cut the text short for the parser) and
  // any "#" are refused before parsing.
  for (char c : link) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '#') return ErrInvalidLink;
  }

  if (!base::Curl()) return ErrInvalidLink;
  std::unique_ptr<CURLU, UrlDeleter> url(base::OpenedCurl().url());
  if (!url) return ErrInvalidLink;
  std::string text(link);
  if (base::OpenedCurl().urlSet(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return ErrInvalidLink;
  }
  if (urlPart(url.get(), CURLUPART_SCHEME) != kScheme) return ErrInvalidLink;
  if (urlPart(url.get(), CURLUPART_HOST) != kHost) return ErrInvalidLink;
  for (CURLUPart absent : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_PORT,
                           CURLUPART_FRAGMENT}) {
    if (urlPart(url.get(), absent)) return ErrInvalidLink;
  }
  // The parser is lenient about the authority (escapes, an empty port, extra slashes)
  // and reports an empty path as "/", so the raw text must also read exactly
  // scheme "://upload" followed by the query or the end.
  std::string_view rest = link;
  if (!base::EqualFold(rest.substr(0, kScheme.size()), kScheme)) return ErrInvalidLink;
  rest.remove_prefix(kScheme.size());
  constexpr std::string_view kAuthority = "://upload";
  if (rest.substr(0, kAuthority.size()) != kAuthority) return ErrInvalidLink;
  rest.remove_prefix(kAuthority.size());
  if (rest.empty() || rest.front() != '?') return ErrInvalidLink;

  auto values = parseQuery(rest.substr(1));
  if (!values || values->size() != 1) return ErrInvalidLink;
  const auto& [key, list] = *values->begin();
  if (key != kKey || list.size() != 1) return ErrInvalidLink;
  const std::string& code = list.front();
  if (code.size() != kCodeLength) return ErrInvalidLink;
  for (char c : code) {
    if (!isHex(c)) return ErrInvalidLink;
  }
  return code;
}

}  // namespace brenvale::platform
