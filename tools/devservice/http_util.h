// Helpers shared by the routes: JSON answers and refusals, request bodies, bearer
// tokens, and the wrapper that every route runs through (host check, faults, counters).
#pragma once

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "devservice/service.h"

namespace brenvale::devservice {

using OJson = nlohmann::ordered_json;

// Largest JSON request body any route accepts.
inline constexpr size_t kMaxJsonBody = 65'536;

void SendJson(httplib::Response& res, int status, const OJson& body);
// A refusal: {"code": code, "message": message}.
void SendError(httplib::Response& res, int status, const std::string& code,
               const std::string& message);

// The request body as a JSON object; otherwise answers 400 or 413 and returns nothing.
std::optional<nlohmann::json> ReadObject(const httplib::Request& req, httplib::Response& res);

// Typed members of a request object; nullptr when absent or of another type.
const std::string* StringMember(const nlohmann::json& j, const char* key);
std::optional<int64_t> IntegerMember(const nlohmann::json& j, const char* key);

bool IsHex(std::string_view s, size_t length, bool lower_only);

// SHA-256 of data in hex; main refuses to start where libcrypto cannot be loaded.
std::string Sha256Of(std::string_view data);
// 1 to 128 characters of letters, digits, "-" and "_".
bool IsRequestId(std::string_view s);

// The session behind the request's bearer token, or answers 401 and returns nullptr.
// token_hash receives the SHA-256 of the token. Caller holds the service lock.
const SessionRecord* Authenticate(Service& svc, const httplib::Request& req, httplib::Response& res,
                                  std::string* token_hash = nullptr);

// Makes the answer end abruptly: the status line and headers go out, then the
// connection closes before the promised body.
void DropConnection(httplib::Response& res);

// Wraps a route: refuses foreign Host headers (DNS rebinding), applies the configured
// faults, counts the request under name, then runs the handler.
httplib::Server::Handler Route(Service& svc, std::string name, httplib::Server::Handler handler);

}  // namespace brenvale::devservice
