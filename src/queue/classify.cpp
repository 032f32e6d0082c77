#include "queue/classify.h"

#include <algorithm>

#include "api/errors.h"
#include "base/sha256.h"
#include "journal/job.h"
#include "queue/messages.h"
#include "source/errors.h"

namespace brenvale::queue {

Outcome Classify(const base::Error& err) {
  // Order matters: a wrapped ErrChanged or ErrUnauthorized wins over any HTTP status
  // found further down the chain.
  if (base::Is(err, source::ErrChanged)) return {journal::StateAttention, MessageChanged};
  // Installing the library is up to the user, and then a retry works.
  if (base::Is(err, base::ErrNoSha256)) return {journal::StateAttention, MessageCannotHash};
  if (base::Is(err, api::ErrUnauthorized)) return {journal::StateAttention, MessageSignIn};
  if (base::Is(err, api::ErrProxyCredentials)) {
    return {journal::StateRetrying, MessageProxyCredentials};
  }
  if (base::Is(err, api::ErrProxyRefused)) return {journal::StateRetrying, MessageProxyRefused};
  if (const auto* http = base::As<api::HTTPError>(err)) {
    if (http->Status == 422) return {journal::StateAttention, MessageInvalidPhoto};
    if (http->Status == 409 || http->Status == 400 || http->Status == 404) {
      return {journal::StateAttention, MessageCheckGallery};
    }
    return {journal::StateRetrying, MessageInterrupted};
  }
  // Network failures, unusable answers, local read errors: likely to pass by themselves.
  return {journal::StateRetrying, MessageInterrupted};
}

base::Duration Backoff(int failures) {
  int exponent = std::clamp(failures, 0, 5);
  return std::chrono::seconds(int64_t{1} << exponent);
}

base::Error Conflict(const std::string& what) {
  return base::Errorf("{}: {}", base::Error::Make(api::HTTPError{409, ""}), what);
}

}  // namespace brenvale::queue
