// JSON forms of the Lightroom records: the stored payloads, the bodies the bridge
// reads, and the compact escaped encoding that identity keys and payloads share.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "base/result.h"
#include "journal/lightroom_records.h"

namespace brenvale::journal {

// Whether reading a JSON object refuses keys the record does not have. Keys match
// their field in any letter case either way.
enum class JSONKeys { Lenient, Strict };

// The JSON forms, keys in field order, empty optional keys left out.
nlohmann::ordered_json ToJSON(const LightroomRun& run);
nlohmann::ordered_json ToJSON(const LightroomExport& e);
nlohmann::ordered_json ToJSON(const LightroomRecoveryScope& scope);

// Fills the serialised fields from a JSON object; the others keep their values.
base::Error FromJSON(const nlohmann::json& value, LightroomRun& out,
                     JSONKeys keys = JSONKeys::Lenient);
base::Error FromJSON(const nlohmann::json& value, LightroomExport& out,
                     JSONKeys keys = JSONKeys::Lenient);
base::Error FromJSON(const nlohmann::json& value, LightroomRecoveryScope& out,
                     JSONKeys keys = JSONKeys::Lenient);
base::Error FromJSON(const nlohmann::ordered_json& value, LightroomRun& out,
                     JSONKeys keys = JSONKeys::Lenient);
base::Error FromJSON(const nlohmann::ordered_json& value, LightroomExport& out,
                     JSONKeys keys = JSONKeys::Lenient);
base::Error FromJSON(const nlohmann::ordered_json& value, LightroomRecoveryScope& out,
                     JSONKeys keys = JSONKeys::Lenient);

// Compact JSON text with "<", ">", "&", U+2028 and U+2029 escaped and invalid UTF-8
// replaced by U+FFFD, so the text is safe to embed anywhere and identical for equal
// values. Stored payloads and identity keys are written this way.
std::string EncodeJSON(const nlohmann::ordered_json& value);

// The stored payloads.
std::string EncodeLightroomRun(const LightroomRun& run);
std::string EncodeLightroomExport(const LightroomExport& e);
base::Result<LightroomRun> DecodeLightroomRun(std::string_view payload);
base::Result<LightroomExport> DecodeLightroomExport(std::string_view payload);

}  // namespace brenvale::journal
