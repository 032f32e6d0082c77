/*
 * Answers in JSON, checks request input and wraps route handlers. The handler that Route returns
 * first refuses foreign hosts and non-JSON admin posts, then asks the fault settings under the
 * service lock what should happen, and runs the route's own handler with that lock released.
 * ReadObject and Authenticate write their refusal into the response themselves, so a caller that
 * gets nothing back has only to return.
 */
#include "devservice/http_util.h"

#include <chrono>
#include <thread>

#include "base/sha256.h"
#include "buildinfo/buildinfo.h"

namespace brenvale::devservice {

void SendJson(httplib::Response& res, int status, const OJson& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& code,
               const std::string& message) {
  SendJson(res, status, OJson{{"code", code}, {"message", message}});
}

// A body of exactly 65,536 bytes still passes. Parsing runs with exceptions off, so broken or
// empty input comes back as a discarded value and takes the same 400 as an array or a bare number.
std::optional<nlohmann::json> ReadObject(const httplib::Request& req, httplib::Response& res) {
  if (req.body.size() > kMaxJsonBody) {
    SendError(res, 413, "body_too_large", "The request body is too large.");
    return std::nullopt;
  }
  auto j = nlohmann::json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    SendError(res, 400, "invalid_json", "The request body must be a JSON object.");
    return std::nullopt;
  }
  return j;
}

// The pointer leads into j, so it lasts only while j is alive and unchanged.
const std::string* StringMember(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::optional<int64_t> IntegerMember(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  // The parser keeps non-negative integers as unsigned; 9223372036854775808 would turn negative in
  // the conversion below, so it is refused here. A value written 3.0 has already failed the
  // integer test.
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
  return it->get<int64_t>();
}

std::string Sha256Of(std::string_view data) { return base::Sha256Hex(data).value(); }

bool IsHex(std::string_view s, size_t length, bool lower_only) {
  if (s.size() != length) return false;
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lower_only && c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

bool IsRequestId(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Sessions are keyed by token hash, and the hash covers the token as sent, so the same hex digits
// in another letter case make another token. The returned pointer refers into the session map,
// which is why the lock must stay held while it is used. On refusal token_hash is left untouched.
const SessionRecord* Authenticate(Service& svc, const httplib::Request& req, httplib::Response& res,
                                  std::string* token_hash) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  const std::string& token_prefix = buildinfo::TokenPrefix();
  std::string token = header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : "";
  bool well_formed = token.size() == token_prefix.size() + 64 &&
                     token.compare(0, token_prefix.size(), token_prefix) == 0 &&
                     IsHex(std::string_view(token).substr(token_prefix.size()), 64, false);
  if (well_formed) {
    std::string hash = Sha256Of(token);
    auto it = svc.state().sessions.find(hash);
    // The end is exclusive: a session with expires_at 1000 is refused once Now() is 1000.
    if (it != svc.state().sessions.end() && svc.Now() < it->second.expires_at) {
      if (token_hash) *token_hash = hash;
      return &it->second;
    }
  }
  res.set_header("WWW-Authenticate", "Bearer");
  SendError(res, 401, "unauthorized", "The token is missing, unknown or expired.");
  return nullptr;
}

void DropConnection(httplib::Response& res) {
  res.status = 200;
  res.set_content_provider(
      1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; }, nullptr);
}

namespace {

// Compares the name without its port: "localhost:8080" becomes "localhost" and "[::1]:8080"
// becomes "[::1]". An unbracketed "::1" is cut at its first colon to an empty name and refused, as
// is a missing header.
bool LoopbackHost(const std::string& host_header) {
  std::string host = host_header;
  if (!host.empty() && host.front() == '[') {
    auto end = host.find(']');
    if (end == std::string::npos) return false;
    host = host.substr(0, end + 1);
  } else if (auto colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

httplib::Server::Handler Route(Service& svc, std::string name, httplib::Server::Handler handler) {
  return [&svc, name = std::move(name), handler = std::move(handler)](const httplib::Request& req,
                                                                      httplib::Response& res) {
    if (!LoopbackHost(req.get_header_value("Host"))) {
      SendError(res, 400, "bad_host", "This service answers only on loopback host names.");
      return;
    }
    // Admin and page forms change state: a plain cross-site form or script can only send
    // these with a JSON content type after a preflight this service never grants.
    if (req.method == "POST" && req.path.rfind("/dev/", 0) == 0 &&
        req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      SendError(res, 415, "unsupported_media_type", "Send a JSON body.");
      return;
    }
    FaultDecision fault;
    {
      // The refusals above return before this point, so they are not counted and use up no fault.
      // The lock ends with this block, so an injected delay does not hold up other requests.
      std::lock_guard lock(svc.mu());
      svc.stats().Count("requests." + name);
      fault = svc.faults().Decide(req.path);
      if (fault.action != FaultAction::kNone) svc.stats().Count("faults." + name);
    }
    if (fault.latency_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(fault.latency_ms));
    switch (fault.action) {
      case FaultAction::kNone:
        handler(req, res);
        return;
      case FaultAction::kDrop:
        DropConnection(res);
        return;
      case FaultAction::kDropAfter:
        handler(req, res);
        // Tested before DropConnection, which overwrites the status with 200. Three matches are
        // the whole path and two captures, the second being the number given to stoi.
        if (name == "storage.put" && res.status == 200 && req.matches.size() == 3) {
          std::lock_guard lock(svc.mu());
          svc.stats().PartAnswerCut(req.matches[1], std::stoi(req.matches[2]));
        }
        DropConnection(res);
        return;
      case FaultAction::kUnauthorized:
        SendError(res, 401, "unauthorized", "Injected: the token was refused.");
        return;
      case FaultAction::kError:
        SendError(res, fault.status, "injected", "Injected failure.");
        return;
    }
  };
}

}  // namespace brenvale::devservice
