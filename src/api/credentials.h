// The credential store the saved connection lives in: one token per service origin.
#pragma once

#include <string>

#include "base/context.h"
#include "base/result.h"

namespace brenvale::api {

// Every call ends when ctx ends (with the context's error), also while the store is
// still waiting for something, such as a keyring asking for its password.
class Credentials {
 public:
  virtual ~Credentials() = default;
  // The saved token, or ErrNoCredential when nothing is saved under key.
  virtual base::Result<std::string> Load(const base::Context& ctx, const std::string& key) = 0;
  // Saves token under key, replacing an existing entry.
  virtual base::Error Save(const base::Context& ctx, const std::string& key,
                           const std::string& token) = 0;
  // Removes the entry; removing an absent entry succeeds.
  virtual base::Error Delete(const base::Context& ctx, const std::string& key) = 0;
};

}  // namespace brenvale::api
