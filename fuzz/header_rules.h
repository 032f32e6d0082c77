// The rules every header field the bridge takes must meet, written out apart from the
// parser they check: a name of token characters, and a value without control bytes
// (tab aside) and without white space at either end.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvale::fuzzing {

inline bool IsTokenName(std::string_view name) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && kSymbols.find(c) == std::string_view::npos) return false;
  }
  return true;
}

inline bool IsCleanValue(std::string_view value) {
  if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                         value.back() == '\t')) {
    return false;
  }
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

inline bool FollowTheRules(const std::vector<std::pair<std::string, std::string>>& fields) {
  for (const auto& [name, value] : fields) {
    if (!IsTokenName(name) || !IsCleanValue(value)) return false;
  }
  return true;
}

}  // namespace brenvale::fuzzing
