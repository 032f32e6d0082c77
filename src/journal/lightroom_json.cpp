/*
 * Turns Lightroom runs, exports and recovery scopes into JSON and back. Writing goes from ToJSON,
 * which fixes the key order, to EncodeJSON, where writeValue and writeString build the text and
 * choose the escapes. Reading goes through a table of keys and member pointers that readObject
 * fills in; decodePayload parses stored text first. The tables and the ToJSON functions must agree
 * on key names, since a lenient read drops a key it does not know without an error. The identity
 * keys hash EncodeJSON output, so changing an escape or the key order changes stored bytes.
 */
#include "journal/lightroom_json.h"

#include <fmt/format.h>

#include <limits>
#include <span>

#include "base/files.h"

namespace brenvale::journal {

namespace {

using ordered_json = nlohmann::ordered_json;

// Length of the valid UTF-8 sequence starting at s[i], 0 when none starts there.
size_t validSequence(std::string_view s, size_t i) {
  auto at = [&](size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
  // Checks the bound before reading, so a sequence cut off by the end of the string counts as
  // invalid. at() has no such check: i itself must be below s.size().
  auto cont = [&](size_t k) { return k < s.size() && (at(k) & 0xC0) == 0x80; };
  auto in = [&](size_t k, unsigned lo, unsigned hi) {
    return k < s.size() && at(k) >= lo && at(k) <= hi;
  };
  unsigned b = at(i);
  if (b < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms: C0 80 would be a second
  // spelling of U+0000.
  if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // After E0, a second byte below A0 would encode a code point under U+0800, which has a shorter
    // form.
    unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    return in(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    // After F0, a second byte below 90 would encode a code point under U+10000, which fits in
    // three bytes.
    unsigned lo = b == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return in(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  // Reached by stray continuation bytes (80 to BF), C0, C1 and F5 to FF.
  return 0;
}

// Appends s as a quoted JSON string in one pass: ASCII bytes are escaped or copied one at a time,
// bytes from 0x80 up are taken as whole UTF-8 sequences. Object keys come through here too, so
// they get the same escapes as values.
void writeString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
    // take them for ASCII.
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    size_t n = validSequence(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each byte that starts no valid sequence
      // Moves on by one byte only, so valid text after a broken sequence survives: E2 80 41
      // becomes two U+FFFD and then "A".
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    // U+2028 and U+2029 may stand raw in JSON, but JavaScript counts them as line terminators.
    if (seq == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (seq == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += seq;
    }
    i += n;
  }
  out += '"';
}

// Walks the value recursively and appends to one shared string. No whitespace is written, and
// object keys come out in insertion order, so the same keys inserted in another order give
// different text.
void writeValue(std::string& out, const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        writeString(out, key);
        out += ':';
        writeValue(out, item);
      }
      out += '}';
      return;
    }
    case ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        writeValue(out, item);
      }
      out += ']';
      return;
    }
    case ordered_json::value_t::string:
      writeString(out, value.get_ref<const std::string&>());
      return;
    default:
      // Numbers, booleans and null have one plain form.
      out += value.dump();
      return;
  }
}

// One serialised field of a record: a text or an integer.
struct Field {
  const char* key;
  std::string* text = nullptr;
  int64_t* number = nullptr;
};

// Copies the members of a JSON object into the fields the table points at. It stops at the first
// error, and fields read before that keep their new values. A key the object lacks leaves its
// field untouched, so missing keys are not an error. If two keys match the same field in different
// letter case, the one visited later wins.
template <typename J>
base::Error readObject(const J& value, std::span<const Field> fields, const char* record,
                       JSONKeys keys) {
  if (!value.is_object()) return base::Error::New(fmt::format("{} must be a JSON object", record));
  for (const auto& [key, item] : value.items()) {
    const Field* field = nullptr;
    for (const Field& f : fields) {
      if (key == f.key) field = &f;
    }
    if (!field) {
      // An exact match is tried first; letter case is ignored only when there is none.
      for (const Field& f : fields) {
        if (base::EqualFold(key, f.key)) field = &f;
      }
    }
    // This comes before the null test, so a strict read refuses an unknown key even when its value
    // is null.
    if (!field) {
      if (keys == JSONKeys::Strict) {
        return base::Error::New(fmt::format("{} has an unknown key \"{}\"", record, key));
      }
      continue;
    }
    if (item.is_null()) continue;  // null leaves the field as it was
    if (field->text) {
      if (!item.is_string()) {
        return base::Error::New(fmt::format("{} key \"{}\" must be a string", record, key));
      }
      *field->text = item.template get<std::string>();
    } else {
      // The library parses non-negative integers as unsigned and negative ones as signed, and
      // is_number_integer() is true for both. So -5 is taken here and 5 in the next branch, where
      // 9223372036854775808, one above the int64_t maximum, is refused. 5.0 is a float and is
      // refused as well.
      if (item.is_number_integer() && !item.is_number_unsigned()) {
        *field->number = item.template get<int64_t>();
      } else if (item.is_number_unsigned() &&
                 item.template get<uint64_t>() <=
                     static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        *field->number = static_cast<int64_t>(item.template get<uint64_t>());
      } else {
        return base::Error::New(fmt::format("{} key \"{}\" must be an integer", record, key));
      }
    }
  }
  return {};
}

// Account and Origin are not in the table, so they never come from JSON: a lenient read ignores
// such keys, a strict one refuses them. Callers fill both in from the row or the request.
template <typename J>
base::Error readRun(const J& value, LightroomRun& out, JSONKeys keys) {
  const Field fields[] = {
      {"galleryName", &out.GalleryName},
      {"sceneName", &out.SceneName},
      {"runId", &out.RunID},
      {"catalogId", &out.CatalogID},
      {"catalogPath", &out.CatalogPath},
      {"catalogIdentity", &out.CatalogIdentity},
      {"serviceLocalId", &out.ServiceLocalID},
      {"serviceId", &out.ServiceID},
      {"collectionId", &out.CollectionID},
      {"galleryId", &out.GalleryID},
      {"sceneId", &out.SceneID},
      {"settingsFingerprint", &out.SettingsFingerprint},
      {"recoverySettingsFingerprint", &out.RecoverySettingsFingerprint},
      {"state", &out.State},
  };
  return readObject(value, fields, "Lightroom run", keys);
}

// Budget, Acked, the owner and the two identity keys are missing here because they live in
// columns; readExportColumns or LightroomRecovery sets them.
template <typename J>
base::Error readExport(const J& value, LightroomExport& out, JSONKeys keys) {
  const Field fields[] = {
      {"jobId", &out.JobID},       {"remotePhotoId", &out.RemotePhotoID},
      {"photoId", &out.PhotoID},   {"photoUUID", &out.PhotoUUID},
      {"revision", &out.Revision}, {"sourceId", &out.SourceID},
      {"filename", &out.Filename}, {"state", &out.State},
  };
  return readObject(value, fields, "Lightroom export", keys);
}

template <typename J>
base::Error readScope(const J& value, LightroomRecoveryScope& out, JSONKeys keys) {
  // The nullptr leaves text unset for "limit", which makes readObject treat it as an integer: 50
  // is accepted, "50" in quotes is not.
  const Field fields[] = {
      {"catalogId", &out.CatalogID},           {"catalogPath", &out.CatalogPath},
      {"serviceLocalId", &out.ServiceLocalID}, {"serviceId", &out.ServiceID},
      {"collectionId", &out.CollectionID},     {"cursor", &out.Cursor},
      {"limit", nullptr, &out.Limit},
  };
  return readObject(value, fields, "Lightroom recovery scope", keys);
}

// Parses stored text and reads it leniently, so a payload with extra keys still decodes. The
// record is built locally and returned only on success, so a caller never sees one half filled.
template <typename T>
base::Result<T> decodePayload(std::string_view payload, const char* record) {
  // With exceptions off, malformed text yields a discarded value, which has to be tested before
  // use.
  auto value = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return base::Error::New(fmt::format("stored {} is not valid JSON", record));
  }
  T out;
  if (base::Error err = FromJSON(value, out)) return err;
  return out;
}

}  // namespace

