// Reading service answers into records. A member the record does not know is
// ignored, an absent or null member leaves the field as it was, and a member of the
// wrong type makes the whole answer undecodable.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brenvale::api {

class Fields {
 public:
  // Fails (ok() false) unless json is an object.
  explicit Fields(const nlohmann::json& json);

  bool ok() const { return ok_; }
  // True when the member exists and is not null.
  bool Present(const char* key) const;

  Fields& Text(const char* key, std::string& out);
  Fields& Int(const char* key, int64_t& out);
  Fields& Int(const char* key, int& out);
  Fields& Bool(const char* key, bool& out);
  Fields& OptionalText(const char* key, std::optional<std::string>& out);
  Fields& OptionalBool(const char* key, std::optional<bool>& out);
  Fields& TextMap(const char* key, std::map<std::string, std::string>& out);

  // A list of records; decode(item, record) reads one item (a null item stays a
  // default record).
  template <typename T, typename Decode>
  Fields& List(const char* key, std::vector<T>& out, Decode decode) {
    const nlohmann::json* v = member(key);
    if (!v) return *this;
    if (!v->is_array()) return fail();
    std::vector<T> items;
    items.reserve(v->size());
    for (const auto& item : *v) {
      T record{};
      if (!item.is_null() && !decode(item, record)) return fail();
      items.push_back(std::move(record));
    }
    out = std::move(items);
    return *this;
  }

 private:
  const nlohmann::json* member(const char* key) const;  // nullptr: absent or null
  Fields& fail() {
    ok_ = false;
    return *this;
  }

  const nlohmann::json& json_;
  bool ok_;
};

}  // namespace brenvale::api
