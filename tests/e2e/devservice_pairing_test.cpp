// The development service's device pairing, tokens and sessions, spoken over real HTTP
// to the real binary.
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"

namespace brenvale::e2e {
namespace {

using nlohmann::json;

// Takes a device through pairing as the uploader would: start with a challenge, a decision made by
// flag or through the page's form, a poll that hands over the token, and use of that token until
// it is disconnected or expires. Each test runs its own service process, so request ids and the
// moved clock do not carry over. Intervals and lifetimes are passed by moving the service's clock
// instead of waiting. A separate test covers which listen addresses the binary refuses.
const std::string kStart = "/api/gallery-uploader/pairing/start";
const std::string kPoll = "/api/gallery-uploader/pairing/poll";

// The start carries only the SHA-256 of the verifier; a later poll must bring the verifier itself,
// so a test has to keep it for the same request id.
json StartBody(const std::string& request_id, const std::string& verifier,
               const std::string& device = "BRENVALE Uploader for Linux") {
  return {{"deviceName", device},
          {"requestId", request_id},
          {"challenge", base::Sha256Hex(verifier).value()}};
}

TEST(DevServiceStartup, AnnouncesLoopbackOriginAndRefusesOtherAddresses) {
  DevServiceProcess svc;
  const std::string prefix = "http://127.0.0.1:";
  // rfind with position 0 can match only at the start, so this is a starts-with test.
  ASSERT_EQ(svc.origin().rfind(prefix, 0), 0u) << svc.origin();
  const std::string port = svc.origin().substr(prefix.size());
  EXPECT_TRUE(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos &&
              port != "0")
      << svc.origin();
  ServiceHttp http(svc.origin());
  EXPECT_EQ(http.Get("/").status, 200);
  // Zero means an orderly exit, since Stop() gives -1 when a signal ended the process.
  EXPECT_EQ(svc.Stop(), 0);

  // The first three are not loopback addresses and the last has no port; each must end the process
  // with status 2 before it serves.
  for (const char* listen : {"0.0.0.0:0", "192.168.1.10:0", "example.com:0", "127.0.0.1"}) {
    EXPECT_EQ(DevServiceProcess::RunToExit({"--listen", listen}), 2) << listen;
  }
}

TEST(DevServicePairing, AutoApprovedPairingHandsOverAWorkingTokenOnce) {
  DevServiceProcess svc({"--auto-approve"});
  ServiceHttp http(svc.origin());
  const std::string request_id = Hex64('a');
  const std::string verifier = Hex64('b');

  Answer start = http.Post(kStart, StartBody(request_id, verifier));
  ASSERT_EQ(start.status, 200) << start.raw;
  EXPECT_EQ(start.body["requestId"], request_id);
  EXPECT_GE(start.body["intervalSeconds"].get<int>(), 1);
  EXPECT_LE(start.body["intervalSeconds"].get<int>(), 60);
  // A current Unix time in seconds has ten digits and would fail this bound; one in milliseconds
  // passes.
  EXPECT_GT(start.body["expiresAt"].get<int64_t>(), 1'700'000'000'000);

  EXPECT_EQ(http.Post(kStart, StartBody(request_id, verifier)).status, 409)
      << "a request id is used once";

  // The refused poll must not use up the approval: the next poll, with the right verifier, still
  // gets the token.
  Answer wrong = http.Post(kPoll, {{"requestId", request_id}, {"verifier", Hex64('c')}});
  EXPECT_EQ(wrong.status, 400) << "the verifier must hash to the challenge";

  Answer poll = http.Post(kPoll, {{"requestId", request_id}, {"verifier", verifier}});
  ASSERT_EQ(poll.status, 200) << poll.raw;
  EXPECT_EQ(poll.body["status"], "approved");
  const std::string token = poll.body["token"];
  // Four characters of prefix and 64 hex digits make 68.
  EXPECT_EQ(token.size(), 68u);
  EXPECT_EQ(token.rfind("bvu_", 0), 0u) << token;
  EXPECT_TRUE(IsLowerHex(token.substr(4))) << token;
  EXPECT_EQ(poll.body["accountId"], "acct-1001");
  EXPECT_EQ(poll.body["accountName"], "Hale & Rowan Studio");
  // This expiry belongs to the session that the token opens, not to the pairing request, and so
  // lies later.
  EXPECT_GT(poll.body["expiresAt"].get<int64_t>(), start.body["expiresAt"].get<int64_t>());

  EXPECT_EQ(http.Post(kPoll, {{"requestId", request_id}, {"verifier", verifier}}).status, 404)
      << "the token is handed over only once";

  Answer confirm = http.PostRaw("/api/gallery-uploader/confirm", "{}", "application/json", token);
  ASSERT_EQ(confirm.status, 200) << confirm.raw;
  // The expiry is the one the poll gave, so confirming a session does not lengthen it.
  EXPECT_EQ(confirm.body, (json{{"accountId", "acct-1001"},
                                {"accountName", "Hale & Rowan Studio"},
                                {"expiresAt", poll.body["expiresAt"]}}));
  Answer session = http.Get("/api/gallery-uploader/session", token);
  EXPECT_EQ(session.status, 200);
  EXPECT_EQ(session.body, confirm.body);

  EXPECT_EQ(
      http.PostRaw("/api/gallery-uploader/disconnect", "{}", "application/json", token).status,
      200);
  EXPECT_EQ(http.Get("/api/gallery-uploader/session", token).status, 401);
  EXPECT_EQ(http.PostRaw("/api/gallery-uploader/confirm", "{}", "application/json", token).status,
            401);
}

// Pulls the hidden form token out of the approval page.
std::string FormToken(const std::string& page) {
  // The pattern is matched as plain text: the value attribute must follow the name after one
  // space, in double quotes. The page and this pattern have to change together.
  return Between(page, "name=\"form\" value=\"", "\"");
}

TEST(DevServicePairing, ApprovalPageShowsTheCodeAndItsAnswerReachesThePoll) {
  DevServiceProcess svc({"--poll-interval", "1"});
  ServiceHttp http(svc.origin());
  const std::string request_id = "3f9a0c7e" + std::string(56, 'd');
  const std::string verifier = Hex64('e');
  ASSERT_EQ(http.Post(kStart, StartBody(request_id, verifier, "<b>Studio</b> & \"laptop\"")).status,
            200);
  // This poll starts the one-second interval, which is why the clock is moved before the next poll
  // of the same request.
  Answer pending = http.Post(kPoll, {{"requestId", request_id}, {"verifier", verifier}});
  EXPECT_EQ(pending.body["status"], "pending");

  Answer page = http.Get("/uploader/connect?request=" + request_id);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.header_content_type.find("text/html"), std::string::npos);
  // The brackets on both sides require the code to be the whole text of an element, so the id
  // inside a link or field does not count.
  EXPECT_NE(page.raw.find(">3F9A0C7E<"), std::string::npos) << "the eight-character code";
  EXPECT_NE(page.raw.find("&lt;b&gt;Studio&lt;/b&gt; &amp; &quot;laptop&quot;"), std::string::npos)
      << "the device name is escaped";
  EXPECT_EQ(page.raw.find("<b>Studio"), std::string::npos);
  const std::string form = FormToken(page.raw);
  ASSERT_FALSE(form.empty());

