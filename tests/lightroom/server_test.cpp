// Starting, closing and admitting requests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/thread_start.h"
#include "bridge_fixture.h"
#include "lightroom/discovery.h"
#include "lightroom/options.h"
#include "lightroom/respond.h"
#include "support/temp_dir.h"

namespace brenvale::lightroom::testing {
namespace {

using brenvale::testing::ReadFile;

// Uses lstat, so a link is judged itself and not by what it leads to. The mask keeps the setuid,
// setgid and sticky bits too, so a stray one fails the comparison. If lstat fails, the zeroed
// struct gives 0 after the failure is recorded.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

uid_t ownerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

// A loopback connection to port that gives up reading after 3 s.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Without this limit a connection the bridge never closes would hang the test; with it recv
  // returns -1 after three seconds of silence.
  timeval limit{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Sends request and reads until the server closes the connection: the answer, and
// whether the server closed it (rather than the read giving up).
std::pair<std::string, bool> exchangeKeepingOpen(int fd, const std::string& request) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error. Otherwise SIGPIPE would end
  // the whole test program.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return {out, true};
    // A reset by the peer ends here as well as a timeout, so true in the result stands only for an
    // orderly close. What was read up to then is returned in both cases.
    if (n < 0) return {out, false};
    out.append(buf, static_cast<size_t>(n));
  }
}

// Clients that send a header block a byte at a time and never end it, each one opening
// a new connection as soon as the bridge closes its last: every slot they can take
// stays taken until they stop.
class Tricklers {
 public:
  // The connections are opened before the thread starts, and from then on only the thread touches
  // fds_ until the destructor has joined it. That is why the list needs no lock.
  Tricklers(int port, std::string head, size_t count) : port_(port), head_(std::move(head)) {
    for (size_t i = 0; i < count; ++i) fds_.push_back(open());
    thread_ = std::thread([this] {
      while (!stop_) {
        for (int& fd : fds_) {
          // A send that fails shows that the bridge has closed this connection. The first send
          // after a close can still succeed, so a lost connection may be noticed only in the next
          // round, about 50 ms later.
          if (::send(fd, "a", 1, MSG_NOSIGNAL) == 1) continue;
          ::close(fd);
          fd = open();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  // The thread must be joined before the descriptors are closed. Otherwise it could write to a
  // closed number, or to one already given to another socket, and open replacements nobody closes.
  ~Tricklers() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }

 private:
  // Sends the start of a header block without the blank line that would end it. A failed send is
  // ignored because the loop meets the same failure and replaces the connection.
  int open() {
    int fd = connectTo(port_);
    (void)::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL);
    return fd;
  }

  int port_;
  std::string head_;
  std::vector<int> fds_;
  // Written by the destroying thread while the loop reads it, hence atomic. The loop looks at it
  // once a round, so stopping can take one pause.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Starts no bridge in set-up, because some of these tests must first change the data directory or
// the options, or expect the start to fail.
class LifecycleTest : public BridgeTest {};

TEST_F(LifecycleTest, DiscoveryFileIsPrivateAndNamesAWorkingBridge) {
  Start();
  const std::string discovery = dataDir + "/lightroom.json";
  EXPECT_EQ(modeOf(discovery), 0600u);
  EXPECT_EQ(modeOf(dataDir + "/lightroom-spool"), 0700u);
  EXPECT_EQ(modeOf(dataDir + "/lightroom.lock"), 0600u);
  EXPECT_EQ(ownerOf(discovery), ::geteuid());
  EXPECT_EQ(ownerOf(dataDir + "/lightroom-spool"), ::geteuid());

  // One compact JSON line with the keys in their fixed order.
  std::string text = ReadFile(discovery);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The first line feed is also the last character, so the file is exactly one line.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  PluginClient client = Client();
  // Comparing the whole text pins the order of the keys and the absence of spaces, which parsing
  // the file would not notice.
  EXPECT_EQ(text, "{\"version\":1,\"origin\":\"" + client.origin + "\",\"token\":\"" +
                      client.token + "\",\"instanceId\":\"" + client.instanceId + "\"}\n");
  EXPECT_EQ(client.origin, "http://" + bridge->host());
  EXPECT_EQ(client.origin.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(client.token.size(), 64u);
  EXPECT_EQ(client.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(client.token, client.instanceId);
  // No partial file is left beside it.
  for (const auto& name : {"lightroom-" + client.instanceId + ".partial"}) {
    EXPECT_NE(::access((dataDir + "/" + name).c_str(), F_OK), 0);
  }

  Reply reply = client.Post("/v1/lightroom/runs", RunBody("run-1"));
  EXPECT_EQ(reply.status, 200) << reply.text;

  // A restart makes a new token; the old one is refused by the new bridge.
  Restart();
  PluginClient fresh = Client();
  EXPECT_NE(fresh.token, client.token);
  EXPECT_NE(fresh.instanceId, client.instanceId);
  // The old client is pointed at the new bridge but keeps its old token, so the 401 comes from the
  // token and not from a failed connection.
  client.port = fresh.port;
  EXPECT_EQ(client.Get("/v1/lightroom/runs/run-1").status, 401);
  // The run made before the restart is still found, since runs live in the store and not in the
  // bridge.
  EXPECT_EQ(fresh.Get("/v1/lightroom/runs/run-1").status, 200);
}

TEST_F(LifecycleTest, CloseIsIdempotentAndRemovesOnlyItsOwnDiscoveryFile) {
  Start();
  // Close returns an error, so false means success, also the second time when there is nothing
  // left to close.
  EXPECT_FALSE(bridge->Close(base::Context::Background()));
  EXPECT_FALSE(bridge->Close(base::Context::Background()));
  EXPECT_NE(::access((dataDir + "/lightroom.json").c_str(), F_OK), 0);
  bridge.reset();

  // Another instance replaced the file: closing leaves it.
  Start();
  // A well-formed file whose instance id, 64 times b, is not that of the running bridge. Removing
  // it would cut the plug-in off from whichever bridge wrote it.
  Discovery other{1, "http://127.0.0.1:1", std::string(64, 'a'), std::string(64, 'b')};
  ASSERT_FALSE(writeDiscovery(dataDir, other));
  EXPECT_FALSE(bridge->Close(base::Context::Background()));
  auto left = readDiscovery(dataDir + "/lightroom.json");
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(left->InstanceID, other.InstanceID);
  bridge.reset();
}

TEST_F(LifecycleTest, SecondBridgeOnSameDataDirectoryFailsAtTheLock) {
  Start();
  const std::string before = ReadFile(dataDir + "/lightroom.json");
  // Both bridges live in this one process, so the lock has to belong to the open file. Classic
  // fcntl record locks belong to the process and would let the second bridge in.
  auto second = StartBridge();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(base::ErrnoOf(second.error()), EWOULDBLOCK);
  // The lock is taken before the discovery file is written. In the other order a bridge that fails
  // to start would already have replaced the details of the running one.
  EXPECT_EQ(ReadFile(dataDir + "/lightroom.json"), before);
  // A 404 for an unknown run means the first bridge still listens and still takes its token.
  EXPECT_EQ(Client().Get("/v1/lightroom/runs/x").status, 404);

  // Once the first has closed, the lock is free again.
  ASSERT_FALSE(bridge->Close(base::Context::Background()));
  bridge.reset();
  Start();
}

TEST_F(LifecycleTest, StartRefusalsLeaveNothingRunning) {
  Options missing = options;
  missing.CancelJob = nullptr;
  auto refused = Server::Start(dataDir, *store, missing);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrCallbacksRequired));

  ASSERT_EQ(::chmod(dataDir.c_str(), 0750), 0);
  auto open = StartBridge();
  ASSERT_FALSE(open.ok());
  EXPECT_TRUE(base::Is(open.error(), ErrNotPrivate));
  ASSERT_EQ(::chmod(dataDir.c_str(), 0700), 0);

  // A spool that is a link to elsewhere is not private either.
  brenvale::testing::TempDir elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (dataDir + "/lightroom-spool").c_str()), 0);
  auto linked = StartBridge();
  ASSERT_FALSE(linked.ok());
  EXPECT_TRUE(base::Is(linked.error(), ErrNotPrivate));
  EXPECT_NE(::access((dataDir + "/lightroom.json").c_str(), F_OK), 0);
  ASSERT_EQ(::unlink((dataDir + "/lightroom-spool").c_str()), 0);

  // A lock file that others may read, or that is a link, is not taken.
  const std::string lock = dataDir + "/lightroom.lock";
  ::close(::open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  auto shared = StartBridge();
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(base::ErrnoOf(shared.error()), EACCES) << shared.error().Message();
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.WriteFile("lock", "").c_str(), lock.c_str()), 0);
  auto lockLinked = StartBridge();
  ASSERT_FALSE(lockLinked.ok());
  EXPECT_EQ(base::ErrnoOf(lockLinked.error()), ELOOP) << lockLinked.error().Message();
  ASSERT_EQ(::unlink(lock.c_str()), 0);

  // A discovery file that cannot be written fails the start after the listener and the
  // first reconciliation: still nothing is left running or locked.
  ASSERT_EQ(::mkdir((dataDir + "/lightroom.json").c_str(), 0700), 0);
  auto unwritable = StartBridge();
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(base::ErrnoOf(unwritable.error()), EISDIR) << unwritable.error().Message();
  ASSERT_EQ(::rmdir((dataDir + "/lightroom.json").c_str()), 0);
  for (const auto& name : {"lightroom.lock", "lightroom-spool", "queue.sqlite"}) {
    EXPECT_EQ(::access((dataDir + "/" + name).c_str(), F_OK), 0) << name;
  }

  // Without a thread to serve on, the start fails and takes its discovery file back.
  {
    base::FailThreadStartsForTesting noThreads;
    auto threadless = StartBridge();
    ASSERT_FALSE(threadless.ok());
    EXPECT_TRUE(base::Is(threadless.error(), base::ErrNoThread)) << threadless.error().Message();
  }
  EXPECT_NE(::access((dataDir + "/lightroom.json").c_str(), F_OK), 0);

  // None of the refused starts kept the lock.
  Start();
}

// Starts a bridge and a client with the right token, so a request is refused only for what the
// test changes in it. Several tests count the session look-ups to pin the order of the checks:
// host, origin, token and method are all judged before the account is consulted.
class AdmissionTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    Start();
    client = std::make_unique<PluginClient>(dataDir);
  }
  std::unique_ptr<PluginClient> client;
};

