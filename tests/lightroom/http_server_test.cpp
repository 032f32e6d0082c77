// The transport's limits: a connection that does not deliver its request or take its
// answer in time is closed, and idle connections give way to new ones, so no client can
// hold a connection (and its thread) for long.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/context.h"
#include "lightroom/http_server.h"

namespace brenvale::lightroom {
namespace {

using namespace std::chrono_literals;

// Answers with the path and the size of the body it read.
void echo(const httplib::Request& req, const RawHeaders&, httplib::Response& res,
          const httplib::ContentReader* body) {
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
  void Start(HTTPLimits limits, HTTPHandler handler) {
    server = std::make_unique<HTTPServer>(
        std::move(handler),
        [](httplib::Response& res) {
          res.set_content("{\"error\":\"unreadable\"}", "application/json");
        },
        limits);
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

TEST_F(HTTPServerTest, AnIdleKeptAliveConnectionIsClosed) {
  int fd = connect();
  const std::string request = "GET /first HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string answer = readToEnd(fd);
  EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(answer.find("{\"path\":\"/first\",\"body\":0}"), std::string::npos);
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

class HTTPServerSlotsTest : public HTTPServerTest {
 protected:
  void SetUp() override {}
};

TEST_F(HTTPServerSlotsTest, AClientThatNeverReadsIsDroppedWithinTheWriteTimeout) {
  constexpr size_t kBig = size_t{16} << 20;
  HTTPLimits limits;
  limits.WriteTimeout = 300ms;
  std::promise<void> answering;
  Start(limits, [&answering](const httplib::Request&, const RawHeaders&, httplib::Response& res,
                             const httplib::ContentReader*) {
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

}  // namespace
}  // namespace brenvale::lightroom
