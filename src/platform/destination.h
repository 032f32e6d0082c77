// The window's chosen upload destination: a gallery and, optionally, one of its
// scenes, with the names shown for them.
#pragma once

#include <string>

namespace brenvale::platform {

struct Destination {
  std::string SceneName;
  std::string Gallery;  // gallery id
  std::string Scene;    // scene id; empty: no scene
  std::string Name;     // gallery title
  friend bool operator==(const Destination&, const Destination&) = default;
};

}  // namespace brenvale::platform