TEST_F(AdmissionTest, HostAndOriginMustBeExactlyOurs) {
  const std::string port = std::to_string(client->port);
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  // The host must be the numeric address with the bridge's own port. For Origin its mere presence
  // decides: even the bridge's own address and an empty value are refused.
  const std::vector<Case> cases = {
      {"localhost by name", {{"Host", "localhost:" + port}}},
      {"another port", {{"Host", "127.0.0.1:1"}}},
      {"no port", {{"Host", "127.0.0.1"}}},
      {"origin header", {{"Origin", "http://127.0.0.1:" + port}}},
      {"empty origin", {{"Origin", ""}}},
      {"null origin", {{"Origin", "null"}}},
  };
  for (const auto& c : cases) {
    Reply reply = client->Send("GET", "/v1/lightroom/runs/x", "", c.headers);
    EXPECT_EQ(reply.status, 403) << c.name;
    EXPECT_EQ(reply.Error(), "This request is not allowed.") << c.name;
  }
  // A request without any Host header (HTTP/1.0) is refused too.
  std::string raw =
      RawExchange(client->port, "GET /v1/lightroom/runs/x HTTP/1.0\r\nAuthorization: Bearer " +
                                    client->token + "\r\n\r\n");
  // The token in this request is right, so the missing Host is the only reason left for the 403.
  EXPECT_EQ(raw.rfind("HTTP/1.1 403", 0), 0u) << raw;
  EXPECT_EQ(window.SessionCalls(), 0);
}

