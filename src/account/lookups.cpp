// The account's questions to the service for its connected session: galleries, scenes,
// links, the session itself and the bridge's checks. The session is read under the
// account's lock and the request made without it.
#include "account/account.h"

namespace brenvale::account {

// Returns a copy of the session taken under mu_. The verbs below make their requests from that
// copy, so a slow service does not hold the lock, and a session change meanwhile does not alter
// the client or token in use.
VerbResult<Account::Connected> Account::connected(int64_t session) const {
  using Result = VerbResult<Connected>;
  std::lock_guard lock(mu_);
  // Comes before the generation check: a caller with an old generation hears kNotConnected when
  // nobody is signed in, and kChanged only when another session is there.
  if (!now_.SignedIn() || !session_.client || session_.token.empty()) {
    return Result::Like(NotConnectedRefusal());
  }
  // kAnySession accepts whichever session is current. Otherwise the numbers must be equal: a
  // caller holding 4 is refused once the generation is 5.
  if (session != kAnySession && session != now_.generation) return Result::Like(ChangedRefusal());
  return Result::Done(session_);
}

namespace {

// The service's answer as a verb's result.
template <typename T>
VerbResult<T> answered(base::Result<T> answer) {
  // A service error becomes kFailed, which keeps it apart from the refusals made before a request
  // was sent.
  if (!answer.ok()) return VerbResult<T>::Failed(answer.error());
  return VerbResult<T>::Done(std::move(*answer));
}

}  // namespace

VerbResult<api::GalleryPage> Account::Galleries(const base::Context& ctx, const std::string& search,
                                                const std::string& cursor, int64_t session) const {
  auto s = connected(session);
  // Like carries the refusal's code, sentence and error over to this verb's value type.
  if (!s.ok()) return VerbResult<api::GalleryPage>::Like(s);
  return answered(s.value.client->Galleries(ctx, s.value.token, search, cursor));
}

VerbResult<api::GalleryDestination> Account::Gallery(const base::Context& ctx,
                                                     const std::string& id, int64_t session) const {
  auto s = connected(session);
  if (!s.ok()) return VerbResult<api::GalleryDestination>::Like(s);
  return answered(s.value.client->Gallery(ctx, s.value.token, id));
}

VerbResult<api::Destination> Account::Destination(const base::Context& ctx, const std::string& code,
                                                  int64_t session) const {
  auto s = connected(session);
  if (!s.ok()) return VerbResult<api::Destination>::Like(s);
  return answered(s.value.client->Destination(ctx, s.value.token, code));
}

// The code tells a missing or replaced session from a request that failed; confirmRejection relies
// on that difference.
VerbResult<api::Session> Account::CheckSession(const base::Context& ctx, int64_t session) const {
  auto s = connected(session);
  if (!s.ok()) return VerbResult<api::Session>::Like(s);
  return answered(s.value.client->Session(ctx, s.value.token, /*confirm=*/false));
}

Done Account::ValidateLightroomDestination(const base::Context& ctx, const std::string& gallery,
                                           const std::string& scene, int64_t session) const {
  auto s = connected(session);
  if (!s.ok()) return Done::Like(s);
  // The client returns a bare error here, with no value for answered to unwrap.
  base::Error err =
      s.value.client->ValidateLightroomDestination(ctx, s.value.token, gallery, scene);
  return err ? Done::Failed(std::move(err)) : Done::Done();
}

// The generation is compared only before the request. A caller that needs the session to be
// unchanged after the answer must compare again, as VerifyPublication does.
VerbResult<api::UploadView> Account::Upload(const base::Context& ctx, const std::string& uploadID,
                                            int64_t session) const {
  auto s = connected(session);
  if (!s.ok()) return VerbResult<api::UploadView>::Like(s);
  return answered(s.value.client->Upload(ctx, s.value.token, uploadID));
}

}  // namespace brenvale::account
