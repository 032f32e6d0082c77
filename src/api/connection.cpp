#include "api/connection.h"

#include <algorithm>

namespace brenvale::api {

namespace {

using std::chrono::seconds;

// How long ending a session that could not be saved may take. It has a deadline of its
// own because it must also happen when the pairing was cancelled while saving.
constexpr base::Duration kEndUnsavedSession = seconds(5);

bool transient(const base::Error& err) {
  if (base::Is(err, errNetwork)) return true;
  if (const auto* http = err.As<HTTPError>()) {
    return http->Status == 429 || (http->Status >= 500 && http->Status <= 599);
  }
  return false;
}

}  // namespace

base::Error Connection::Pair(const base::Context& ctx,
                             const std::function<base::Error(const Pairing&)>& show,
                             const std::function<void()>& saving) {
  auto pairing = Client->Start(ctx);
  if (!pairing.ok()) return pairing.error();
  if (base::Error err = show(*pairing)) return err;

  int delay = pairing->IntervalSeconds;
  for (;;) {
    if (clock_.UnixMillis() >= pairing->ExpiresAt) return ErrPairingExpired;
    if (base::Error err = clock_.Sleep(ctx, seconds(delay))) return err;
    auto poll = Client->Poll(ctx, *pairing);
    if (!poll.ok()) return poll.error();
    if (poll->Status == "pending") continue;
    if (poll->Status == "slow_down") {
      delay = std::min(delay + 3, 60);
      continue;
    }
    if (poll->Status != "approved") return ErrNotApproved;

    if (saving) saving();
    if (base::Error err = Credentials->Save(ctx, Client->Origin(), poll->Token)) {
      // Do not leave a session on the service that nothing here remembers.
      auto [ending, stop] = base::WithTimeout(base::Context::Background(), kEndUnsavedSession);
      (void)Client->Disconnect(ending, poll->Token);
      stop();
      // The store's reason (a keyring that did not answer, none at all, a cancel)
      // stays visible behind the fixed message.
      return base::Error::Wrap(ErrSaveConnection.Message(), {ErrSaveConnection, err});
    }
    auto confirmed = Client->Session(ctx, poll->Token, true);
    if (!confirmed.ok()) return confirmed.error();
    Token = poll->Token;
    Current = *confirmed;
    return {};
  }
}

base::Error Connection::RestoreWithRetry(const base::Context& ctx, std::function<void()> waiting) {
  return restore(ctx, std::move(waiting), true);
}

base::Error Connection::Restore(const base::Context& ctx) { return restore(ctx, nullptr, false); }

base::Error Connection::restore(const base::Context& ctx, std::function<void()> waiting,
                                bool retry) {
  Token.clear();
  Current = {};
  if (base::Error err = ctx.Err()) return err;
  auto token = Credentials->Load(ctx, Client->Origin());
  if (!token.ok()) return token.error();
  // A malformed entry is never sent; it stays for the user to replace.
  if (!ValidToken(*token)) return ErrUnauthorized;

  int delay = 1;
  for (;;) {
    auto session = Client->Session(ctx, *token, true);
    if (session.ok()) {
      if (base::Error err = ctx.Err()) return err;
      Token = *token;
      Current = *session;
      return {};
    }
    const base::Error& err = session.error();
    if (base::Is(err, ErrUnauthorized)) {
      (void)Credentials->Delete(ctx, Client->Origin());
      return ErrUnauthorized;
    }
    if (!retry || !transient(err)) return err;
    if (waiting) {
      auto once = std::move(waiting);
      waiting = nullptr;
      once();
    }
    if (base::Error wait_err = clock_.Sleep(ctx, seconds(delay))) return wait_err;
    delay = std::min(delay * 2, 30);
  }
}

base::Error Connection::Disconnect(const base::Context& ctx) {
  if (!Token.empty()) {
    base::Error err = Client->Disconnect(ctx, Token);
    if (err && !base::Is(err, ErrUnauthorized)) return err;
  }
  if (base::Error err = Credentials->Delete(ctx, Client->Origin())) return err;
  Token.clear();
  Current = {};
  return {};
}

base::Result<api::Destination> Connection::Resolve(const base::Context& ctx,
                                                   const std::string& handoff) {
  if (Token.empty()) return ErrUnauthorized;
  auto destination = Client->Destination(ctx, Token, handoff);
  if (!destination.ok()) {
    if (!base::Is(destination.error(), ErrUnauthorized)) return destination.error();
    // The hand-off was refused; find out whether the connection itself still lives.
    auto session = Client->Session(ctx, Token, false);
    if (!session.ok()) return session.error();
    Current = *session;
    return ErrDestination;
  }
  if (destination->AccountID != Current.AccountID) return ErrDestination;
  return destination;
}

}  // namespace brenvale::api