TEST_F(AdmissionTest, BearerTokenMustMatchExactly) {
  const std::string& t = client->token;
  std::string flipped = t;
  // Changes only the last of the 64 digits, to one that is sure to differ: 0 becomes 1 and
  // anything else becomes 0. A comparison that stops early would let it pass.
  flipped[63] = flipped[63] == '0' ? '1' : '0';
  // The scheme is matched with its capital letter and exactly one space. The token is tried one
  // digit short, at 63, and one too long, at 65, so neither a prefix nor an extension of it is
  // enough.
  const std::vector<std::string> values = {
      "bearer " + t,
      "BEARER " + t,
      "Bearer  " + t,
      t,
      "Basic " + t,
      "Bearer " + flipped,
      "Bearer " + t.substr(0, 63),
      "Bearer " + t + "0",
      "Bearer ",
      "",
      "Bearer%20" + t,
  };
  for (const auto& value : values) {
    Reply reply = client->Send("GET", "/v1/lightroom/runs/x", "", {{"Authorization", value}});
    EXPECT_EQ(reply.status, 401) << "'" << value << "'";
    EXPECT_EQ(reply.Error(), "Reconnect Lightroom to the uploader.");
  }
  Reply missing = client->Send("GET", "/v1/lightroom/runs/x", "", {}, false);
  EXPECT_EQ(missing.status, 401);
  // Both headers are correct, yet the pair is refused: there must be exactly one.
  Reply twice = client->Send("GET", "/v1/lightroom/runs/x", "",
                             {{"Authorization", "Bearer " + t}, {"Authorization", "Bearer " + t}});
  EXPECT_EQ(twice.status, 401);
  EXPECT_EQ(window.SessionCalls(), 0);
}

