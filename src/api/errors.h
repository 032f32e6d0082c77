// The service client's error kinds. Callers everywhere branch on these identities.
#pragma once

#include <string>

#include "base/error.h"

namespace brenvale::api {

// 401/403 from the service, a session answer that is not live, or a malformed saved
// token.
inline const base::Error ErrUnauthorized = base::Error::New("connection expired");
// The request could not be built, a redirect was offered, or an answer was too large,
// undecodable or failed the operation's checks.
inline const base::Error ErrResponse = base::Error::New("request could not be completed");
// Nothing is saved under the key (credential stores).
inline const base::Error ErrNoCredential = base::Error::New("no saved connection");
// A gallery, scene or hand-off destination is missing or belongs to another account.
inline const base::Error ErrDestination = base::Error::New("gallery could not be opened");
// The desktop's proxy could not be reached or would not connect, or it asks for a user
// and password it was not given. Both come wrapped with errNetwork (service requests) or
// ErrResponse (part uploads), so they are retried like any other network failure.
inline const base::Error ErrProxyRefused = base::Error::New("proxy refused the connection");
inline const base::Error ErrProxyCredentials = base::Error::New("proxy needs a sign-in");
// No answer arrived. Internal to the service client; connection logic treats it as
// transient.
inline const base::Error errNetwork = base::Error::New("connection unavailable");

// A service answer with an unexpected status. Code is "invalid_jpeg" only for a 422
// that carries that code.
struct HTTPError {
  int Status = 0;
  std::string Code;
  std::string Message() const { return "upload request could not be completed"; }
};

}  // namespace brenvale::api