ordered_json ToJSON(const LightroomRun& run) {
  ordered_json j = ordered_json::object();
  if (!run.GalleryName.empty()) j["galleryName"] = run.GalleryName;
  if (!run.SceneName.empty()) j["sceneName"] = run.SceneName;
  j["runId"] = run.RunID;
  j["catalogId"] = run.CatalogID;
  j["catalogPath"] = run.CatalogPath;
  j["catalogIdentity"] = run.CatalogIdentity;
  j["serviceLocalId"] = run.ServiceLocalID;
  j["serviceId"] = run.ServiceID;
  j["collectionId"] = run.CollectionID;
  j["galleryId"] = run.GalleryID;
  j["sceneId"] = run.SceneID;
  j["settingsFingerprint"] = run.SettingsFingerprint;
  j["recoverySettingsFingerprint"] = run.RecoverySettingsFingerprint;
  j["state"] = run.State;
  return j;
}

ordered_json ToJSON(const LightroomExport& e) {
  ordered_json j = ordered_json::object();
  j["jobId"] = e.JobID;
  // PruneLightroomHistory reads this key by name with json_extract. While it is absent the length
  // there is NULL, which keeps an accepted export from being deleted.
  if (!e.RemotePhotoID.empty()) j["remotePhotoId"] = e.RemotePhotoID;
  j["photoId"] = e.PhotoID;
  j["photoUUID"] = e.PhotoUUID;
  j["revision"] = e.Revision;
  j["sourceId"] = e.SourceID;
  j["filename"] = e.Filename;
  j["state"] = e.State;
  return j;
}