TEST_F(AdmissionTest, OtherMethodsAreRefusedBeforeTheSessionIsConsulted) {
  // The path exists and the token is right, so the method alone leads to 405.
  for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS"}) {
    Reply reply = client->Send(method, "/v1/lightroom/runs", "{}");
    EXPECT_EQ(reply.status, 405) << method;
    EXPECT_EQ(reply.Error(), "This action is not supported.") << method;
  }
  EXPECT_EQ(window.SessionCalls(), 0);
}

TEST_F(AdmissionTest, WithoutAConnectedAccountEveryRouteAnswers401) {
  window.Disconnect();
  // The list includes a job that does not exist and a path outside the routes. They answer 401 as
  // well, because the account is checked before anything is looked up; without one a client cannot
  // tell which paths exist.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"POST", "/v1/lightroom/runs"},
      {"GET", "/v1/lightroom/runs/run-1"},
      {"POST", "/v1/lightroom/runs/run-1/reserve"},
      {"POST", "/v1/lightroom/runs/run-1/cancel"},
      {"POST", "/v1/lightroom/jobs/0123/accept"},
      {"POST", "/v1/lightroom/jobs/0123/ack"},
      {"POST", "/v1/lightroom/jobs/0123/release"},
      {"POST", "/v1/lightroom/jobs/0123/cancel"},
      {"POST", "/v1/lightroom/jobs/0123/retry"},
      {"POST", "/v1/lightroom/jobs/0123/verify"},
      {"POST", "/v1/lightroom/recovery"},
      {"GET", "/v1/lightroom/nothing"},
  };
  for (const auto& [method, path] : routes) {
    Reply reply = client->Send(method, path, method == "POST" ? "{}" : "");
    EXPECT_EQ(reply.status, 401) << method << " " << path;
    EXPECT_EQ(reply.Error(), "Connect your account in the uploader first.");
  }
  // A session without an origin counts as none.
  window.SetSession(Session{"acct-1", "Ada", ""});
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").status, 401);
}

