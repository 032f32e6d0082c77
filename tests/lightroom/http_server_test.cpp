// The transport's limits: a connection that does not deliver its request or take its
// answer in time is closed, and connections that are not answering an admitted request
// give way to new ones, so no client can hold a connection (and its thread) for long.
// However a connection ends, the bridge keeps nothing of it once its thread has ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENVALE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BRENVALE_TEST_ASAN 1
#endif
#ifdef BRENVALE_TEST_ASAN
#include <sanitizer/lsan_interface.h>
// The sanitizer runtime's count of bytes allocated and not yet freed (GCC installs no
// header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "base/context.h"
#include "base/thread_start.h"
#include "lightroom/http_server.h"

namespace brenvale::lightroom {
namespace {

using namespace std::chrono_literals;

// Answers with the path and the size of the body it read.
void echo(const HTTPRequest& req, const RawHeaders&, HTTPResponse& res, const BodyReader* body) {
  std::string text;
  bool complete = !body || (*body)([&](const char* d, size_t n) {
    text.append(d, n);
    return true;
  });
  res.status = complete ? 200 : 400;
  res.set_content("{\"path\":\"" + req.path + "\",\"body\":" + std::to_string(text.size()) + "}",
                  "application/json");
}

class HTTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HTTPLimits limits;
    limits.HeaderTimeout = 150ms;
    limits.ReadTimeout = 300ms;
    limits.IdleTimeout = 150ms;
    Start(limits, echo);
  }
  void Start(HTTPLimits limits, HTTPHandler handler, HTTPAdmission admit = nullptr) {
    server = std::make_unique<HTTPServer>(
        std::move(handler),
        [](HTTPResponse& res) {
          res.set_content("{\"error\":\"unreadable\"}", "application/json");
        },
        limits);
    if (admit) server->SetAdmission(std::move(admit));
    auto host = server->Listen();
    ASSERT_TRUE(host.ok());
    port = std::stoi(host->substr(host->rfind(':') + 1));
    serving = std::thread([this] { server->Serve(); });
  }
  void TearDown() override {
    if (!server) return;
    server->Close();
    serving.join();
  }

  int connect() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{10, 0};  // no client here waits longer for anything
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }
  // Sends all of request on fd.
  static void sendAll(int fd, const std::string& request) {
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  // Reads until text has arrived (true), the connection ends or 10 s pass (false).
  static bool readUntil(int fd, const std::string& text, std::string* out) {
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[1024];
    while (out->find(text) == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      out->append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // Reads until the server closes the connection.
  static std::string readToEnd(int fd) {
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
  }

  std::unique_ptr<HTTPServer> server;
  std::thread serving;
  int port = 0;
};

TEST_F(HTTPServerTest, SlowOrSilentClientsAreDisconnected) {
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing sent", ""},
      {"header block never ends", "GET /a HTTP/1.1\r\nHost: x\r\n"},
      {"body never arrives", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12"},
  };
  for (const auto& c : cases) {
    int fd = connect();
    ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.sent.size()));
    std::string answer = readToEnd(fd);  // returns once the server gives up on us
    EXPECT_EQ(answer.find("200 OK"), std::string::npos) << c.name << ": " << answer;
  }
}

