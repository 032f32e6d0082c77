// How the plug-in finds the bridge: the discovery file "lightroom.json" in the data
// directory (origin, bearer token and instance id, private to the user), and the lock
// that keeps a second process from serving the same data directory.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/result.h"

namespace brenvale::lightroom {

inline constexpr const char* kDiscoveryName = "lightroom.json";
inline constexpr const char* kLockName = "lightroom.lock";
inline constexpr const char* kSpoolName = "lightroom-spool";

inline const base::Error ErrNotPrivate = base::Error::New("application directory must be private");

struct Discovery {
  int Version = 1;
  std::string Origin;      // "http://127.0.0.1:<port>"
  std::string Token;       // bearer token, 64 hex digits, new at every start
  std::string InstanceID;  // 64 hex digits, new at every start
};

nlohmann::ordered_json ToJSON(const Discovery& d);
base::Result<Discovery> readDiscovery(const std::string& path);

// Writes the record as one JSON line to "lightroom-<instance id>.partial", created
// exclusively with mode 0600, flushes it, renames it over "lightroom.json" and flushes
// the folder. The partial file never outlives the call.
base::Error writeDiscovery(const std::string& dataDir, const Discovery& d);

// Creates dir (0700) when missing and makes sure it is a real folder owned by this user
// that grants nothing to others: ErrNotPrivate otherwise.
base::Error privateDirectory(const std::string& dir);

// Opens (creating 0600, never through a link) and locks path exclusively without
// waiting. The lock lasts as long as the descriptor stays open.
base::Result<base::UniqueFd> acquireLock(const std::string& path);

}  // namespace brenvale::lightroom
