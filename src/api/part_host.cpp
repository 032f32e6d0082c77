// The object-storage host pattern, compiled once on first use.
#include <string_view>

#include "api/client.h"

namespace brenvale::api {

const std::regex& b2Host() {
  static const std::regex pattern = [] {
    std::string domain;
    for (char c : buildinfo::PartHostDomain()) {
      if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
        domain.push_back('\\');
      }
      domain.push_back(c);
    }
    return std::regex("^s3\\.[a-z]{2}-[a-z]+-[0-9]{3}\\." + domain + "$");
  }();
  return pattern;
}

}  // namespace brenvale::api