  const std::string form_type = "application/x-www-form-urlencoded";
  // The refused decision must leave the request open, because the same request is answered with
  // the page's token right after.
  Answer forged = http.PostRaw("/uploader/connect",
                               "request=" + request_id + "&form=" + std::string(32, '0') +
                                   "&decision=approve&account=acct-1001",
                               form_type);
  EXPECT_EQ(forged.status, 404) << "a decision needs the page's own form token";

  // The refused form named acct-1001 and this one names acct-2002, so the account in the final
  // poll shows which form was carried out.
  Answer approved = http.PostRaw(
      "/uploader/connect",
      "request=" + request_id + "&form=" + form + "&decision=approve&account=acct-2002", form_type);
  EXPECT_EQ(approved.status, 200) << approved.raw;
  EXPECT_EQ(http.Get("/uploader/connect?request=" + request_id).raw.find("id=\"approve\""),
            std::string::npos)
      << "an answered request offers no buttons any more";

  http.AdvanceClock(1'000);  // the poll interval has passed
  Answer poll = http.Post(kPoll, {{"requestId", request_id}, {"verifier", verifier}});
  EXPECT_EQ(poll.body["status"], "approved");
  EXPECT_EQ(poll.body["accountId"], "acct-2002") << "the account chosen on the page";
}

TEST(DevServicePairing, DeniedExpiredTooFastAndUnknownRequests) {
  // A 60-second interval is far longer than the test takes, so a second poll straight after the
  // first is surely early.
  DevServiceProcess svc({"--poll-interval", "60", "--pairing-ttl", "10m"});
  ServiceHttp http(svc.origin());
  const std::string verifier = Hex64('9');
  auto poll = [&](const std::string& id) {
    return http.Post(kPoll, {{"requestId", id}, {"verifier", verifier}});
  };

  const std::string denied = Hex64('1');
  ASSERT_EQ(http.Post(kStart, StartBody(denied, verifier)).status, 200);
  EXPECT_EQ(poll(denied).body["status"], "pending");
  EXPECT_EQ(poll(denied).body["status"], "slow_down") << "polled again well before 60 seconds";
  const std::string form = FormToken(http.Get("/uploader/connect?request=" + denied).raw);
  ASSERT_EQ(
      http.PostRaw("/uploader/connect", "request=" + denied + "&form=" + form + "&decision=deny",
                   "application/x-www-form-urlencoded")
          .status,
      200);
  // 60'000 ms is the whole interval; without it the next poll would be answered with slow_down and
  // not with the decision.
  http.AdvanceClock(60'000);
  EXPECT_EQ(poll(denied).body["status"], "denied");

  const std::string expiring = Hex64('2');
  ASSERT_EQ(http.Post(kStart, StartBody(expiring, verifier)).status, 200);
  // 10 * 60'000 = 600,000 ms, the full ten-minute lifetime. An expired request is still known: the
  // page gives 410 and the poll says expired, while an id that was never started gives 404 for
  // both.
  http.AdvanceClock(10 * 60'000);
  EXPECT_EQ(http.Get("/uploader/connect?request=" + expiring).status, 410);
  EXPECT_EQ(poll(expiring).body["status"], "expired");

  EXPECT_EQ(poll(Hex64('3')).status, 404);
  EXPECT_EQ(http.Get("/uploader/connect?request=" + Hex64('3')).status, 404);
  // The percent-encoded id decodes to a script tag, which the answer must not repeat as markup,
  // whatever its status.
  EXPECT_EQ(http.Get("/uploader/connect?request=%3Cscript%3E").raw.find("<script>"),
            std::string::npos);
}

TEST(DevServiceTokens, OnlyLiveWellFormedTokensAreAccepted) {
  DevServiceProcess svc({"--auto-approve", "--session-ttl", "1h"});
  ServiceHttp http(svc.origin());
  const std::string token = http.PairAutoApproved();
  ASSERT_FALSE(token.empty());

  // A plain client sends the Authorization header exactly as written, which the malformed cases
  // need.
  httplib::Client raw(svc.origin());
  // Each case breaks one thing. The other prefix is also four characters, so the length stays
  // right, and substr(0, 67) keeps the prefix and 63 of the 64 digits. An empty string means that
  // no header is sent.
  struct Case {
    const char* name;
    std::string authorization;
  } cases[] = {
      {"no header", ""},
      {"not bearer", "Basic " + token},
      {"other prefix", "Bearer xyz_" + token.substr(4)},
      {"63 digits", "Bearer " + token.substr(0, 67)},
      {"unknown token", "Bearer bvu_" + Hex64('f')},
  };
  for (const auto& c : cases) {
    httplib::Headers h;
    if (!c.authorization.empty()) h.emplace("Authorization", c.authorization);
    auto res = raw.Get("/api/gallery-uploader/session", h);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 401) << c.name;
  }
  // The prefix stays in lower case so that the refusal comes from the digits alone.
  std::string upper = token.substr(0, 4);
  for (char ch : token.substr(4)) upper += static_cast<char>(std::toupper(ch));
  EXPECT_EQ(http.Get("/api/gallery-uploader/session", upper).status, 401)
      << "tokens are exact values";

  EXPECT_EQ(http.Get("/api/gallery-uploader/session", token).status, 200);
  // 3'600'000 ms is the one hour given as --session-ttl.
  http.AdvanceClock(3'600'000);
  EXPECT_EQ(http.Get("/api/gallery-uploader/session", token).status, 401) << "session expired";
}

}  // namespace
}  // namespace brenvale::e2e