ordered_json ToJSON(const LightroomRecoveryScope& scope) {
  ordered_json j = ordered_json::object();
  j["catalogId"] = scope.CatalogID;
  j["catalogPath"] = scope.CatalogPath;
  j["serviceLocalId"] = scope.ServiceLocalID;
  j["serviceId"] = scope.ServiceID;
  j["collectionId"] = scope.CollectionID;
  if (!scope.Cursor.empty()) j["cursor"] = scope.Cursor;
  // Leaving out 0 loses nothing, as Limit defaults to 0 when the key is missing.
  if (scope.Limit != 0) j["limit"] = scope.Limit;
  return j;
}

// Both library types are accepted because parsing here yields json while ToJSON yields
// ordered_json; each pair shares one template.
base::Error FromJSON(const nlohmann::json& value, LightroomRun& out, JSONKeys keys) {
  return readRun(value, out, keys);
}
base::Error FromJSON(const nlohmann::json& value, LightroomExport& out, JSONKeys keys) {
  return readExport(value, out, keys);
}
base::Error FromJSON(const nlohmann::json& value, LightroomRecoveryScope& out, JSONKeys keys) {
  return readScope(value, out, keys);
}
base::Error FromJSON(const ordered_json& value, LightroomRun& out, JSONKeys keys) {
  return readRun(value, out, keys);
}
base::Error FromJSON(const ordered_json& value, LightroomExport& out, JSONKeys keys) {
  return readExport(value, out, keys);
}
base::Error FromJSON(const ordered_json& value, LightroomRecoveryScope& out, JSONKeys keys) {
  return readScope(value, out, keys);
}

std::string EncodeJSON(const ordered_json& value) {
  std::string out;
  writeValue(out, value);
  return out;
}

std::string EncodeLightroomRun(const LightroomRun& run) { return EncodeJSON(ToJSON(run)); }
std::string EncodeLightroomExport(const LightroomExport& e) { return EncodeJSON(ToJSON(e)); }

// Success means only that the text was a JSON object with values of the right types: "{}" decodes
// to an empty run. Completeness is checked afterwards by validateLightroomRun, once the owner is
// set.
base::Result<LightroomRun> DecodeLightroomRun(std::string_view payload) {
  return decodePayload<LightroomRun>(payload, "Lightroom run");
}
base::Result<LightroomExport> DecodeLightroomExport(std::string_view payload) {
  return decodePayload<LightroomExport>(payload, "Lightroom export");
}

}  // namespace brenvale::journal
