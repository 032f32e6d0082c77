/*
 * Tests the API client at two levels: checks of origins, tokens and storage host names that need
 * no network, and real HTTP exchanges with a local test server. An exchange test registers a
 * route, makes a call and compares the returned error, the decoded answer and the requests the
 * server recorded. An empty error means success, so ASSERT_FALSE around a call is the passing
 * case. The last tests use a closed port or a server that withholds its answer to tell network
 * failures, cancellation and deadlines apart.
 */
#include "api/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "api/url_parts.h"
#include "test_server.h"

namespace brenvale::api {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::TestServer;

// Gives null when the origin is refused, after marking the test failed. The message after
// EXPECT_TRUE is evaluated only on failure, so error() is not read from a successful result.
std::shared_ptr<Client> mustClient(const std::string& origin, ClientOptions options = {}) {
  auto client = Client::New(origin, options);
  EXPECT_TRUE(client.ok()) << origin << ": " << client.error().Message();
  return client.ok() ? *client : nullptr;
}

TEST(ClientOrigin, AcceptsProductionAndPlainLoopbackOrigins) {
  for (const std::string& origin :
       {buildinfo::ProductionOrigin(), std::string("http://localhost:8080"),
        std::string("http://127.0.0.1"), std::string("http://[::1]:9000"),
        std::string("HTTP://localhost:1")}) {
    auto client = Client::New(origin);
    ASSERT_TRUE(client.ok()) << origin << ": " << client.error().Message();
    EXPECT_EQ((*client)->Origin(), origin);
  }
}

TEST(ClientOrigin, RefusesEverythingElse) {
  struct Case {
    std::string origin;
    base::Error want;
  };
  // Two kinds of refusal are kept apart. Text that reads as a URL but is not an allowed origin
  // gives ErrUnsupportedOrigin, down to a lone trailing slash or an empty query; text that cannot
  // be read as one, such as a port that is not a number, gives ErrResponse.
  const Case cases[] = {
      {"https://localhost:8080", ErrUnsupportedOrigin},
      {"http://localhost:8080/", ErrUnsupportedOrigin},
      {"http://localhost:8080/api", ErrUnsupportedOrigin},
      {"http://localhost:8080?x=1", ErrUnsupportedOrigin},
      {"http://localhost:8080?", ErrUnsupportedOrigin},
      {"http://localhost#top", ErrUnsupportedOrigin},
      {"http://user@localhost:8080", ErrUnsupportedOrigin},
      {"http://127.0.0.2:8080", ErrUnsupportedOrigin},
      {"http://localhost.example.com", ErrUnsupportedOrigin},
      {"http://example.com", ErrUnsupportedOrigin},
      {"ftp://localhost", ErrUnsupportedOrigin},
      {buildinfo::ProductionOrigin() + "/", ErrUnsupportedOrigin},
      {"http://[::1", ErrResponse},
      {"http://localhost:port", ErrResponse},
      {"not a url", ErrResponse},
      {"", ErrResponse},
  };
  for (const auto& c : cases) {
    auto client = Client::New(c.origin);
    ASSERT_FALSE(client.ok()) << c.origin;
    EXPECT_EQ(client.error(), c.want) << c.origin << ": " << client.error().Message();
  }
  EXPECT_EQ(ErrUnsupportedOrigin.Message(), "unsupported app address");
}

// Launch origins are recognised without the URL parser; whatever that shortcut takes
// must be read the same way by the parser, and the production origin must parse.
TEST(ClientOrigin, ShortcutAgreesWithTheParser) {
  const std::string texts[] = {
      "http://localhost",       "http://127.0.0.1:1",     "http://[::1]:65535",
      "HtTp://localhost:8080",  "http://localhost:65536", "http://localhost:0",
      "http://localhost:080",   "http://localhost:",      "http://localhost:8080/",
      "http://[::1]",           "http://127.0.0.1:99999", "http://localhost8080",
      "http://LOCALHOST:8080",  "http://localhost:8a",    "https://localhost",
      "http://127.0.0.1.:8080",
  };
  int taken = 0;
  for (const auto& text : texts) {
    auto host = detail::plainLoopbackOriginHost(text);
    // A text the shortcut declines is no error here: it is left to the full parser, and only what
    // the shortcut takes has to agree.
    if (!host) continue;
    ++taken;
    auto parts = detail::parseURL(text);
    ASSERT_TRUE(parts) << text;
    EXPECT_EQ(parts->scheme, "http") << text;
    EXPECT_EQ(parts->host, *host) << text;
    EXPECT_FALSE(parts->hasUser) << text;
    EXPECT_EQ(parts->rest, "") << text;
  }
  // Pins how many of the sixteen texts the shortcut takes. Without the count, a shortcut that
  // declined everything would skip all the comparisons and pass.
  EXPECT_EQ(taken, 5);
  // The host comes back without the brackets that an IPv6 address needs in a URL.
  EXPECT_EQ(detail::plainLoopbackOriginHost("http://[::1]:9000"), "::1");

  auto production = detail::parseURL(buildinfo::ProductionOrigin());
  ASSERT_TRUE(production);
  EXPECT_EQ(production->scheme, "https");
  EXPECT_FALSE(production->host.empty());
  EXPECT_EQ(production->rest, "");
}

TEST(ValidTokenTest, PrefixAndSixtyFourHexDigits) {
  const std::string prefix = buildinfo::TokenPrefix();
  const std::string hex64(64, 'a');
  EXPECT_TRUE(ValidToken(prefix + hex64));
  // Capital digits count as hexadecimal too: 32 times F and 32 times 0 make the required 64.
  EXPECT_TRUE(ValidToken(prefix + std::string(32, 'F') + std::string(32, '0')));
  EXPECT_FALSE(ValidToken(prefix + std::string(63, 'a')));
  EXPECT_FALSE(ValidToken(prefix + std::string(65, 'a')));
  // The length is right here, 63 plus 1, so only the check of the digits themselves can refuse it.
  EXPECT_FALSE(ValidToken(prefix + std::string(63, 'a') + "g"));
  EXPECT_FALSE(ValidToken("xyz_" + hex64));
  EXPECT_FALSE(ValidToken(""));
}

TEST(B2HostTest, MatchesWholeStorageHostsOnly) {
  const std::string domain = buildinfo::PartHostDomain();
  EXPECT_TRUE(std::regex_match("s3.us-west-004." + domain, b2Host()));
  EXPECT_TRUE(std::regex_match("s3.eu-central-003." + domain, b2Host()));
  // Each host breaks one part of the pattern: two digits for three, three letters for two,
  // capitals, text after or before the host, a missing domain, or a digit among the letters. In
  // "004x" the x stands where the dot belongs, which would match if the pattern left that dot
  // unescaped.
  for (const std::string& host : std::vector<std::string>{
           "s3.us-west-04." + domain, "s3.usa-west-004." + domain, "S3.US-WEST-004." + domain,
           "s3.us-west-004." + domain + ".evil.com", "x.s3.us-west-004." + domain,
           "s3.us-west-004x" + domain, std::string("s3.us-west-004"), "s3.u1-west-004." + domain}) {
    EXPECT_FALSE(std::regex_match(host, b2Host())) << host;
  }
}

// The server is declared before the client because the client's initializer asks it for its
// origin. Members are destroyed in reverse, so the client goes first and the server after it.
class ClientExchange : public ::testing::Test {
 protected:
  TestServer server;
  std::shared_ptr<Client> client = mustClient(server.origin());
  base::Context ctx = base::Context::Background();

