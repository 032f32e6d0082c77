// Pairing and session calls of the service client.
#include "api/client.h"
#include "api/json_fields.h"
#include "api/session.h"
#include "base/random.h"
#include "base/sha256.h"
#include "base/time.h"

namespace brenvale::api {

namespace {

const std::string kUploader = "/api/gallery-uploader/";

// Checks types only; whether the session is live is left to the callers, since a poll that is
// still pending may carry no session at all.
bool readSession(const nlohmann::json& answer, Session& out) {
  Fields f(answer);
  f.Text("accountId", out.AccountID)
      .Text("accountName", out.AccountName)
      .Int("expiresAt", out.ExpiresAt);
  return f.ok();
}

}  // namespace

const std::string& DeviceName() {
#ifdef __APPLE__
  static const std::string name = "BRENVALE Uploader for Mac";
#else
  static const std::string name = "BRENVALE Uploader for Linux";
#endif
  return name;
}

base::Result<Pairing> Client::Start(const base::Context& ctx) const {
  auto request_id = base::RandomHex(32);
  if (!request_id.ok()) return request_id.error();
  // The verifier stays on this side for now: the service first gets only its digest, and Poll
  // later sends the verifier itself to show that both calls come from the same client.
  auto verifier = base::RandomHex(32);
  if (!verifier.ok()) return verifier.error();

  nlohmann::ordered_json body;
  body["deviceName"] = DeviceName();
  body["requestId"] = *request_id;
  // The challenge digests the verifier's hex text, not its raw bytes.
  auto challenge = base::Sha256Hex(*verifier);
  if (!challenge.ok()) return challenge.error();
  body["challenge"] = *challenge;

  nlohmann::json answer;
  if (base::Error err = request(ctx, "POST", kUploader + "pairing/start", "", body, &answer)) {
    return err;
  }
  Pairing pairing;
  std::string echoed;
  Fields f(answer);
  f.Text("requestId", echoed)
      .Int("expiresAt", pairing.ExpiresAt)
      .Int("intervalSeconds", pairing.IntervalSeconds);
  // The echoed ID ties the answer to this request. Connection::Pair sleeps for the interval
  // between polls, so 0 would make it poll without pause; the upper bound of 60 is also where its
  // slow-down stops.
  if (!f.ok() || echoed != *request_id || pairing.ExpiresAt <= base::UnixMillis() ||
      pairing.IntervalSeconds < 1 || pairing.IntervalSeconds > 60) {
    return ErrResponse;
  }
  pairing.RequestID = *request_id;
  pairing.Verifier = *verifier;
  return pairing;
}

base::Result<api::Poll> Client::Poll(const base::Context& ctx, const Pairing& pairing) const {
  nlohmann::ordered_json body;
  body["requestId"] = pairing.RequestID;
  body["verifier"] = pairing.Verifier;
  nlohmann::json answer;
  if (base::Error err = request(ctx, "POST", kUploader + "pairing/poll", "", body, &answer)) {
    return err;
  }
  api::Poll poll;
  Fields f(answer);
  f.Text("status", poll.Status).Text("token", poll.Token);
  if (!f.ok() || !readSession(answer, poll.Session)) return ErrResponse;
  // Token and session are required only on approval. Other statuses go back unchecked, and
  // Connection::Pair keeps polling on "pending" and "slow_down" and gives up on the rest.
  if (poll.Status == "approved" &&
      (!ValidToken(poll.Token) || !poll.Session.Valid(base::UnixMillis()))) {
    return ErrResponse;
  }
  return poll;
}

base::Result<api::Session> Client::Session(const base::Context& ctx, const std::string& token,
                                           bool confirm) const {
  nlohmann::json answer;
  // Confirming posts an empty JSON object, while reading sends no body. Both answers are decoded
  // and checked the same way.
  base::Error err = confirm
                        ? request(ctx, "POST", kUploader + "confirm", token,
                                  nlohmann::ordered_json::object(), &answer)
                        : request(ctx, "GET", kUploader + "session", token, std::nullopt, &answer);
  if (err) return err;
  api::Session session;
  if (!readSession(answer, session)) return ErrResponse;
  // Kept apart from the undecodable case because Connection::restore deletes the saved token on
  // ErrUnauthorized but keeps it on ErrResponse.
  if (!session.Valid(base::UnixMillis())) return ErrUnauthorized;
  return session;
}

base::Error Client::Disconnect(const base::Context& ctx, const std::string& token) const {
  // No answer is asked for, so only the error counts. Connection::Disconnect takes ErrUnauthorized
  // to mean that the session is already gone and still removes the saved token.
  return request(ctx, "POST", kUploader + "disconnect", token, nlohmann::ordered_json::object(),
                 nullptr);
}

}  // namespace brenvale::api
