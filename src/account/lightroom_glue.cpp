/*
 * Connects the Lightroom bridge to the account through a set of callbacks. Each one takes a fresh
 * snapshot, refuses when the account is closing or not ready, and then works with the client,
 * token and engine of that snapshot alone, so one request does not mix two sessions. Calls that
 * name an expected session also check that the account is still the same. When the service refuses
 * the token, the refusal is confirmed before the account is told to end the session.
 */
#include "account/lightroom_glue.h"

#include "api/errors.h"
#include "queue/engine.h"

namespace brenvale::account {

namespace {

// The account as the bridge may use it: connected, idle and with an engine.
base::Result<Snapshot> usable(const Account& account, const base::Context& ctx) {
  if (base::Error err = ctx.Err()) return err;
  Snapshot s = account.Now();
  if (s.state == State::kClosing) return ErrClosing;
  if (!s.Ready() || !s.engine || !s.client || s.token.empty() || s.accountID.empty()) {
    return ErrConnectFirst;
  }
  return s;
}

lightroom::Session sessionOf(const Snapshot& s) { return {s.accountID, s.accountName, s.origin}; }

// The display name is left out, so a renamed account still matches.
bool sameAccount(const Snapshot& s, const lightroom::Session& expected) {
  return s.accountID == expected.AccountID && s.origin == expected.Origin;
}

// A 401 alone may be a passing fault of one endpoint; the session check confirms that
// the token itself is dead before the account lets go of the session.
base::Error confirmRejection(Account& account, const base::Context& ctx, const Snapshot& s,
                             const base::Error& err) {
  if (!err.Is(api::ErrUnauthorized)) return err;
  auto session = s.client->Session(ctx, s.token, /*confirm=*/false);
  // If the check succeeds or fails for another reason, such as the network, the first error is
  // returned and the session stays.
  if (session.ok() || !session.error().Is(api::ErrUnauthorized)) return err;
  // Carries the generation of the snapshot that was refused, so a session connected in the
  // meantime is not ended.
  account.EndRejectedSession(s.generation);
  return lightroom::ErrConnectionRequired;
}

}  // namespace

// The callbacks hold references to account and store, so both must outlive the returned options.
lightroom::Options LightroomOptions(Account& account, journal::Store& store) {
  lightroom::Options options;
  options.Session = [&account](const base::Context& ctx) -> base::Result<lightroom::Session> {
    auto s = usable(account, ctx);
    if (!s.ok()) return s.error();
    return sessionOf(*s);
  };
  options.ValidateDestination = [&account](const base::Context& ctx,
                                           const lightroom::Session& expected,
                                           const std::string& gallery, const std::string& scene) {
    auto s = usable(account, ctx);
    if (!s.ok()) return s.error();
    if (!sameAccount(*s, expected)) return ErrAccountChanged;
    base::Error err = s->client->ValidateLightroomDestination(ctx, s->token, gallery, scene);
    if (!err) return err;
    return confirmRejection(account, ctx, *s, err);
  };
  options.CancelJob = [&account, &store](const base::Context& ctx, const std::string& id) {
    auto s = usable(account, ctx);
    if (!s.ok()) return s.error();
    // The lookup uses the session's account and origin; if it fails, the engine gets no command.
    auto job = store.Upload(ctx, id, s->accountID, s->origin);
    if (!job.ok()) return job.error();
    return s->engine->Command(id, "cancel");
  };
  options.RetryJob = [&account](const base::Context& ctx, const std::string& id) {
    auto s = usable(account, ctx);
    if (!s.ok()) return s.error();
    return s->engine->Retry(id);
  };
  options.VerifyPublication =
      [&account](const base::Context& ctx, const lightroom::Session& expected,
                 const journal::Job& job) -> base::Result<lightroom::PublicationProof> {
    auto first = usable(account, ctx);
    if (!first.ok()) return first.error();
    // The job must belong to the expected session too, not just the account connected now.
    if (!sameAccount(*first, expected) || job.Account != expected.AccountID ||
        job.Origin != expected.Origin) {
      return ErrAccountChanged;
    }
    auto upload = first->client->Upload(ctx, first->token, job.UploadID);
    if (!upload.ok()) return confirmRejection(account, ctx, *first, upload.error());
    // The answer proves nothing if the session changed while the service answered.
    auto second = usable(account, ctx);
    if (!second.ok()) return second.error();
    // Compares generations, not account ids: signing in again to the same account also makes the
    // answer void.
    if (second->generation != first->generation) return ErrAccountChanged;
    // An unfinished upload, or one without a photo id, is not an error: the empty proof says that
    // nothing is published yet.
    if (upload->Status != "complete" || !upload->PhotoID || upload->PhotoID->empty()) {
      return lightroom::PublicationProof{};
    }
    return lightroom::PublicationProof{upload->UploadID, *upload->PhotoID, upload->VersionID,
                                       upload->PublicationCurrent};
  };
  return options;
}

}  // namespace brenvale::account
