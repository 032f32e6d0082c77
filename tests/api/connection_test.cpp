/*
 * Exercises pairing, restoring and disconnecting a connection over real HTTP requests to a
 * scripted local server. Each test routes canned answers, runs one call on the connection, then
 * checks the error it returned, the waits recorded by the clock, the requests the server saw, and
 * whether the token ended up in memory and in the credential store. Those two places are checked
 * separately, because some failures must clear one and keep the other. Routes have to be set
 * before the call that reaches them.
 */
#include "api/connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "base/sha256.h"
#include "base/time.h"
#include "fakes.h"
#include "json_answer.h"
#include "test_server.h"

namespace brenvale::api {
namespace {

using nlohmann::json;
using testing::answer;
using testing::bg;
using testing::MemoryCredentials;
using testing::SteppingClock;
using testing::TestServer;

// A well-formed token is the prefix plus exactly 64 characters; the rejection tests break one part
// or the other. A different digit gives a second valid token that can be told apart from the
// default.
std::string goodToken(char digit = 'a') {
  return buildinfo::TokenPrefix() + std::string(64, digit);
}

// Expires one hour after the moment of the call, by the system time rather than the fixture's
// clock, so build it close to its use.
json liveSession(const std::string& name = "Ana") {
  return {{"accountId", "acct-1"},
          {"accountName", name},
          {"expiresAt", base::UnixMillis() + 3'600'000}};
}

// Member order matters: the client needs the server's origin, and the connection takes the client,
// the store and the clock, so each must be declared after what it uses. Destruction runs in
// reverse, which keeps the server alive until the connection and client are gone.
struct Fixture {
  TestServer server;
  std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
  SteppingClock clock;
  std::shared_ptr<Client> client = *Client::New(server.origin());
  Connection connection{client, credentials, clock};

