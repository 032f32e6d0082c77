/*
 * Turns an approval given in the browser into a session token for a polling device. A device
 * starts a request under its own id with a challenge, and DecidePairing writes the decision into
 * that same record. The next accepted poll exchanges the record for a session, so a token is
 * handed out once. The token routes then find the session by the token's hash. Handlers read the
 * body before they take svc.mu(), which then covers the whole state change, its saving and the
 * answer.
 */
#include "devservice/pairing.h"

#include <cctype>

#include "base/random.h"
#include "base/sha256.h"
#include "buildinfo/buildinfo.h"
#include "devservice/http_util.h"

namespace brenvale::devservice {

namespace {

// Decided requests that no poll has collected yet count towards this too. With 1000 records held,
// the next start gets 429.
constexpr size_t kMaxPendingPairings = 1000;

OJson SessionJson(const Service& svc, const SessionRecord& s) {
  const Account* account = svc.catalog().FindAccount(s.account_id);
  return OJson{{"accountId", s.account_id},
               {"accountName", account ? account->name : ""},
               {"expiresAt", s.expires_at}};
}

// Caller holds the lock. A request expires at the very millisecond of expires_at, as in Poll and
// DecidePairing. The loop goes on from the iterator erase returns, because the erased one is no
// longer valid.
void PruneExpired(Service& svc) {
  auto& pairings = svc.state().pairings;
  for (auto it = pairings.begin(); it != pairings.end();) {
    it = svc.Now() >= it->second.expires_at ? pairings.erase(it) : std::next(it);
  }
}

void Start(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  const std::string* device = StringMember(*body, "deviceName");
  const std::string* request_id = StringMember(*body, "requestId");
  const std::string* challenge = StringMember(*body, "challenge");
  // The name's limit counts bytes, not characters, so 200 bytes pass and 201 do not.
  if (!device || device->empty() || device->size() > 200 || !request_id ||
      !IsHex(*request_id, 64, true) || !challenge || !IsHex(*challenge, 64, true)) {
    SendError(res, 400, "invalid_request",
              "deviceName, requestId (64 hex) and challenge (64 hex) are required.");
    return;
  }
  std::lock_guard lock(svc.mu());
  // Pruning comes before both checks, so that an expired request neither blocks its id nor takes
  // up room under the limit.
  PruneExpired(svc);
  if (svc.state().pairings.count(*request_id)) {
    SendError(res, 409, "request_exists", "This pairing request already exists.");
    return;
  }
  if (svc.state().pairings.size() >= kMaxPendingPairings) {
    SendError(res, 429, "too_many_requests", "Too many pairing requests are open.");
    return;
  }
  auto form_token = base::RandomHex(16);
  if (!form_token.ok()) {
    SendError(res, 500, "internal", "No random source.");
    return;
  }
  PairingRequest p;
  p.request_id = *request_id;
  p.challenge = *challenge;
  p.device_name = *device;
  p.form_token = *form_token;
  p.expires_at = svc.Now() + svc.options().pairing_ttl_ms;
  // Deciding here lets the first poll fetch a token without the browser. front() needs a catalog
  // with at least one account.
  if (svc.options().auto_approve) {
    p.decision = "approved";
    p.account_id = svc.catalog().accounts.front().id;
  }
  svc.state().pairings[p.request_id] = p;
  svc.stats().Count("pairing.started");
  svc.Persist();
  SendJson(res, 200,
           OJson{{"requestId", p.request_id},
                 {"expiresAt", p.expires_at},
                 {"intervalSeconds", svc.options().poll_interval_seconds}});
}

void Poll(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  const std::string* request_id = StringMember(*body, "requestId");
  const std::string* verifier = StringMember(*body, "verifier");
  if (!request_id || !IsHex(*request_id, 64, true) || !verifier || !IsHex(*verifier, 64, true)) {
    SendError(res, 400, "invalid_request", "requestId and verifier (64 hex each) are required.");
    return;
  }
  std::lock_guard lock(svc.mu());
  auto it = svc.state().pairings.find(*request_id);
  if (it == svc.state().pairings.end()) {
    SendError(res, 404, "unknown_request", "There is no such pairing request.");
    return;
  }
  PairingRequest& p = it->second;
  // The check comes before any change to the record: a wrong verifier does not move last_poll_at,
  // use up the decision or remove the request.
  if (Sha256Of(*verifier) != p.challenge) {
    svc.stats().Count("pairing.bad_verifier");
    SendError(res, 400, "invalid_verifier", "The verifier does not match the challenge.");
    return;
  }
  const int64_t now = svc.Now();
  // The record goes with this answer, so "expired" is told once and a further poll gets 404.
  if (now >= p.expires_at) {
    svc.state().pairings.erase(it);
    svc.Persist();
    SendJson(res, 200, OJson{{"status", "expired"}});
    return;
  }
  // Half a second of tolerance for timing jitter: an interval of 2 seconds gives a minimum gap of
  // 1500 ms, so a poll 1400 ms after the last one is too fast. A last_poll_at of 0 means there was
  // no poll yet.
  const int64_t min_gap = svc.options().poll_interval_seconds * 1000LL - 500;
  const bool too_fast = p.last_poll_at != 0 && now - p.last_poll_at < min_gap;
  // Set for polls that come too fast as well, so each of them restarts the gap.
  p.last_poll_at = now;
  // TakeSlowDown stands first so that it is called even when the poll is too fast anyway. The
  // decision stays in place for a later poll.
  if (svc.faults().TakeSlowDown() || too_fast) {
    svc.stats().Count("pairing.slow_down");
    SendJson(res, 200, OJson{{"status", "slow_down"}});
    return;
  }
  if (p.decision.empty()) {
    SendJson(res, 200, OJson{{"status", "pending"}});
    return;
  }
  if (p.decision == "denied") {
    svc.state().pairings.erase(it);
    svc.Persist();
    SendJson(res, 200, OJson{{"status", "denied"}});
    return;
  }
  // If this fails, the approved request is still there and the device can poll again.
  auto digits = base::RandomHex(32);
  if (!digits.ok()) {
    SendError(res, 500, "internal", "No random source.");
    return;
  }
  const std::string token = buildinfo::TokenPrefix() + *digits;
  // A copy of the account id is taken here because erasing the request below leaves p dangling;
  // the answer is built from this copy.
  SessionRecord session{p.account_id, now + svc.options().session_ttl_ms};
  svc.state().sessions[Sha256Of(token)] = session;
  svc.state().pairings.erase(it);
  svc.stats().Count("pairing.approved");
  svc.Persist();
  OJson answer{{"status", "approved"}, {"token", token}};
  const OJson session_json = SessionJson(svc, session);
  for (const auto& [k, v] : session_json.items()) answer[k] = v;
  SendJson(res, 200, answer);
}

void Confirm(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  std::lock_guard lock(svc.mu());
  const SessionRecord* s = Authenticate(svc, req, res);
  if (!s) return;
  svc.stats().Count("session.confirmed");
  SendJson(res, 200, SessionJson(svc, *s));
}

void GetSession(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  const SessionRecord* s = Authenticate(svc, req, res);
  if (!s) return;
  SendJson(res, 200, SessionJson(svc, *s));
}

void Disconnect(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  std::lock_guard lock(svc.mu());
  // Authenticate fills in the key of the session, which is needed both to erase it and to find its
  // uploads.
  std::string hash;
  if (!Authenticate(svc, req, res, &hash)) return;
  svc.state().sessions.erase(hash);
  // Uploads that were still being sent under this session cannot be finished by it.
  for (auto& [id, up] : svc.state().uploads) {
    // Uploads already past "uploading" keep their status, and failed ones stay in the map with
    // their error code.
    if (up.session == hash && up.status == "uploading") {
      up.status = "failed";
      up.error_code = "session_changed";
    }
  }
  svc.stats().Count("session.disconnected");
  svc.Persist();
  SendJson(res, 200, OJson::object());
}

}  // namespace

// A decision is final: a second one returns "decided", even if it is the same. An unknown account
// leaves the request undecided, so another choice can follow. The record stays until Poll collects
// the outcome or it expires.
std::string DecidePairing(Service& svc, const std::string& request_id, Decision decision,
                          const std::string& account_id) {
  auto it = svc.state().pairings.find(request_id);
  if (it == svc.state().pairings.end()) return "unknown";
  PairingRequest& p = it->second;
  if (svc.Now() >= p.expires_at) return "expired";
  if (!p.decision.empty()) return "decided";
  if (decision == Decision::kApprove) {
    if (!svc.catalog().FindAccount(account_id)) return "account";
    p.decision = "approved";
    p.account_id = account_id;
  } else {
    p.decision = "denied";
  }
  svc.Persist();
  return "";
}

// An id beginning "3fa9c01b" gives "3FA9C01B". The cast to unsigned char matters because toupper
// is undefined for negative values.
std::string PairingCode(const std::string& request_id) {
  std::string code = request_id.substr(0, 8);
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return code;
}

void RegisterPairing(httplib::Server& server, Service& svc) {
  const std::string base = "/api/gallery-uploader/";
  // Adapts a handler taking the service to the two-argument form. It holds svc by reference, so
  // the service must outlive the server's routes.
  auto bind = [&svc](auto fn) {
    return [&svc, fn](const httplib::Request& req, httplib::Response& res) { fn(svc, req, res); };
  };
  server.Post(base + "pairing/start", Route(svc, "pairing.start", bind(Start)));
  server.Post(base + "pairing/poll", Route(svc, "pairing.poll", bind(Poll)));
  server.Post(base + "confirm", Route(svc, "confirm", bind(Confirm)));
  server.Get(base + "session", Route(svc, "session", bind(GetSession)));
  server.Post(base + "disconnect", Route(svc, "disconnect", bind(Disconnect)));
}

}  // namespace brenvale::devservice
