// The desktop's secret store (the Secret Service on the session bus), reduced to the
// three calls the saved connection needs. Items carry the attributes service =
// kCredentialService and account = the key; the results are plain status values so
// that the keychain layer alone decides what the uploader reports.
#pragma once

#include <string>

namespace brenvale::platform {

inline constexpr char kCredentialService[] = "com.brenvale.uploader.connection";

enum class SecretStatus {
  kOk,
  kNotFound,  // no item matches
  kFailed,    // the store could not be reached or refused the call
};

// The item's secret up to its first zero byte.
SecretStatus credentialLoad(const std::string& key, std::string* token);
// Creates the item or replaces the secret of the existing one.
SecretStatus credentialSave(const std::string& key, const std::string& token);
// kNotFound when there was nothing to remove.
SecretStatus credentialDelete(const std::string& key);

}  // namespace brenvale::platform
