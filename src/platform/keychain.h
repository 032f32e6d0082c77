// The saved connection's credential store: one token per service origin in the
// desktop's secret store. Nothing is kept in memory or on disk here, and there is no
// fallback to a plain file when the secret store cannot be reached.
#pragma once

#include <string>

#include "api/credentials.h"
#include "base/result.h"

namespace brenvale::platform {

inline const base::Error ErrCredentialRead = base::Error::New("could not read saved connection");
inline const base::Error ErrCredentialSave = base::Error::New("could not save connection");
inline const base::Error ErrCredentialDelete =
    base::Error::New("could not remove saved connection");

class Keychain : public api::Credentials {
 public:
  // The token saved for origin; api::ErrNoCredential when there is none.
  base::Result<std::string> Load(const std::string& origin) override;
  base::Error Save(const std::string& origin, const std::string& token) override;
  // Removing a connection that is not saved succeeds.
  base::Error Delete(const std::string& origin) override;
};

}  // namespace brenvale::platform