TEST_F(HTTPServerTest, AHeaderBlockTrickledByteByByteIsCutAtTheHeaderTime) {
  // Each byte comes well within the header time of the one before; the header time runs
  // from the first byte all the same.
  int fd = connect();
  sendAll(fd, "GET /slow HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  const auto start = std::chrono::steady_clock::now();
  bool cut = false;
  while (!cut && std::chrono::steady_clock::now() - start < 5s) {
    std::this_thread::sleep_for(20ms);
    cut = ::send(fd, "a", 1, MSG_NOSIGNAL) != 1;
  }
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  std::string answer = readToEnd(fd);
  EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer;
}

TEST_F(HTTPServerTest, AnIdleKeptAliveConnectionIsClosed) {
  int fd = connect();
  const std::string request = "GET /first HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string answer = readToEnd(fd);
  EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(answer.find("{\"path\":\"/first\",\"body\":0}"), std::string::npos);
}

TEST_F(HTTPServerTest, AConnectionWithoutAThreadIsClosedUnansweredAndTheNextIsServed) {
  const std::string request = "GET /first HTTP/1.1\r\nHost: x\r\n\r\n";
  {
    base::FailThreadStartsForTesting noThreads;
    int fd = connect();
    sendAll(fd, request);
    EXPECT_EQ(readToEnd(fd), "");
  }
  int fd = connect();
  sendAll(fd, request);
  EXPECT_NE(readToEnd(fd).find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(HTTPServerTest, BodiesAreFramedByTheirLength) {
  int fd = connect();
  const std::string requests =
      "POST /one HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
      "POST /two HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /three HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nConnection: close\r\n\r\nz";
  ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));
  std::string answer = readToEnd(fd);
  size_t one = answer.find("{\"path\":\"/one\",\"body\":3}");
  size_t two = answer.find("{\"path\":\"/two\",\"body\":0}");
  size_t three = answer.find("{\"path\":\"/three\",\"body\":1}");
  EXPECT_NE(one, std::string::npos) << answer;
  EXPECT_NE(two, std::string::npos) << answer;
  EXPECT_NE(three, std::string::npos) << answer;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);

  // Conflicting lengths are refused rather than guessed at.
  fd = connect();
  const std::string smuggled =
      "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde";
  ASSERT_EQ(::send(fd, smuggled.data(), smuggled.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(smuggled.size()));
  answer = readToEnd(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
}

// What a client sees of the message forms the bridge reads itself.
TEST_F(HTTPServerTest, AContinueIsSentBeforeTheBodyIsRead) {
  int fd = connect();
  sendAll(fd, "POST /up HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  // The client holds its body until the bridge asks for it.
  std::string answer;
  ASSERT_TRUE(readUntil(fd, "\r\n\r\n", &answer)) << answer;
  EXPECT_EQ(answer, "HTTP/1.1 100 Continue\r\n\r\n");
  sendAll(fd, "hello");
  ASSERT_TRUE(readUntil(fd, "{\"path\":\"/up\",\"body\":5}", &answer)) << answer;
  ::close(fd);
}

TEST_F(HTTPServerTest, AChunkedBodyIsDecodedAndEndsTheConnection) {
  struct Case {
    const char* name;
    std::string body;
    std::string status;
    std::string answer;
  };
  const Case cases[] = {
      {"two chunks, an extension", "2;x=1\r\nab\r\n3\r\ncde\r\n0\r\n\r\n", "HTTP/1.1 200 OK",
       "{\"path\":\"/c\",\"body\":5}"},
      {"sizes that do not match the data", "2\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request",
       "{\"path\":\"/c\",\"body\":2}"},
  };
  for (const auto& c : cases) {
    int fd = connect();
    sendAll(fd, "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body +
                    "GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string answer = readToEnd(fd);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.name << ": " << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
    EXPECT_NE(answer.find(c.answer), std::string::npos) << c.name << ": " << answer;
    EXPECT_EQ(answer.find("/next"), std::string::npos) << c.name << ": " << answer;
  }
}

TEST_F(HTTPServerTest, AHeadAnswerHasTheFieldsButNoBody) {
  int fd = connect();
  sendAll(fd,
          "HEAD /h HTTP/1.1\r\nHost: x\r\n\r\n"
          "GET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string answer = readToEnd(fd);
  const std::string getBody = "{\"path\":\"/h\",\"body\":0}";
  size_t second = answer.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(second, std::string::npos) << answer;
  std::string head = answer.substr(0, second);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(getBody.size()) + "\r\n"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("\r\nAccept-Ranges: bytes\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n") << head;  // no body follows
  EXPECT_NE(answer.find("{\"path\":\"/after\",\"body\":0}", second), std::string::npos) << answer;
}

class HTTPServerSlotsTest : public HTTPServerTest {
 protected:
  void SetUp() override {}
};

// What a handler or the admission throws stays with its request: a handler's request is
// answered 503, one that failed before it was let in ends its connection, and the bridge
// answers the next client as ever.
TEST_F(HTTPServerSlotsTest, AFailureEndsOnlyItsOwnRequest) {
  HTTPLimits limits;
  limits.HeaderTimeout = 2s;
  Start(
      limits,
      [](const HTTPRequest& req, const RawHeaders& raw, HTTPResponse& res, const BodyReader* body) {
        if (req.path == "/throw") throw std::runtime_error("the route failed");
        echo(req, raw, res, body);
      },
      [](const RawHeaders& headers, HTTPResponse&) {
        if (headers.Count("X-Fail") != 0) throw std::bad_alloc();
        return true;
      });
  int fd = connect();
  sendAll(fd, "GET /throw HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string answer = readToEnd(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
  EXPECT_NE(answer.find("unreadable"), std::string::npos) << answer;

  fd = connect();
  sendAll(fd, "GET /admit HTTP/1.1\r\nHost: x\r\nX-Fail: 1\r\n\r\n");
  EXPECT_EQ(readToEnd(fd), "") << "a request that was never let in gets no answer";

  fd = connect();
  sendAll(fd, "GET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  answer = readToEnd(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
  EXPECT_NE(answer.find("{\"path\":\"/after\",\"body\":0}"), std::string::npos) << answer;
}

TEST_F(HTTPServerSlotsTest, AClientThatNeverReadsIsDroppedWithinTheWriteTimeout) {
  constexpr size_t kBig = size_t{16} << 20;
  HTTPLimits limits;
  limits.WriteTimeout = 300ms;
  std::promise<void> answering;
  Start(limits,
        [&answering](const HTTPRequest&, const RawHeaders&, HTTPResponse& res, const BodyReader*) {
          // Far more than the socket buffers on both sides hold (at most 4 MiB each here).
          res.set_content(std::string(kBig, 'x'), "text/plain");
          answering.set_value();
        });
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  sendAll(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  answering.get_future().wait();

  // A graceful stop waits for the answer in progress: it ends when the write gives up.
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 2s);
  base::Error err = server->Shutdown(ctx);
  cancel();
  EXPECT_FALSE(err) << err.Message();
  std::string received = readToEnd(fd);
  EXPECT_LT(received.size(), kBig);  // the rest was never sent
}

TEST_F(HTTPServerSlotsTest, IdleConnectionsGiveWayWhenEverySlotIsTaken) {
  HTTPLimits limits;
  limits.HeaderTimeout = 60s;
  limits.IdleTimeout = 60s;
  limits.ReadTimeout = 60s;
  Start(limits, echo);
  // Half of the slots kept alive after an answer, half never sending a byte.
  std::vector<int> idle;
  for (size_t i = 0; i < limits.MaxConnections; ++i) {
    int fd = connect();
    idle.push_back(fd);
    if (i % 2 == 0) {
      sendAll(fd, "GET /kept HTTP/1.1\r\nHost: x\r\n\r\n");
      std::string answer;
      ASSERT_TRUE(readUntil(fd, "{\"path\":\"/kept\",\"body\":0}", &answer)) << answer;
    }
  }
  // Each newcomer is answered long before any idle time-out ends.
  for (int round = 0; round < 3; ++round) {
    int fd = connect();
    sendAll(fd, "GET /late HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string answer;
    EXPECT_TRUE(readUntil(fd, "{\"path\":\"/late\",\"body\":0}", &answer)) << answer;
    ::close(fd);
  }
  for (int fd : idle) ::close(fd);
}

// A connection counts as answering only once its header block is complete and let in:
// clients that are still sending theirs give way like idle ones.
TEST_F(HTTPServerSlotsTest, ConnectionsStillSendingTheirHeaderGiveWayWhenEverySlotIsTaken) {
  HTTPLimits limits;
  limits.HeaderTimeout = 60s;
  limits.IdleTimeout = 60s;
  limits.ReadTimeout = 60s;
  Start(limits, echo, [](const RawHeaders& headers, HTTPResponse& res) {
    if (headers.Get("Authorization") == "let-in") return true;
    res.status = 401;
    return false;
  });
  std::vector<int> slow;
  for (size_t i = 0; i < limits.MaxConnections; ++i) {
    int fd = connect();
    slow.push_back(fd);
    sendAll(fd, "GET /slow HTTP/1.1\r\nHost: x\r\nAuthorization: let-in\r\nX-Slow: ");
  }
  // The bridge has read their first bytes: a bridge that counted them as answering from
  // then on would make every newcomer wait out their header time.
  {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 10s);
    ASSERT_FALSE(server->WaitForSending(ctx, limits.MaxConnections));
    cancel();
  }
  for (int round = 0; round < 3; ++round) {
    int fd = connect();
    sendAll(fd,
            "GET /late HTTP/1.1\r\nHost: x\r\nAuthorization: let-in\r\n"
            "Connection: close\r\n\r\n");
    std::string answer;
    EXPECT_TRUE(readUntil(fd, "{\"path\":\"/late\",\"body\":0}", &answer)) << answer;
    ::close(fd);
  }
  // The first newcomer found every slot taken: one of them gave way, closed without an
  // answer. (A later one may find the slot its predecessor left.)
  size_t closed = 0;
  for (int fd : slow) {
    char c;
    if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closed;
    ::close(fd);
  }
  EXPECT_GE(closed, 1u);
}

// libFuzzer checks for leaks after an input whose allocations outnumber its frees; a
// connection thread that still runs then holds its request, and LeakSanitizer (which
// can lose sight of a running thread once kernel thread ids wrap) reported it as
// leaked. WaitForConnections is what such a client waits on: it returns only once every
// connection's thread has ended, whoever ended the connection and whenever.
class HTTPServerLeakTest : public HTTPServerTest {
 protected:
  void SetUp() override {
    HTTPLimits limits;
    limits.HeaderTimeout = 100ms;
    limits.ReadTimeout = 200ms;
    limits.IdleTimeout = 100ms;
    limits.WriteTimeout = 200ms;
    limits.MaxConnections = 4;
    Start(
        limits,
        [this](const HTTPRequest& req, const RawHeaders& headers, HTTPResponse& res,
               const BodyReader* body) {
          if (req.path == "/held") {
            entered.set_value();
            release.get_future().wait();
          } else if (req.path == "/slow") {
            std::this_thread::sleep_for(20ms);
          }
          echo(req, headers, res, body);
        },
        [](const RawHeaders& headers, HTTPResponse& res) {
          if (headers.Get("Authorization") == "let-in") return true;
          res.status = 401;
          res.set_content("{\"error\":\"not let in\"}", "application/json");
          return false;
        });
  }

  void TearDown() override {
    if (!released) release.set_value();  // a failed test must not leave a request held
    HTTPServerTest::TearDown();
  }

  // Sends what it can: the bridge may already have closed the connection.
  static void sendSome(int fd, const std::string& bytes) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Waits for WaitForConnections, at most 10 s.
  bool waitForConnections() {
    auto done = std::async(std::launch::async, [this] {
      return server->WaitForConnections(base::Context::Background());
    });
    if (done.wait_for(10s) != std::future_status::ready) {
      server->Close();  // ends every connection, so the wait returns
      return false;
    }
    return !done.get();
  }

  // One client of each kind that ends a connection somewhere the bridge is not done
  // with it: the client hangs up during the answer, the header time, the read time and
  // the idle time run out, a refusal lingers, and when more connect than there are
  // slots the ones not answering give way. Each runs on its own thread; all at once.
  void oneOfEach() {
    const std::string in = "Host: x\r\nAuthorization: let-in\r\n";
    const std::vector<std::function<void()>> clients = {
        [&] {  // answered
          int fd = connect();
          sendSome(fd, "GET /a HTTP/1.1\r\n" + in + "Connection: close\r\n\r\n");
          readToEnd(fd);
        },
        [&] {  // hangs up while the bridge answers
          int fd = connect();
          sendSome(fd, "POST /slow HTTP/1.1\r\n" + in + "Content-Length: 3\r\n\r\nabc");
          ::close(fd);
        },
        [&] {  // hangs up in the middle of its header block
          int fd = connect();
          sendSome(fd, "GET /a HTTP/1.1\r\nHo");
          ::close(fd);
        },
        [&] {  // header block never ends
          int fd = connect();
          sendSome(fd, "GET /a HTTP/1.1\r\n" + in);
          readToEnd(fd);
        },
        [&] {  // body never ends
          int fd = connect();
          sendSome(fd, "POST /a HTTP/1.1\r\n" + in + "Content-Length: 100\r\n\r\nab");
          readToEnd(fd);
        },
        [&] {  // kept alive, then idle; the next request's header block never ends
          int fd = connect();
          sendSome(fd, "GET /a HTTP/1.1\r\n" + in + "\r\nGET /b HTTP/1.1\r\nHost");
          readToEnd(fd);
        },
        [&] {  // kept alive and idle
          int fd = connect();
          sendSome(fd, "POST /slow HTTP/1.1\r\n" + in + "Content-Length: 1\r\n\r\nz");
          readToEnd(fd);
        },
        [&] {  // refused, then lingers
          int fd = connect();
          sendSome(fd, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
          readToEnd(fd);
        },
        [&] {  // refused, hangs up before the answer
          int fd = connect();
          sendSome(fd, "GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n12345");
          ::close(fd);
        },
        [&] {  // silent
          readToEnd(connect());
        },
        [&] {  // too large
          int fd = connect();
          sendSome(fd, "GET /a HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n");
          ::close(fd);
        },
    };
    std::vector<std::thread> threads;
    for (const auto& client : clients) threads.emplace_back(client);
    for (auto& t : threads) t.join();
  }

  // Bytes allocated and not freed, under AddressSanitizer; 0 elsewhere.
  static size_t allocatedBytes() {
#ifdef BRENVALE_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
  }

  std::promise<void> entered;
  std::promise<void> release;
  bool released = false;
};

TEST_F(HTTPServerLeakTest, AWaitWithADeadlineGivesUpWithItsError) {
  int fd = connect();
  sendAll(fd, "GET /held HTTP/1.1\r\nHost: x\r\nAuthorization: let-in\r\n\r\n");
  entered.get_future().wait();
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 50ms);
  EXPECT_EQ(server->WaitForConnections(ctx), base::DeadlineExceeded);
  cancel();
  ::close(fd);
  release.set_value();
  released = true;
  ASSERT_TRUE(waitForConnections());
}

TEST_F(HTTPServerLeakTest, TheBridgeIsDoneWithAConnectionOnlyWhenTheWaitReturns) {
  // The first round allocates what is allocated once (the runtime's own).
  oneOfEach();
  ASSERT_TRUE(waitForConnections());
  const size_t before = allocatedBytes();
  {
    // The client has its answer's first bytes, or none, and is gone; the bridge still
    // answers it and holds the request: what libFuzzer's leak check met after an input.
    int fd = connect();
    sendAll(fd, "GET /held HTTP/1.1\r\nHost: x\r\nAuthorization: let-in\r\n\r\n");
    entered.get_future().wait();
    ::close(fd);
#ifdef BRENVALE_TEST_ASAN
    EXPECT_GT(allocatedBytes(), before);
#endif
    auto done = std::async(std::launch::async, [this] {
      return server->WaitForConnections(base::Context::Background());
    });
    EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
    release.set_value();
    released = true;
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(done.get());
  }
  // Once it returns, nothing of the connection is held. (Earlier tests' leftovers, such
  // as a deadline timer's entry, may be freed meanwhile: the count can only fall.)
  EXPECT_LE(allocatedBytes(), before);
}

TEST_F(HTTPServerLeakTest, NothingOfAConnectionIsKeptHoweverItEnds) {
  // The first round allocates what is allocated once (the runtime's own); after it,
  // every round gives back all it took.
  oneOfEach();
  ASSERT_TRUE(waitForConnections());
  const size_t before = allocatedBytes();
  for (int round = 0; round < 5; ++round) {
    oneOfEach();
    ASSERT_TRUE(waitForConnections());
  }
  EXPECT_LE(allocatedBytes(), before);
#ifdef BRENVALE_TEST_ASAN
  // And nothing is lost. The bridge is closed first: with no connection thread running,
  // none can hold memory the leak check would not see.
  server->Close();
  serving.join();
  server.reset();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
}  // namespace brenvale::lightroom
