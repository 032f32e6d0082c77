// The part upload: the one exchange that bypasses the JSON pipeline. It streams the
// part straight from its reader to a presigned object-storage URL.
#include <string_view>

#include "api/client.h"
#include "api/transport.h"
#include "api/url_parts.h"

namespace brenvale::api {

namespace {

// Letters are ASCII's, whatever the locale: in some the C library keeps 'I' upper case
// and 'i' lower case.
bool asciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool tokenChar(unsigned char c) {
  return asciiLetter(c) || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// "x-amz-date" → "X-Amz-Date"; "" when the name is not a valid header name.
std::string canonicalHeaderName(const std::string& name) {
  if (name.empty()) return "";
  std::string out;
  bool upper = true;
  for (unsigned char c : name) {
    if (c >= 0x80 || !tokenChar(c)) return "";
    if (asciiLetter(c)) c = static_cast<unsigned char>(upper ? (c & ~0x20) : (c | 0x20));
    out.push_back(static_cast<char>(c));
    upper = c == '-';
  }
  return out;
}

bool validHeaderValue(const std::string& value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Headers that describe the request itself; the transport sets them from the URL and
// the part's length, so a signed copy is not sent twice.
bool transportHeader(const std::string& canonical) {
  return canonical == "Host" || canonical == "Content-Length" || canonical == "Transfer-Encoding" ||
         canonical == "Trailer";
}

}  // namespace

bool ValidPartURL(const std::string& url) {
  auto parts = detail::parseURL(url);
  return parts && parts->scheme == "https" && !parts->hasUser && !parts->hasPort &&
         !parts->hasFragment && !parts->host.empty() && std::regex_match(parts->host, b2Host());
}

bool Client::partURLAllowed(const std::string& url) const {
  if (ValidPartURL(url)) return true;
  if (options_.Release || loopbackHost_.empty()) return false;
  auto parts = detail::parseURL(url);
  return parts && parts->scheme == "http" && parts->host == loopbackHost_ && !parts->hasUser &&
         !parts->hasFragment;
}

base::Error Client::PutPart(const base::Context& ctx, const SignedPart& part, Reader& reader) {
  if (part.Bytes <= 0 || !partURLAllowed(part.URL)) return ErrResponse;
  detail::Exchange x;
  x.method = "PUT";
  x.url = part.URL;
  x.upload = &reader;
  x.uploadBytes = part.Bytes;
  x.timeout = options_.PartTimeout;
  x.limit = options_.UploadLimit.get();
  x.proxies = options_.Proxies.get();
  x.keep = [](long) -> size_t { return 0; };  // the answer body is never read
  bool expect = false;
  for (const auto& [name, value] : part.Headers) {
    std::string canonical = canonicalHeaderName(name);
    if (canonical.empty() || !validHeaderValue(value)) return ErrResponse;
    if (transportHeader(canonical)) continue;
    expect = expect || canonical == "Expect";
    // curl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
    x.headers.push_back(value.empty() ? canonical + ";" : canonical + ": " + value);
  }
  // No "Expect: 100-continue" round trip of our own: send the signed request as is.
  if (!expect) x.headers.push_back("Expect:");

  detail::Outcome out = transport_->Perform(ctx, x);
  if (out.proxyFailure != detail::ProxyFailure::None) {
    if (auto err = ctx.Err()) return err;
    return detail::ProxyError(out.proxyFailure, ErrResponse);
  }
  bool answered = out.status != 0 && !out.redirect && !out.readerError;
  if (!answered) {
    if (auto err = ctx.Err()) return err;
    if (out.readerError) return base::Errorf("{}: {}", ErrResponse, out.readerError.Message());
    return ErrResponse;
  }
  if (out.status >= 200 && out.status <= 299) return {};
  return base::Error::Make(HTTPError{static_cast<int>(out.status), ""});
}

}  // namespace brenvale::api
