/*
 * Fills in the bridge's callbacks. Each starts from a fresh snapshot through usable, then asks the
 * account or the store with that snapshot's generation, engine or account, so the work stays tied
 * to the session it began with. The destination check and the publication proof also compare that
 * session with the one the bridge expects, and pass service errors through confirmRejection.
 */
#include "account/lightroom_glue.h"

#include "api/errors.h"

namespace brenvale::account {

namespace {

// The account as the bridge may use it: connected, idle and with an engine.
base::Result<Snapshot> usable(const Account& account, const base::Context& ctx) {
  if (base::Error err = ctx.Err()) return err;
  Snapshot s = account.Now();
  // Tested before Ready, which is also false while closing; otherwise quitting would be reported
  // as ErrConnectFirst.
  if (s.state == State::kClosing) return ErrClosing;
  // Ready is narrower than signed in: kOpening and kDisconnecting are refused here too.
  if (!s.Ready() || !s.engine || s.accountID.empty()) {
    return ErrConnectFirst;
  }
  return s;
}

lightroom::Session sessionOf(const Snapshot& s) { return {s.accountID, s.accountName, s.origin}; }

// The name is left out, so a renamed account still matches. The generation is not compared either:
// the same account connected anew passes.
bool sameAccount(const Snapshot& s, const lightroom::Session& expected) {
  return s.accountID == expected.AccountID && s.origin == expected.Origin;
}

// A 401 alone may be a passing fault of one endpoint; the session check confirms that
// the token itself is dead before the account lets go of the session.
base::Error confirmRejection(Account& account, const base::Context& ctx, const Snapshot& s,
                             const base::Error& err) {
  if (!err.Is(api::ErrUnauthorized)) return err;
  auto session = account.CheckSession(ctx, s.generation);
  // A session the account has let go of meanwhile is as dead as a refused one.
  const bool gone = session.code == VerbCode::kNotConnected || session.code == VerbCode::kChanged;
  // The first error goes back unchanged unless the check is refused with a 401 too. If the check
  // times out, for example, the session is kept and the caller sees the original 401.
  if (!gone && (session.ok() || !session.err.Is(api::ErrUnauthorized))) return err;
  account.EndRejectedSession(s.generation);
  return lightroom::ErrConnectionRequired;
}

}  // namespace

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
    // Compared before the request, so that a destination meant for one account is not checked with
    // another's token.
    if (!sameAccount(*s, expected)) return ErrAccountChanged;
    auto valid = account.ValidateLightroomDestination(ctx, gallery, scene, s->generation);
    if (valid.ok()) return base::Error();
    return confirmRejection(account, ctx, *s, valid.err);
  };
  options.CancelJob = [&account, &store](const base::Context& ctx, const std::string& id) {
    auto s = usable(account, ctx);
    if (!s.ok()) return s.error();
    // The job itself is not used: a failed lookup under this account and origin ends the callback
    // before the engine is asked to cancel.
    auto job = store.Upload(ctx, id, s->accountID, s->origin);
    if (!job.ok()) return job.error();
    return account.CancelJob(id, s->engine).err;
  };
  options.RetryJob = [&account](const base::Context& ctx, const std::string& id) {
    auto s = usable(account, ctx);
    if (!s.ok()) return s.error();
    return account.RetryJob(id, s->engine).err;
  };
  options.VerifyPublication =
      [&account](const base::Context& ctx, const lightroom::Session& expected,
                 const journal::Job& job) -> base::Result<lightroom::PublicationProof> {
    auto first = usable(account, ctx);
    if (!first.ok()) return first.error();
    // Three things must agree: the current session, the one the bridge expects and the account and
    // origin recorded in the job.
    if (!sameAccount(*first, expected) || job.Account != expected.AccountID ||
        job.Origin != expected.Origin) {
      return ErrAccountChanged;
    }
    auto answer = account.Upload(ctx, job.UploadID, first->generation);
    if (!answer.ok()) return confirmRejection(account, ctx, *first, answer.err);
    const api::UploadView* upload = &answer.value;
    // The answer proves nothing if the session changed while the service answered.
    auto second = usable(account, ctx);
    if (!second.ok()) return second.error();
    // Stricter than sameAccount: disconnecting and returning to the same account also changes the
    // generation.
    if (second->generation != first->generation) return ErrAccountChanged;
    // An empty proof is a successful result, not an error: the service answered, but there is no
    // finished photo to name yet.
    if (upload->Status != "complete" || !upload->PhotoID || upload->PhotoID->empty()) {
      return lightroom::PublicationProof{};
    }
    return lightroom::PublicationProof{upload->UploadID, *upload->PhotoID, upload->VersionID,
                                       upload->PublicationCurrent};
  };
  return options;
}

}  // namespace brenvale::account