TEST_F(AdmissionTest, PathsAndQueriesOutsideTheRouteTableAreNotFound) {
  // The run has to exist for the cases below that name it to get as far as their action.
  ASSERT_EQ(client->Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  const std::string notFound = "This action could not be found.";
  struct Case {
    std::string method, path, message;
  };
  // A bare question mark with nothing after it already counts as a query. A known path asked for
  // with the wrong one of GET and POST is not found rather than 405, which is kept for other
  // methods.
  const std::vector<Case> cases = {
      {"GET", "/v1/lightroom/runs/run-1?x=1", notFound},
      {"GET", "/v1/lightroom/runs/run-1?", notFound},
      {"POST", "/v1/lightroom/runs?a", notFound},
      {"GET", "/v1/lightroom/runs", notFound},
      {"GET", "/v2/lightroom/runs/run-1", notFound},
      {"GET", "/v1/lightroom", notFound},
      {"POST", "/v1/lightroom/runs/run-1/unknown", notFound},
      {"POST", "/v1/lightroom/runs/run-1", notFound},
      {"GET", "/v1/lightroom/runs/run-1/reserve", notFound},
      {"POST", "/v1/lightroom/recovery/x", notFound},
      {"GET", "/v1/lightroom/jobs/x/accept", notFound},
      // A run is looked up before its action: an unknown run is an unknown upload.
      {"GET", "/v1/lightroom/runs/nope",
       "This upload could not be found in the connected account."},
      {"POST", "/v1/lightroom/runs/nope/reserve",
       "This upload could not be found in the connected account."},
      {"POST", "/v1/lightroom/runs/nope/whatever",
       "This upload could not be found in the connected account."},
      {"POST", "/v1/lightroom/runs/run-1/", notFound},
      {"POST", "/v1/lightroom/jobs/nope/accept",
       "This upload could not be found in the connected account."},
      {"POST", "/v1/lightroom/jobs/nope/whatever",
       "This upload could not be found in the connected account."},
  };
  for (const auto& c : cases) {
    Reply reply = client->Send(c.method, c.path, c.method == "POST" ? "{}" : "");
    EXPECT_EQ(reply.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(reply.Error(), c.message) << c.method << " " << c.path;
    // Refusals carry the same headers as other answers: JSON, and not to be stored by a cache.
    EXPECT_EQ(reply.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(reply.headers.find("Cache-Control")->second, "no-store");
  }
}

TEST_F(AdmissionTest, BodiesAreReadStrictly) {
  const std::string path = "/v1/lightroom/runs";
  Reply plain = client->Send("POST", path, RunBody("r").dump(), {{"Content-Type", "text/plain"}});
  EXPECT_EQ(plain.status, 415);
  EXPECT_EQ(plain.Error(), "Send a supported request.");
  // One letter short of the real type, so a comparison that accepts a prefix would fail here. The
  // next request shows that case counts too, while a charset parameter is allowed, as the bodies
  // further down use one.
  Reply short_type =
      client->Send("POST", path, RunBody("r").dump(), {{"Content-Type", "application/jso"}});
  EXPECT_EQ(short_type.status, 415);
  Reply upper =
      client->Send("POST", path, RunBody("r").dump(), {{"Content-Type", "Application/JSON"}});
  EXPECT_EQ(upper.status, 415);

  nlohmann::json extra = RunBody("r");
  extra["unexpected"] = 1;
  const std::string unreadable = "This request could not be read.";
  std::string big = RunBody("r").dump();
  // The long name goes in just before the closing brace, so the text still ends as an object. Its
  // value alone is as long as the limit, which puts the whole body over it.
  big.insert(big.size() - 1, ",\"galleryName\":\"" + std::string(kMaxBodyBytes, 'x') + "\"");
  const std::vector<std::pair<const char*, std::string>> bodies = {
      {"extra key", extra.dump()},
      {"two values", RunBody("r").dump() + " " + RunBody("r").dump()},
      {"trailing garbage", RunBody("r").dump() + "x"},
      {"not an object", "[1]"},
      {"empty", ""},
      {"too large", big},
      {"wrong type", R"({"runId": 5})"},
  };
  // The faults share one status and one message, so the reply does not tell the client which of
  // them was found.
  for (const auto& [name, body] : bodies) {
    Reply reply =
        client->Send("POST", path, body, {{"Content-Type", "application/json; charset=utf-8"}});
    EXPECT_EQ(reply.status, 400) << name;
    EXPECT_EQ(reply.Error(), unreadable) << name;
  }

  // Exactly at the limit is read; one byte more is not.
  nlohmann::json fits = RunBody("r");
  fits["galleryName"] = "";
  std::string base = fits.dump();
  // Spaces after a JSON value are allowed, so they fill the body to the exact limit without
  // changing its meaning. A body of 300 bytes, for instance, would get the limit less 300 spaces.
  std::string padded = base + std::string(kMaxBodyBytes - base.size(), ' ');
  ASSERT_EQ(padded.size(), kMaxBodyBytes);
  EXPECT_EQ(client->Send("POST", path, padded).status, 200);
  EXPECT_EQ(client->Send("POST", path, padded + " ").Error(), unreadable);
}

TEST_F(AdmissionTest, OversizedHeadersAreRefusedAndTheBridgeKeepsServing) {
  // One header of 9,000 bytes is too much, while 7,000 pass below, so the limit on the header
  // block lies between them.
  std::string request = "GET /v1/lightroom/runs/x HTTP/1.1\r\nHost: " + bridge->host() +
                        "\r\nAuthorization: Bearer " + client->token +
                        "\r\nX-Padding: " + std::string(9000, 'a') + "\r\n\r\n";
  std::string raw = RawExchange(client->port, request);
  EXPECT_EQ(raw.rfind("HTTP/1.1 431", 0), 0u) << raw.substr(0, 80);
  EXPECT_NE(raw.find("{\"error\":\"This request could not be read.\"}"), std::string::npos);

  // Many small header lines add up as well.
  std::string many = "GET /v1/lightroom/runs/x HTTP/1.1\r\nHost: " + bridge->host() + "\r\n";
  // The lines are 18 to 20 bytes long, 9,890 in all: 10 of 18, 90 of 19 and 400 of 20. None is
  // large by itself, so the sum must be what counts. There is no token here, yet the answer is 431
  // and not 401: size is judged first.
  for (int i = 0; i < 500; ++i) many += "X-H" + std::to_string(i) + ": 0123456789\r\n";
  raw = RawExchange(client->port, many + "\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 431", 0), 0u);

  Reply fine =
      client->Send("GET", "/v1/lightroom/runs/x", "", {{"X-Padding", std::string(7000, 'a')}});
  // A 404 means the request passed every check as far as the look-up of the run, and that the
  // bridge still serves after the two refusals.
  EXPECT_EQ(fine.status, 404);
}

TEST_F(AdmissionTest, KeepAliveConnectionsServeSeveralRequestsInOrder) {
  const std::string head =
      "Host: " + bridge->host() + "\r\nAuthorization: Bearer " + client->token + "\r\n";
  std::string body = RunBody("run-ka").dump();
  // All three requests are sent at once, before any answer is read. A 405 keeps the connection
  // open for the next request, unlike the refusals in the last test here; the final one asks for
  // the close.
  std::string requests =
      "POST /v1/lightroom/runs HTTP/1.1\r\n" + head +
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body +
      // A refused request whose body is never read must not spill into the next one.
      "PUT /v1/lightroom/runs HTTP/1.1\r\n" + head + "Content-Length: 5\r\n\r\n12345" +
      "GET /v1/lightroom/runs/run-ka HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n";
  std::string raw = RawExchange(client->port, requests);
  size_t first = raw.find("HTTP/1.1 200");
  size_t second = raw.find("HTTP/1.1 405");
  // The search starts one past the first 200, or it would find the same answer again.
  size_t third = raw.find("HTTP/1.1 200", first + 1);
  EXPECT_NE(first, std::string::npos) << raw;
  EXPECT_NE(second, std::string::npos) << raw;
  EXPECT_NE(third, std::string::npos) << raw;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

TEST_F(AdmissionTest, CapacityRefusalAsksToRetryInTwoSeconds) {
  bridge->Close(base::Context::Background());
  bridge.reset();
  // Reports no free space at all, so the reservation must be refused. The bridge is replaced
  // because it takes its options at Start.
  options.FreeBytes = [](const std::string&) -> base::Result<int64_t> { return int64_t{0}; };
  Start();
  PluginClient c = Client();
  // Creating a run needs no space; only reserving a photo does.
  ASSERT_EQ(c.Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  Reply reply = c.Post("/v1/lightroom/runs/run-1/reserve", ExportBody("1"));
  EXPECT_EQ(reply.status, 429);
  EXPECT_EQ(reply.Error(), "Waiting for temporary photo space. Let other photos finish uploading.");
  ASSERT_NE(reply.headers.find("Retry-After"), reply.headers.end());
  EXPECT_EQ(reply.headers.find("Retry-After")->second, "2");
}

// Clients without the token get their answer and lose the connection; clients that hold
// connections without sending anything, or sending a header block that never ends, give
// way, so the plug-in is answered at once.
TEST_F(AdmissionTest, ClientsThatAreNotLetInHoldNoConnection) {
  const std::string host = "Host: " + bridge->host() + "\r\n";
  // The test keeps its own end of these connections open until the last check, so it is the bridge
  // that has to end them.
  std::vector<int> held;
  // These lack a token, carry a wrong one, or have the right one with a foreign host or an Origin
  // header; the last is not HTTP at all.
  const std::string refused[] = {
      "GET /v1/lightroom/runs/x HTTP/1.1\r\n" + host + "\r\n",
      "GET /v1/lightroom/runs/x HTTP/1.1\r\n" + host + "Authorization: Bearer nope\r\n\r\n",
      "POST /v1/lightroom/runs HTTP/1.1\r\n" + host +
          "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
      "GET /v1/lightroom/runs/x HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " +
          client->token + "\r\n\r\n",
      "GET /v1/lightroom/runs/x HTTP/1.1\r\n" + host + "Origin: http://" + bridge->host() +
          "\r\nAuthorization: Bearer " + client->token + "\r\n\r\n",
      "NOT A REQUEST\r\n\r\n",
  };
  // Sixteen connections over six requests: the first four are sent three times and the other two
  // twice.
  for (int i = 0; i < 16; ++i) {
    const std::string& request = refused[static_cast<size_t>(i) % std::size(refused)];
    int fd = connectTo(client->port);
    held.push_back(fd);
    auto [answer, closed] = exchangeKeepingOpen(fd, request);
    // The shortened prefix covers the statuses that occur here, 400, 401 and 403.
    EXPECT_TRUE(answer.rfind("HTTP/1.1 40", 0) == 0) << request << "\n" << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << request;
    EXPECT_TRUE(closed) << request;
  }
  // These connect and send nothing, and stay open through all the rounds below.
  for (int i = 0; i < 16; ++i) held.push_back(connectTo(client->port));

  // As many again trickle a header block that would be let in, a byte every 50 ms:
  // before its header block is complete a connection holds no slot, so these give way
  // too, and the plug-in need not wait for their header time (5 s) to run out.
  Tricklers tricklers(client->port,
                      "GET /v1/lightroom/runs/x HTTP/1.1\r\n" + host + "Authorization: Bearer " +
                          client->token + "\r\nX-Slow: ",
                      16);
  // The bridge has taken them in and read their first bytes.
  {
    // Waits for the bridge to report 16 connections in the middle of sending, for ten seconds at
    // most. A fixed pause could end before it had read them, and the rounds would then measure an
    // idle bridge.
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(10));
    ASSERT_FALSE(bridge->WaitForSending(ctx, 16));
    cancel();
  }
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    int fd = connectTo(client->port);
    auto [answer, closed] = exchangeKeepingOpen(fd, "GET /v1/lightroom/runs/x HTTP/1.1\r\n" + host +
                                                        "Authorization: Bearer " + client->token +
                                                        "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << answer;
    EXPECT_TRUE(closed);
    // One second is well under the five allowed for a header block, so a plug-in that had to wait
    // for a trickling client to time out would fail here. The tricklers keep reconnecting during
    // all three rounds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ::close(fd);
  }
  for (int h : held) ::close(h);
  // One look-up for each of the three rounds: none of the refused, silent or trickling clients got
  // as far as the account.
  EXPECT_EQ(window.SessionCalls(), 3);
}

}  // namespace
}  // namespace brenvale::lightroom::testing
