// How the bridge answers: JSON bodies that are never cached, refusals as {"error": …}
// with a sentence for the photographer, strict reading of request bodies, and the
// mapping of journal, spool and callback errors to statuses.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "lightroom/http_message.h"

namespace brenvale::lightroom {

// Largest request body the bridge reads.
inline constexpr size_t kMaxBodyBytes = 16'384;

void writeJSON(HTTPResponse& res, int status, const nlohmann::ordered_json& value);
void fail(HTTPResponse& res, int status, const std::string& message);

// Reads the body into a target through fill: the Content-Type must begin with
// "application/json" (else 415), the body must be at most kMaxBodyBytes and exactly one
// JSON object that fill accepts (else 400). Returns false when it has answered.
using BodyFill = std::function<base::Error(const nlohmann::json&)>;
bool decode(HTTPResponse& res, const std::string& contentType, const BodyReader* body,
            const BodyFill& fill);

// Reads an object that may hold only the given keys, each a string (missing keys stay
// empty). keys and out are parallel.
base::Error readStringFields(const nlohmann::json& value,
                             std::initializer_list<std::pair<const char*, std::string*>> fields);

// Answers an error of the journal, the spool or a callback.
void handleError(HTTPResponse& res, const base::Error& err);
// Answers a failed destination or publication check.
void destinationFailure(HTTPResponse& res, const base::Error& err);

}  // namespace brenvale::lightroom
