// The saved connection's credential store: one token per service origin in the
// desktop's secret store. Nothing is kept in memory or on disk here, and there is no
// fallback to a plain file when the secret store cannot be reached.
#pragma once

#include <chrono>
#include <string>

#include "api/credentials.h"
#include "base/result.h"

namespace brenvale::platform {

inline const base::Error ErrCredentialRead = base::Error::New("could not read saved connection");
inline const base::Error ErrCredentialSave = base::Error::New("could not save connection");
inline const base::Error ErrCredentialDelete =
    base::Error::New("could not remove saved connection");
// Wrapped by the three above when the reason is known: the keyring did not answer in
// time (it may be waiting for a password nobody is asked for), or there is none.
inline const base::Error ErrKeyringNoAnswer = base::Error::New("keyring did not answer");
inline const base::Error ErrNoKeyring = base::Error::New("no keyring available");

// How long a call waits for the keyring: long enough to type the keyring's password
// into its prompt, short enough that a keyring nobody can unlock is reported.
inline constexpr base::Duration kKeyringTimeout = std::chrono::seconds(60);

class Keychain : public api::Credentials {
 public:
  explicit Keychain(base::Duration timeout = kKeyringTimeout) : timeout_(timeout) {}

  // The token saved for origin; api::ErrNoCredential when there is none.
  base::Result<std::string> Load(const base::Context& ctx, const std::string& origin) override;
  base::Error Save(const base::Context& ctx, const std::string& origin,
                   const std::string& token) override;
  // Removing a connection that is not saved succeeds.
  base::Error Delete(const base::Context& ctx, const std::string& origin) override;

 private:
  base::Duration timeout_;
};

}  // namespace brenvale::platform
