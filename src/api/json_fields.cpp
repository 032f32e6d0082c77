/*
 * Reads typed members out of one JSON object, with a single ok_ flag shared by all reads. Each
 * reader looks its key up through member(), which yields nothing once ok_ is false, so after the
 * first failure the rest of a chain does nothing. Fields read before the failure keep their new
 * values, so callers must test ok() before using a record. The JSON value is held by reference and
 * must outlive the reader.
 */
#include "api/json_fields.h"

#include <limits>

namespace brenvale::api {

namespace {

bool toInt64(const nlohmann::json& v, int64_t& out) {
  // Unsigned comes first because is_number_integer() is also true for unsigned values, and one
  // above the int64_t maximum would wrap to a negative number. Floating-point numbers such as 5.0
  // are refused.
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return true;
  }
  return false;
}

}  // namespace

Fields::Fields(const nlohmann::json& json) : json_(json), ok_(json.is_object()) {}

const nlohmann::json* Fields::member(const char* key) const {
  if (!ok_) return nullptr;
  auto it = json_.find(key);
  if (it == json_.end() || it->is_null()) return nullptr;
  return &*it;
}

bool Fields::Present(const char* key) const { return member(key) != nullptr; }

Fields& Fields::Text(const char* key, std::string& out) {
  const nlohmann::json* v = member(key);
  if (!v) return *this;
  if (!v->is_string()) return fail();
  out = v->get<std::string>();
  return *this;
}

Fields& Fields::Int(const char* key, int64_t& out) {
  const nlohmann::json* v = member(key);
  if (!v) return *this;
  int64_t value = 0;
  if (!toInt64(*v, value)) return fail();
  out = value;
  return *this;
}

Fields& Fields::Int(const char* key, int& out) {
  // Starts from the current value, so an absent member passes the range check and writes back what
  // was there.
  int64_t value = out;
  Int(key, value);
  if (!ok_) return *this;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return fail();
  }
  out = static_cast<int>(value);
  return *this;
}

Fields& Fields::Bool(const char* key, bool& out) {
  const nlohmann::json* v = member(key);
  if (!v) return *this;
  if (!v->is_boolean()) return fail();
  out = v->get<bool>();
  return *this;
}

Fields& Fields::OptionalText(const char* key, std::optional<std::string>& out) {
  const nlohmann::json* v = member(key);
  if (!v) return *this;
  if (!v->is_string()) return fail();
  out = v->get<std::string>();
  return *this;
}

// Lets a caller tell an absent member from false, as Galleries does with "isDone".
Fields& Fields::OptionalBool(const char* key, std::optional<bool>& out) {
  const nlohmann::json* v = member(key);
  if (!v) return *this;
  if (!v->is_boolean()) return fail();
  out = v->get<bool>();
  return *this;
}

Fields& Fields::TextMap(const char* key, std::map<std::string, std::string>& out) {
  const nlohmann::json* v = member(key);
  if (!v) return *this;
  if (!v->is_object()) return fail();
  // Collected apart so that a value of the wrong type leaves out untouched; on success the old
  // entries are replaced, not merged.
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : v->items()) {
    if (value.is_null()) {
      values[name] = "";
    } else if (value.is_string()) {
      values[name] = value.get<std::string>();
    } else {
      return fail();
    }
  }
  out = std::move(values);
  return *this;
}

}  // namespace brenvale::api
