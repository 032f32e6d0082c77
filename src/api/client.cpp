/*
 * Checks the service origin when a client is made, then carries out JSON exchanges with it. New
 * accepts the production origin or a plain loopback one and builds the client around a shared
 * transport. request and requestJSON check and encode the input, let the transport perform the
 * exchange, and sort the outcome into an error or a parsed object. ValidToken stands apart and
 * checks only a token's form.
 */
#include "api/client.h"

#include <cctype>

#include "api/transport.h"
#include "api/url_parts.h"

namespace brenvale::api {

namespace {

constexpr long kCodeBodyLimit = 65'536;  // a 422 answer is read for its code only this far

bool loopbackName(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// The code of a 422 answer that says the photo is not a usable JPEG, else "".
std::string invalidJPEGCode(const detail::Outcome& out) {
  // An answer that was cut short or is too long is not parsed, and the caller then reports the
  // plain 422 without a code.
  if (!out.complete || out.cut || out.body.size() > static_cast<size_t>(kCodeBodyLimit)) return "";
  // With exceptions turned off, bad JSON gives a discarded value, which the object test below
  // refuses.
  auto json = nlohmann::json::parse(out.body, nullptr, false);
  if (!json.is_object()) return "";
  auto code = json.find("code");
  if (code == json.end() || !code->is_string() || *code != "invalid_jpeg") return "";
  return "invalid_jpeg";
}

}  // namespace

base::Result<std::shared_ptr<Client>> Client::New(const std::string& origin,
                                                  ClientOptions options) {
  // The origins a launch gives are accepted without the URL parser, so that the
  // transfer library it lives in is not loaded before the window shows. The production
  // origin is a build setting that parses (its test says so).
  if (origin == buildinfo::ProductionOrigin()) {
    return std::shared_ptr<Client>(new Client(origin, "", options));
  }
  if (auto host = detail::plainLoopbackOriginHost(origin)) {
    return std::shared_ptr<Client>(new Client(origin, *host, options));
  }
  auto parts = detail::parseURL(origin);
  if (!parts) return ErrResponse;
  if (parts->scheme != "http" || !loopbackName(parts->host) || parts->hasUser ||
      !parts->rest.empty()) {
    return ErrUnsupportedOrigin;
  }
  return std::shared_ptr<Client>(new Client(origin, parts->host, options));
}

Client::Client(std::string origin, std::string loopbackHost, ClientOptions options)
    : origin_(std::move(origin)),
      loopbackHost_(std::move(loopbackHost)),
      options_(options),
      transport_(std::make_shared<detail::Transport>()) {}

Client::~Client() = default;

base::Error Client::request(const base::Context& ctx, std::string_view method,
                            const std::string& path, const std::string& token,
                            const std::optional<nlohmann::ordered_json>& body,
                            nlohmann::json* answer) const {
  return requestJSON(ctx, method, path, token, body, answer, kAnswerLimit);
}

base::Error Client::requestJSON(const base::Context& ctx, std::string_view method,
                                const std::string& path, const std::string& token,
                                const std::optional<nlohmann::ordered_json>& body,
                                nlohmann::json* answer, size_t limit) const {
  detail::Exchange x;
  x.method = std::string(method);
  x.url = origin_ + path;
  x.timeout = options_.Timeout;
  x.proxies = options_.Proxies.get();
  if (body) {
    if (!body->is_object()) return ErrResponse;
    try {
      // File names need not be valid UTF-8; such bytes are sent as U+FFFD rather
      // than making the photo impossible to upload.
      x.body = body->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
      return base::Error::New("request body could not be encoded");
    }
  }
  // A line break in the token would end the Authorization header early and begin another, and a
  // space or line break in the path would break the request line, so nothing is sent.
  if (x.method.empty() || path.empty() || path.front() != '/' ||
      path.find_first_of(" \r\n\t") != std::string::npos ||
      token.find_first_of("\r\n") != std::string::npos) {
    return ErrResponse;
  }
  x.headers.push_back("Content-Type: application/json");
  if (!token.empty()) x.headers.push_back("Authorization: Bearer " + token);
  // Keeps one byte more than the limit, so that an answer that is too long can be told from one
  // that just fits: at 65,536 the 65,537th byte makes the size check below fail. Bodies of other
  // statuses are not needed.
  x.keep = [limit](long status) -> size_t {
    if (status >= 200 && status <= 299) return limit + 1;
    if (status == 422) return limit + 1;
    return 0;
  };

  detail::Outcome out = transport_->Perform(ctx, x);
  if (out.proxyFailure != detail::ProxyFailure::None) {
    // When the caller's context has ended, its error takes precedence over the failure that the
    // ending may have caused.
    if (auto err = ctx.Err()) return err;
    return detail::ProxyError(out.proxyFailure, errNetwork);
  }
  if (out.status == 0) {
    if (auto err = ctx.Err()) return err;
    return errNetwork;
  }
  if (out.redirect) {
    if (auto err = ctx.Err()) return err;
    return ErrResponse;
  }
  // The status is judged before completeness, so a refused token is reported as such even if the
  // answer's body broke off.
  if (out.status == 401 || out.status == 403) return ErrUnauthorized;
  if (out.status < 200 || out.status > 299) {
    HTTPError failure{static_cast<int>(out.status), ""};
    if (out.status == 422) failure.Code = invalidJPEGCode(out);
    return base::Error::Make(std::move(failure));
  }
  if (!out.complete) {
    if (auto err = ctx.Err()) return err;
    return errNetwork;
  }
  // Comes before the test for a wanted answer, so an oversized reply fails even when the caller
  // ignores its content.
  if (out.body.size() > limit) return ErrResponse;
  if (!answer) return {};
  auto json = nlohmann::json::parse(out.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return ErrResponse;
  *answer = std::move(json);
  return {};
}

bool ValidToken(std::string_view token) {
  const std::string& prefix = buildinfo::TokenPrefix();
  // The length is compared first, so both substr calls stay in range: a 4-character prefix
  // requires exactly 68 characters.
  if (token.size() != prefix.size() + 64 || token.substr(0, prefix.size()) != prefix) {
    return false;
  }
  for (char c : token.substr(prefix.size())) {
    // Digits of either case pass. The cast is needed because isxdigit is undefined for negative
    // char values.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace brenvale::api
