/*
 * Turns results and errors into HTTP answers and reads JSON request bodies for the routes. The
 * refusals go through fail and so through writeJSON, which gives them the same headers and shape
 * as successes. decode answers a bad request itself, so a caller that gets false must return
 * without writing again. It hands the parsed object to a fill callback, for which readStringFields
 * serves bodies made only of strings.
 */
#include "lightroom/respond.h"

#include <string_view>

#include "base/files.h"
#include "journal/lightroom_records.h"
#include "journal/sqlite.h"
#include "lightroom/messages.h"
#include "lightroom/options.h"

namespace brenvale::lightroom {

namespace {
// decode only tests whether fill returned an error, so this text does not reach the client.
const base::Error errBadBody = base::Error::New("request body is not acceptable");

}  // namespace

void writeJSON(HTTPResponse& res, int status, const nlohmann::ordered_json& value) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // Invalid UTF-8 from stored records is replaced rather than thrown on.
  res.set_content(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                  "application/json");
}

void fail(HTTPResponse& res, int status, const std::string& message) {
  nlohmann::ordered_json body;
  body["error"] = message;
  writeJSON(res, status, body);
}

bool decode(HTTPResponse& res, const std::string& contentType, const BodyReader* body,
            const BodyFill& fill) {
  if (contentType.rfind("application/json", 0) != 0) {
    fail(res, 415, msg::kUnsupportedRequest);
    return false;
  }
  std::string text;
  bool tooLarge = false;
  bool read = body != nullptr && (*body)([&](const char* data, size_t length) {
                // Checked before appending, so text never outgrows the limit: with 16,000 bytes
                // held, a chunk of 400 would make 16,400 and stops the read, while exactly 16,384
                // passes.
                if (text.size() + length > kMaxBodyBytes) {
                  tooLarge = true;
                  return false;
                }
                text.append(data, length);
                return true;
              });
  if (!read || tooLarge) {
    fail(res, 400, msg::kUnreadable);
    return false;
  }
  // With exceptions off, bad syntax or text after the value yields a discarded value. The tests
  // below run in order, so fill sees only objects.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object() || fill(value)) {
    fail(res, 400, msg::kUnreadable);
    return false;
  }
  return true;
}

// Keys match without regard to case. An empty field list accepts only {}. Fields read before a
// refused key keep their new values, so the outputs count only on success.
base::Error readStringFields(const nlohmann::json& value,
                             std::initializer_list<std::pair<const char*, std::string*>> fields) {
  if (!value.is_object()) return errBadBody;
  for (const auto& [key, member] : value.items()) {
    bool known = false;
    for (const auto& [name, out] : fields) {
      if (!base::EqualFold(key, name)) continue;
      if (!member.is_string()) return errBadBody;
      *out = member.get<std::string>();
      known = true;
    }
    if (!known) return errBadBody;
  }
  return {};
}

void handleError(HTTPResponse& res, const base::Error& err) {
  if (base::Is(err, journal::ErrLightroomRunLimit)) {
    fail(res, 413, msg::kRunLimit);
  } else if (base::Is(err, journal::ErrLightroomCapacity)) {
    fail(res, 429, msg::kCapacity);
    res.set_header("Retry-After", "2");
  } else if (base::Is(err, journal::ErrLightroomConflict)) {
    fail(res, 409, msg::kConflict);
  } else if (base::Is(err, journal::ErrNoRows)) {
    fail(res, 404, msg::kUploadNotFound);
  } else {
    // Errors not matched above, such as a failed database call, all end here as 503.
    fail(res, 503, msg::kSaveFailed);
  }
}

void destinationFailure(HTTPResponse& res, const base::Error& err) {
  if (base::Is(err, ErrConnectionRequired)) {
    fail(res, 401, msg::kReconnectAccount);
  } else {
    fail(res, 403, msg::kGalleryUnavailable);
  }
}

}  // namespace brenvale::lightroom
