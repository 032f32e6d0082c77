// The desktop's secret store (the Secret Service on the session bus), reduced to the
// three calls the saved connection needs. Items carry the attributes service =
// kCredentialService and account = the key; the results are plain status values so
// that the keychain layer alone decides what the uploader reports.
//
// A keyring can keep a call waiting for ever (a locked keyring whose password prompt
// nobody can see), so no call blocks on it: each one runs on the store's own thread
// and its caller stops waiting when the context ends or the time-out passes. The
// abandoned call is cancelled there and finishes whenever the keyring lets it.
#pragma once

#include <string>

#include "base/context.h"

namespace brenvale::platform {

inline constexpr char kCredentialService[] = "com.brenvale.uploader.connection";

enum class SecretStatus {
  kOk,
  kNotFound,     // no item matches
  kFailed,       // the store refused the call
  kUnavailable,  // no session bus, or no Secret Service on it
  kNoAnswer,     // the store did not answer within the time-out
  kStopped,      // the caller's context ended first
};

// The item's secret up to its first zero byte.
SecretStatus credentialLoad(const base::Context& ctx, base::Duration timeout,
                            const std::string& key, std::string* token);
// Creates the item or replaces the secret of the existing one.
SecretStatus credentialSave(const base::Context& ctx, base::Duration timeout,
                            const std::string& key, const std::string& token);
// kNotFound when there was nothing to remove.
SecretStatus credentialDelete(const base::Context& ctx, base::Duration timeout,
                              const std::string& key);

}  // namespace brenvale::platform