  // Start answers with the client's request id, the given interval and expiry.
  void StartAnswers(int interval, int64_t expires_in_ms = 600'000) {
    // The handler outlives this call, so it captures by value. The expiry is counted from the
    // arrival of the request, not from the setup of the route.
    server.Route("POST", "/api/gallery-uploader/pairing/start",
                 [=](const httplib::Request& req, httplib::Response& res) {
                   auto sent = json::parse(req.body);
                   answer(res, {{"requestId", sent["requestId"]},
                                {"expiresAt", base::UnixMillis() + expires_in_ms},
                                {"intervalSeconds", interval}});
                 });
  }
  // Polls answer the given statuses in turn; the last one repeats.
  void PollAnswers(std::vector<json> answers) {
    // The counter is shared and atomic because the handler runs on the server's threads and its
    // by-value captures are const. With two answers, the third poll reads index min(2, 1) = 1, the
    // last one again. The list must not be empty, or size() - 1 wraps around.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    server.Route("POST", "/api/gallery-uploader/pairing/poll",
                 [=](const httplib::Request&, httplib::Response& res) {
                   size_t i = std::min(next->fetch_add(1), answers.size() - 1);
                   answer(res, answers[i]);
                 });
  }
  void ConfirmAnswers(json session) {
    server.Route("POST", "/api/gallery-uploader/confirm",
                 [=](const httplib::Request&, httplib::Response& res) { answer(res, session); });
  }
  size_t Count(const std::string& path) {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }
};

// The default name differs from the one in liveSession(), so a test can tell whether the
// connection kept the session from the poll or the one from confirm.
json approved(const std::string& token, json session = liveSession("From poll")) {
  session["status"] = "approved";
  session["token"] = token;
  return session;
}

// An empty error means the pairing was shown, which lets Pair go on to polling.
auto noShow = [](const Pairing&) { return base::Error(); };

TEST(Pairing, StartAnswerChecks) {
  struct Case {
    int interval;
    int64_t expires_in_ms;
    bool echo_upper;
    bool ok;
  };
  // The interval is accepted from 1 to 60 inclusive, with 0 and 61 just outside. An expiry of 0 ms
  // has already been reached when the client reads it, and the echoed request id must match in
  // case as well.
  const Case cases[] = {
      {1, 600'000, false, true},   {60, 600'000, false, true}, {0, 600'000, false, false},
      {61, 600'000, false, false}, {5, 0, false, false},       {5, 600'000, true, false},
  };
  for (const auto& c : cases) {
    TestServer server;
    server.Route("POST", "/api/gallery-uploader/pairing/start",
                 [&](const httplib::Request& req, httplib::Response& res) {
                   std::string id = json::parse(req.body)["requestId"];
                   if (c.echo_upper) {
                     for (auto& ch : id) ch = static_cast<char>(std::toupper(ch));
                   }
                   answer(res, {{"requestId", id},
                                {"expiresAt", base::UnixMillis() + c.expires_in_ms},
                                {"intervalSeconds", c.interval}});
                 });
    auto pairing = (*Client::New(server.origin()))->Start(bg);
    EXPECT_EQ(pairing.ok(), c.ok) << c.interval << " " << c.expires_in_ms << " " << c.echo_upper;
    if (!c.ok) {
      EXPECT_TRUE(base::Is(pairing.error(), ErrResponse));
    }
  }
}

// The start request carries only the SHA-256 of a secret, and the poll reveals the secret itself,
// so the service can tell that both came from the same client. Approval on the first poll fixes
// the order: request 0 is the start, request 1 the poll.
TEST(Pairing, ProvesPossessionOfTheVerifier) {
  Fixture f;
  f.StartAnswers(1);
  f.PollAnswers({approved(goodToken())});
  f.ConfirmAnswers(liveSession());
  std::string shown_request;
  ASSERT_FALSE(f.connection.Pair(bg, [&](const Pairing& p) {
    shown_request = p.RequestID;
    return base::Error();
  }));
  auto requests = f.server.requests();
  auto start = json::parse(requests[0].body);
  auto poll = json::parse(requests[1].body);
  EXPECT_EQ(start["deviceName"], DeviceName());
  EXPECT_FALSE(start.contains("verifier"));
  EXPECT_EQ(start["requestId"], shown_request);
  EXPECT_EQ(poll["requestId"], shown_request);
  std::string verifier = poll["verifier"];
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_EQ(start["challenge"], base::Sha256Hex(verifier).value());
  // Neither request can carry a bearer token, since pairing is what obtains it.
  EXPECT_EQ(requests[0].Header("Authorization"), "");
  EXPECT_EQ(requests[1].Header("Authorization"), "");
}

TEST(Pairing, SlowDownStretchesTheDelayAndApprovalConfirms) {
  Fixture f;
  f.StartAnswers(5);
  f.PollAnswers({{{"status", "slow_down"}},
                 {{"status", "slow_down"}},
                 {{"status", "slow_down"}},
                 approved(goodToken())});
  f.ConfirmAnswers(liveSession("Confirmed name"));
  ASSERT_FALSE(f.connection.Pair(bg, noShow));
  // The first wait comes before the first poll and uses the service's interval; each slow_down
  // then adds 3 seconds: 5, 8, 11, 14.
  EXPECT_EQ(f.clock.waits, (std::vector<int64_t>{5, 8, 11, 14}));
  EXPECT_EQ(f.connection.Token, goodToken());
  EXPECT_EQ(f.connection.Current.AccountName, "Confirmed name");  // not the poll's session
  EXPECT_EQ(*f.credentials->Load(f.client->Origin()), goodToken());
  auto confirm = f.server.requests().back();
  EXPECT_EQ(confirm.Header("Authorization"), "Bearer " + goodToken());
}

// 59 + 3 would be 62, so the delay is held at 60 and stays there. The one-hour expiry leaves room
// for the 179 seconds of waits, so the pairing ends by denial and not by expiry.
TEST(Pairing, DelayNeverExceedsSixtySeconds) {
  Fixture f;
  f.StartAnswers(59, 3'600'000);
  f.PollAnswers({{{"status", "slow_down"}}, {{"status", "slow_down"}}, {{"status", "denied"}}});
  EXPECT_TRUE(base::Is(f.connection.Pair(bg, noShow), ErrNotApproved));
  EXPECT_EQ(f.clock.waits, (std::vector<int64_t>{59, 60, 60}));
}

TEST(Pairing, ExpiryIsCheckedBeforeEachWait) {
  Fixture f;
  f.StartAnswers(5, 3'000);  // expires during the first wait
  f.PollAnswers({{{"status", "pending"}}});
  EXPECT_TRUE(base::Is(f.connection.Pair(bg, noShow), ErrPairingExpired));
  // The expiry passes during the 5-second wait, yet the poll after it is still sent, as the check
  // comes before a wait and not after. The pending answer leads back to the check, which ends the
  // pairing.
  EXPECT_EQ(f.Count("/api/gallery-uploader/pairing/poll"), 1u);
}

TEST(Pairing, BadApprovalSavesNothing) {
  json expired = liveSession();
  expired["expiresAt"] = base::UnixMillis() - 1;
  // In turn: a token that is too short, a good token with a session that ended 1 ms ago, and the
  // right length under a wrong prefix. A fresh fixture per case keeps a token saved by one from
  // hiding in the next.
  for (const json& poll : {approved("bvu_short"), approved(goodToken(), expired),
                           approved("xyz_" + std::string(64, 'a'))}) {
    Fixture f;
    f.StartAnswers(1);
    f.PollAnswers({poll});
    EXPECT_TRUE(base::Is(f.connection.Pair(bg, noShow), ErrResponse)) << poll.dump();
    EXPECT_FALSE(f.credentials->Has(f.client->Origin()));
    EXPECT_EQ(f.connection.Token, "");
  }
}

// A store whose save is interrupted: the pairing is cancelled while it waits.
class CancelledSave : public MemoryCredentials {
 public:
  // Cancels first, so that ctx.Err() already reports the cancellation when it is returned. Nothing
  // is stored, and cancel must be set before the first save.
  base::Error Save(const base::Context& ctx, const std::string&, const std::string&) override {
    cancel();
    return ctx.Err();
  }
  std::function<void()> cancel;
};

// Once approved, the token is live on the service; if it can't be stored, Pair has to end that
// session or it would linger with nobody holding its token. The cancelled round shows that the
// disconnect request still goes out after the caller's context has ended.
TEST(Pairing, FailedSaveEndsTheNewSession) {
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "save cancelled" : "save refused");
    Fixture f;
    f.StartAnswers(1);
    f.PollAnswers({approved(goodToken())});
    f.server.Route("POST", "/api/gallery-uploader/disconnect",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    auto [ctx, cancel] = base::WithCancel(bg);
    auto store = std::make_shared<CancelledSave>();
    store->cancel = cancel;
    f.credentials->failSave = true;
    // Replaces the store whose failSave was just set, so each round meets just one kind of
    // failure.
    if (cancelled) f.connection.Credentials = store;

    base::Error err = f.connection.Pair(ctx, noShow);
    EXPECT_TRUE(base::Is(err, ErrSaveConnection));
    EXPECT_EQ(err.Message(), "could not save connection");
    EXPECT_EQ(base::Is(err, base::Canceled), cancelled) << "the reason stays visible";
    auto last = f.server.requests().back();
    EXPECT_EQ(last.path, "/api/gallery-uploader/disconnect");
    EXPECT_EQ(last.Header("Authorization"), "Bearer " + goodToken());
    EXPECT_TRUE(f.connection.Token.empty());
  }
}

TEST(Pairing, ShowErrorStopsBeforePolling) {
  Fixture f;
  f.StartAnswers(1);
  base::Error refused = base::Error::New("browser unavailable");
  // The callback's own error comes back to the caller, and no poll is sent for a pairing the user
  // could not see.
  EXPECT_TRUE(base::Is(f.connection.Pair(bg, [&](const Pairing&) { return refused; }), refused));
  EXPECT_EQ(f.Count("/api/gallery-uploader/pairing/poll"), 0u);
}

TEST(Restore, RetriesTransientFailuresWithGrowingWaits) {
  Fixture f;
  f.credentials->Save(f.client->Origin(), goodToken());
  auto calls = std::make_shared<std::atomic<int>>(0);
  f.server.Route("POST", "/api/gallery-uploader/confirm",
                 [=](const httplib::Request&, httplib::Response& res) {
                   if (calls->fetch_add(1) < 2) {
                     res.status = 503;
                     return;
                   }
                   answer(res, liveSession());
                 });
  int waiting = 0;
  ASSERT_FALSE(f.connection.RestoreWithRetry(bg, [&] { ++waiting; }));
  // The callback reports that waiting has begun, once for the whole restore, although there were
  // two waits.
  EXPECT_EQ(waiting, 1);
  EXPECT_EQ(f.clock.waits, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(f.connection.Token, goodToken());
  EXPECT_EQ(f.connection.Current.AccountID, "acct-1");
}

TEST(Restore, WaitsDoubleUpToThirtySeconds) {
  Fixture f;
  f.credentials->Save(f.client->Origin(), goodToken());
  auto calls = std::make_shared<std::atomic<int>>(0);
  f.server.Route("POST", "/api/gallery-uploader/confirm",
                 [=](const httplib::Request&, httplib::Response& res) {
                   // Seven 429 answers cause seven waits, doubling from 1 to 16 and then held at
                   // 30 instead of 32. The 400 is not transient, so it ends the retries and is
                   // returned with its status.
                   res.status = calls->fetch_add(1) < 7 ? 429 : 400;
                 });
  auto err = f.connection.RestoreWithRetry(bg, nullptr);
  ASSERT_NE(err.As<HTTPError>(), nullptr);
  EXPECT_EQ(err.As<HTTPError>()->Status, 400);
  EXPECT_EQ(f.clock.waits, (std::vector<int64_t>{1, 2, 4, 8, 16, 30, 30}));
}

// Only 401 and 403 say the token itself is no longer accepted, so they delete the saved copy.
// After 400 or 404 it stays for a later restore. None of the four is retried, and the connection
// ends without a token in memory.
TEST(Restore, UnauthorizedForgetsTheTokenOtherRefusalsKeepIt) {
  for (int status : {401, 403, 400, 404}) {
    Fixture f;
    f.credentials->Save(f.client->Origin(), goodToken());
    f.server.Route("POST", "/api/gallery-uploader/confirm",
                   [=](const httplib::Request&, httplib::Response& res) { res.status = status; });
    base::Error err = f.connection.RestoreWithRetry(bg, nullptr);
    bool unauthorized = status == 401 || status == 403;
    EXPECT_EQ(base::Is(err, ErrUnauthorized), unauthorized) << status;
    EXPECT_EQ(f.credentials->Has(f.client->Origin()), !unauthorized) << status;
    EXPECT_TRUE(f.clock.waits.empty());
    EXPECT_EQ(f.connection.Token, "");
  }
}

TEST(Restore, MalformedOrMissingTokenNeverReachesTheService) {
  Fixture f;
  EXPECT_TRUE(base::Is(f.connection.RestoreWithRetry(bg, nullptr), ErrNoCredential));
  f.credentials->Save(f.client->Origin(), "bvu_not-a-token");
  EXPECT_TRUE(base::Is(f.connection.RestoreWithRetry(bg, nullptr), ErrUnauthorized));
  // A malformed token gives the same error as a refusal by the service but stays in the store,
  // since the service has not judged it.
  EXPECT_TRUE(f.credentials->Has(f.client->Origin()));
  EXPECT_TRUE(f.server.requests().empty());
}

// Old values are planted to show that a restore clears the previous session even when its context
// is cancelled before it starts.
TEST(Restore, StartsDisconnectedAndStopsOnCancel) {
  Fixture f;
  f.connection.Token = goodToken('b');
  f.connection.Current.AccountID = "old";
  auto [ctx, cancel] = base::WithCancel(bg);
  cancel();
  EXPECT_TRUE(f.connection.RestoreWithRetry(ctx, nullptr) == base::Canceled);
  EXPECT_EQ(f.connection.Token, "");
  EXPECT_EQ(f.connection.Current.AccountID, "");
}

// Built without the fixture because the client must point at a port where nothing answers. The
// session may still be live on the service, so both copies of the token stay and the disconnect
// can be tried again.
TEST(Disconnect, UnreachableServiceKeepsTheToken) {
  auto credentials = std::make_shared<MemoryCredentials>();
  SteppingClock clock;
  auto client = *Client::New("http://127.0.0.1:" + std::to_string(testing::ClosedPort()));
  Connection connection(client, credentials, clock);
  connection.Token = goodToken();
  credentials->Save(client->Origin(), goodToken());
  EXPECT_TRUE(base::Is(connection.Disconnect(bg), errNetwork));
  EXPECT_TRUE(credentials->Has(client->Origin()));
  EXPECT_EQ(connection.Token, goodToken());
}

// A 401 means the session is already over, which is what disconnecting wanted, so it counts as
// success and both copies of the token are dropped.
TEST(Disconnect, ExpiredSessionStillForgetsTheToken) {
  Fixture f;
  f.server.Route("POST", "/api/gallery-uploader/disconnect",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  f.connection.Token = goodToken();
  f.credentials->Save(f.client->Origin(), goodToken());
  EXPECT_FALSE(f.connection.Disconnect(bg));
  EXPECT_FALSE(f.credentials->Has(f.client->Origin()));
  EXPECT_EQ(f.connection.Token, "");
}

}  // namespace
}  // namespace brenvale::api
