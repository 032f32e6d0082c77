// The transport's time limits: a connection that does not deliver its request in time
// is closed, so no client can hold a connection (and its thread) for long.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lightroom/http_server.h"

namespace brenvale::lightroom {
namespace {

using namespace std::chrono_literals;

class HTTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HTTPLimits limits;
    limits.HeaderTimeout = 150ms;
    limits.ReadTimeout = 300ms;
    limits.IdleTimeout = 150ms;
    server = std::make_unique<HTTPServer>(
        [](const httplib::Request& req, const RawHeaders&, httplib::Response& res,
           const httplib::ContentReader* body) {
          std::string text;
          bool complete = !body || (*body)([&](const char* d, size_t n) {
            text.append(d, n);
            return true;
          });
          res.status = complete ? 200 : 400;
          res.set_content(
              "{\"path\":\"" + req.path + "\",\"body\":" + std::to_string(text.size()) + "}",
              "application/json");
        },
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

}  // namespace
}  // namespace brenvale::lightroom
