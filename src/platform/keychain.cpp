#include "platform/keychain.h"

#include "api/errors.h"
#include "platform/secret_store.h"

namespace brenvale::platform {

base::Result<std::string> Keychain::Load(const std::string& origin) {
  std::string token;
  switch (credentialLoad(origin, &token)) {
    case SecretStatus::kOk:
      return token;
    case SecretStatus::kNotFound:
      return api::ErrNoCredential;
    case SecretStatus::kFailed:
      break;
  }
  return ErrCredentialRead;
}

base::Error Keychain::Save(const std::string& origin, const std::string& token) {
  if (credentialSave(origin, token) != SecretStatus::kOk) return ErrCredentialSave;
  return {};
}

base::Error Keychain::Delete(const std::string& origin) {
  if (credentialDelete(origin) == SecretStatus::kFailed) return ErrCredentialDelete;
  return {};
}

}  // namespace brenvale::platform