  // Serves status and body (JSON) on path.
  void answer(const std::string& path, int status, const std::string& body) {
    // Status and body are captured by value, since the handler runs after answer has returned and
    // its arguments are gone.
    server.Route("GET", path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
};

TEST_F(ClientExchange, SendsContentTypeAlwaysAndAuthorizationOnlyWithToken) {
  answer("/get", 200, "{}");
  server.Route("POST", "/post", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok":true})", "application/json");
  });

  ASSERT_FALSE(client->request(ctx, "GET", "/get", "", std::nullopt, nullptr));
  json answer;
  // An ordered_json keeps the order of insertion, b before a. A plain json object would sort its
  // keys, and the exact comparison of the sent body below would fail.
  ordered_json body = {{"b", "x"}, {"a", 1}};
  ASSERT_FALSE(client->request(ctx, "POST", "/post", "bvu_secret", body, &answer));
  EXPECT_EQ(answer, json({{"ok", true}}));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].HasHeader("Authorization"));
  // No body was passed, so nothing is sent, although the content type header is still there.
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[1].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].Header("Authorization"), "Bearer bvu_secret");
  EXPECT_EQ(seen[1].body, R"({"b":"x","a":1})");
}

TEST_F(ClientExchange, MapsStatuses) {
  struct Case {
    int status;
    std::string body;
    base::Error kind;  // empty: an HTTPError is expected
    std::string code;
  };
  // 401 and 403 become ErrUnauthorized whatever the body says. The others become an HTTPError,
  // whose code is filled only for a 422 with a JSON object holding exactly "invalid_jpeg": a
  // different code, other capitals, plain text, an array or a 400 leave it empty.
  const Case cases[] = {
      {401, R"({"code":"invalid_jpeg"})", ErrUnauthorized, ""},
      {403, "", ErrUnauthorized, ""},
      {422, R"({"code":"invalid_jpeg"})", {}, "invalid_jpeg"},
      {422, R"({"code":"too_large"})", {}, ""},
      {422, R"({"code":"INVALID_JPEG"})", {}, ""},
      {422, "invalid_jpeg", {}, ""},
      {422, R"(["invalid_jpeg"])", {}, ""},
      {400, R"({"code":"invalid_jpeg"})", {}, ""},
      {404, "", {}, ""},
      {409, "{}", {}, ""},
      {429, "", {}, ""},
      {503, "busy", {}, ""},
  };
  for (const auto& c : cases) {
    // The distance from the start of the array is the row's index, so each case gets a path of its
    // own, from "/s0" to "/s11".
    std::string path = "/s" + std::to_string(&c - cases);
    answer(path, c.status, c.body);
    json answer;
    base::Error err = client->request(ctx, "GET", path, "t", std::nullopt, &answer);
    ASSERT_TRUE(err) << c.status;
    if (c.kind) {
      EXPECT_EQ(err, c.kind) << c.status << " " << err.Message();
      continue;
    }
    const HTTPError* failure = err.As<HTTPError>();
    ASSERT_NE(failure, nullptr) << c.status << " " << err.Message();
    EXPECT_EQ(failure->Status, c.status);
    EXPECT_EQ(failure->Code, c.code) << c.status << " " << c.body;
    // The message is the same for each of these statuses; a caller that needs to tell them apart
    // must read Status and Code.
    EXPECT_EQ(err.Message(), "upload request could not be completed");
  }
}

