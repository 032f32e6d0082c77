/*
 * Translates the outcomes of the secret store calls into the errors the rest of the program
 * handles. Each method makes one blocking call, bounded by the context and timeout_, answers
 * success and a missing entry itself, and leaves the remaining outcomes to failure().
 */
#include "platform/keychain.h"

#include "api/errors.h"
#include "platform/secret_store.h"

namespace brenvale::platform {
namespace {

// The store's failure as the error of the operation; a context that ended is
// reported as itself.
base::Error failure(const base::Context& ctx, SecretStatus status, const base::Error& op) {
  switch (status) {
    case SecretStatus::kStopped:
      // An empty error reads as success, so Canceled stands in if the context holds no error of
      // its own.
      return ctx.Err() ? ctx.Err() : base::Canceled;
    case SecretStatus::kNoAnswer:
      return base::Errorf("{}: {}", op, ErrKeyringNoAnswer);
    case SecretStatus::kUnavailable:
      return base::Errorf("{}: {}", op, ErrNoKeyring);
    default:
      return op;
  }
}

}  // namespace

base::Result<std::string> Keychain::Load(const base::Context& ctx, const std::string& origin) {
  std::string token;
  SecretStatus status = credentialLoad(ctx, timeout_, origin, &token);
  if (status == SecretStatus::kOk) return token;
  // Having no saved token is an ordinary answer with its own error, so callers can tell it from a
  // keyring that failed.
  if (status == SecretStatus::kNotFound) return api::ErrNoCredential;
  return failure(ctx, status, ErrCredentialRead);
}

base::Error Keychain::Save(const base::Context& ctx, const std::string& origin,
                           const std::string& token) {
  SecretStatus status = credentialSave(ctx, timeout_, origin, token);
  if (status == SecretStatus::kOk) return {};
  return failure(ctx, status, ErrCredentialSave);
}

base::Error Keychain::Delete(const base::Context& ctx, const std::string& origin) {
  SecretStatus status = credentialDelete(ctx, timeout_, origin);
  // Delete promises that nothing is saved afterwards, which an absent entry already satisfies.
  if (status == SecretStatus::kOk || status == SecretStatus::kNotFound) return {};
  return failure(ctx, status, ErrCredentialDelete);
}

}  // namespace brenvale::platform
