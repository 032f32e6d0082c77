// The saved account connection: pairs this device with an account, keeps the token in
// the credential store under the service origin, restores and confirms it at start,
// and resolves hand-off codes for the connected account. Driven by the window from
// background tasks, one operation at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/client.h"
#include "api/credentials.h"
#include "api/galleries.h"
#include "api/session.h"
#include "base/clock.h"

namespace brenvale::api {

inline const base::Error ErrPairingExpired = base::Error::New("connection request expired");
inline const base::Error ErrNotApproved = base::Error::New("connection was not approved");
inline const base::Error ErrSaveConnection = base::Error::New("could not save connection");

class Connection {
 public:
  Connection(std::shared_ptr<api::Client> client, std::shared_ptr<api::Credentials> credentials,
             base::Clock& clock = base::SystemClock())
      : Client(std::move(client)), Credentials(std::move(credentials)), clock_(clock) {}

  std::shared_ptr<api::Client> Client;
  std::shared_ptr<api::Credentials> Credentials;
  std::string Token;     // empty while not connected
  api::Session Current;  // all empty while not connected

  // Pairs with an account approved in the browser. show receives the pairing once,
  // before the first poll; saving (may be empty) is called once the account approved,
  // just before the token goes to the credential store. A failure leaves Token and
  // Current as they were.
  base::Error Pair(const base::Context& ctx, const std::function<base::Error(const Pairing&)>& show,
                   const std::function<void()>& saving = {});

  // Restores the saved token and confirms it, retrying transient failures (1, 2, 4 …
  // 30 s apart) for as long as ctx lasts; waiting (may be empty) is called once, just
  // before the first wait. A failure leaves the connection empty.
  base::Error RestoreWithRetry(const base::Context& ctx, std::function<void()> waiting);
  // One restore pass without retrying.
  base::Error Restore(const base::Context& ctx);

  // Ends the session on the service and forgets the saved token.
  base::Error Disconnect(const base::Context& ctx);

  // The destination a hand-off code stands for, for the connected account.
  base::Result<api::Destination> Resolve(const base::Context& ctx, const std::string& handoff);

 private:
  base::Error restore(const base::Context& ctx, std::function<void()> waiting, bool retry);

  base::Clock& clock_;
};

}  // namespace brenvale::api