TEST_F(ClientExchange, KeepsTheCodeOnlyOfAModest422Body) {
  std::string big = R"({"code":"invalid_jpeg","pad":")" + std::string(70'000, 'x') + "\"}";
  answer("/big", 422, big);
  // The limit given here, 4,194,304 bytes, lets the body of just over 70,000 bytes through. The
  // code is therefore dropped for the size of the error body, not because the answer limit was
  // hit.
  base::Error err = client->requestJSON(ctx, "GET", "/big", "", std::nullopt, nullptr, 4 << 20);
  ASSERT_NE(err.As<HTTPError>(), nullptr);
  EXPECT_EQ(err.As<HTTPError>()->Code, "");
}

// A JSON object of exactly n bytes.
std::string objectOfSize(size_t n) {
  // The head takes 8 bytes and the closing quote and brace 2, so n = 65,536 leaves 65,526 for the
  // padding. n must be at least 10, or the unsigned subtraction wraps around.
  std::string head = R"({"pad":")";
  return head + std::string(n - head.size() - 2, 'x') + "\"}";
}

TEST_F(ClientExchange, AnswerLimitIsInclusive) {
  // The default limit is 65,536 bytes: an answer of exactly that size passes, and one byte more is
  // refused.
  answer("/exact", 200, objectOfSize(65'536));
  answer("/over", 200, objectOfSize(65'537));
  json answer;
  EXPECT_FALSE(client->request(ctx, "GET", "/exact", "", std::nullopt, &answer));
  EXPECT_EQ(answer["pad"].get<std::string>().size(), 65'536u - 10);
  EXPECT_EQ(client->request(ctx, "GET", "/over", "", std::nullopt, &answer), ErrResponse);
  // Without a record the size still counts.
  EXPECT_EQ(client->request(ctx, "GET", "/over", "", std::nullopt, nullptr), ErrResponse);
  // An explicit limit replaces the default.
  EXPECT_FALSE(client->requestJSON(ctx, "GET", "/over", "", std::nullopt, &answer, 4 << 20));
  // The limit can be lowered as well as raised: the answer that just fitted the default is refused
  // at 100 bytes.
  EXPECT_EQ(client->requestJSON(ctx, "GET", "/exact", "", std::nullopt, &answer, 100), ErrResponse);
}

TEST_F(ClientExchange, EmptyOrUndecodableAnswers) {
  answer("/empty", 200, "");
  answer("/array", 200, "[1,2]");
  answer("/broken", 200, R"({"a":)");
  server.Route("POST", "/nocontent",
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  json answer;
  // The answer is decoded only when the caller passes a record for it. With one, an empty body, an
  // array or broken JSON gives ErrResponse; with null, the empty and the broken body both count as
  // success.
  EXPECT_EQ(client->request(ctx, "GET", "/empty", "", std::nullopt, &answer), ErrResponse);
  EXPECT_FALSE(client->request(ctx, "GET", "/empty", "", std::nullopt, nullptr));
  EXPECT_EQ(client->request(ctx, "GET", "/array", "", std::nullopt, &answer), ErrResponse);
  EXPECT_EQ(client->request(ctx, "GET", "/broken", "", std::nullopt, &answer), ErrResponse);
  EXPECT_FALSE(client->request(ctx, "GET", "/broken", "", std::nullopt, nullptr));
  // An empty object is still a body and goes out as "{}", unlike nullopt, which sends nothing.
  EXPECT_FALSE(client->request(ctx, "POST", "/nocontent", "", ordered_json::object(), nullptr));
  EXPECT_EQ(server.requests().back().body, "{}");
}

TEST_F(ClientExchange, NeverFollowsARedirect) {
  bool followed = false;
  server.Route("GET", "/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 302);
  });
  server.Route("GET", "/target", [&followed](const httplib::Request&, httplib::Response& res) {
    followed = true;
    res.set_content("{}", "application/json");
  });
  json answer;
  // The redirect comes back to the caller as an error, so the token is not carried on to wherever
  // the Location header points.
  EXPECT_EQ(client->request(ctx, "GET", "/moved", "t", std::nullopt, &answer), ErrResponse);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(followed);
}

TEST_F(ClientExchange, ReusesTheConnection) {
  answer("/a", 200, "{}");
  for (int i = 0; i < 3; ++i)
    ASSERT_FALSE(client->request(ctx, "GET", "/a", "", std::nullopt, nullptr));
  // The port is the client's end of the connection. A new connection would normally come from
  // another port, so equal ports show that all three requests shared one.
  auto seen = server.requests();
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
  EXPECT_EQ(seen[1].remotePort, seen[2].remotePort);
}

TEST_F(ClientExchange, ServesConcurrentCallers) {
  answer("/a", 200, R"({"n":1})");
  std::vector<std::future<base::Error>> calls;
  for (int i = 0; i < 6; ++i) {
    // Each thread hands its first error back through the future, so the checks run on the test's
    // own thread. Six threads with five calls each must make exactly 30 requests, which would also
    // expose a call that was sent twice.
    calls.push_back(std::async(std::launch::async, [this] {
      json answer;
      for (int j = 0; j < 5; ++j) {
        if (auto err = client->request(ctx, "GET", "/a", "", std::nullopt, &answer)) return err;
      }
      return answer == json({{"n", 1}}) ? base::Error() : ErrResponse;
    }));
  }
  for (auto& call : calls) EXPECT_FALSE(call.get());
  EXPECT_EQ(server.requests().size(), 30u);
}

TEST_F(ClientExchange, BodyCutShortIsANetworkFailure) {
  server.Route("GET", "/cut", [](const httplib::Request&, httplib::Response& res) {
    // The headers promise 1000 bytes, but the first call writes 5 and the next, at offset 5, ends
    // the connection. The fragment is broken JSON as well, yet the missing bytes must decide the
    // error: errNetwork, not ErrResponse.
    res.set_content_provider(1000, "application/json",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // drop the connection
                               sink.write("{\"a\":", 5);
                               return true;
                             });
  });
  json answer;
  EXPECT_EQ(client->request(ctx, "GET", "/cut", "", std::nullopt, &answer), errNetwork);
}

TEST(ClientTransport, RefusedConnectionVersusCancelledContext) {
  auto client = mustClient("http://127.0.0.1:" + std::to_string(testing::ClosedPort()));
  EXPECT_EQ(client->request(base::Context::Background(), "GET", "/x", "", std::nullopt, nullptr),
            errNetwork);
  EXPECT_EQ(errNetwork.Message(), "connection unavailable");

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // The port is still closed, but the context is cancelled before the call, and that must win over
  // the connection failure.
  cancel();
  EXPECT_EQ(client->request(ctx, "GET", "/x", "", std::nullopt, nullptr), base::Canceled);
}

TEST(ClientTransport, CancelEndsARequestTheServerNeverAnswers) {
  TestServer server;
  server.Route("POST", "/stuck",
               [&server](const httplib::Request&, httplib::Response&) { server.Hold(); });
  auto client = mustClient(server.origin());
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Taken before the request is sent, so that an arrival cannot slip by before the wait begins.
  auto arrived = server.arrived().Current();

  // The init-capture gives the lambda its own copy of the context under a plain name, instead of a
  // reference to the structured binding.
  auto pending = std::async(std::launch::async, [&, ctx = ctx] {
    return client->request(ctx, "POST", "/stuck", "t", ordered_json::object(), nullptr);
  });
  // Cancelling only once the server has the request makes sure that a waiting exchange is
  // interrupted, not one that had yet to start.
  ASSERT_FALSE(arrived->Wait(base::Context::Background()));
  auto cancelledAt = std::chrono::steady_clock::now();
  cancel();
  base::Error err = pending.get();
  EXPECT_EQ(err, base::Canceled) << err.Message();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(5));
}

TEST(ClientTransport, TimeOutIsANetworkFailureButTheCallersDeadlineIsItsOwn) {
  TestServer server;
  server.Route("GET", "/stuck",
               [&server](const httplib::Request&, httplib::Response&) { server.Hold(); });
  // Both halves of this test wait 200 milliseconds on the same silent route. Here the client's own
  // time-out runs out, which counts as the network failing; below the caller's deadline does, and
  // is reported as such.
  auto client =
      mustClient(server.origin(), ClientOptions{.Timeout = std::chrono::milliseconds(200)});
  EXPECT_EQ(
      client->request(base::Context::Background(), "GET", "/stuck", "", std::nullopt, nullptr),
      errNetwork);

  auto patient = mustClient(server.origin());
  auto [ctx, cancel] =
      base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(200));
  EXPECT_EQ(patient->request(ctx, "GET", "/stuck", "", std::nullopt, nullptr),
            base::DeadlineExceeded);
  cancel();
}

}  // namespace
}  // namespace brenvale::api
