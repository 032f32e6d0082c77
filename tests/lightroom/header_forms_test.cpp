// Header blocks in the forms an attacker or a careless client sends, against the real
// bridge over loopback: each is answered at once with its status and the connection is
// closed, without waiting for any time-out, and what admission did not see is never
// let in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "bridge_fixture.h"

namespace brenvale::lightroom::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Only a safety net: every answer here comes within milliseconds. It is well inside the
// bridge's read time (15 s), so an answer that only the end of that time brought fails.
constexpr auto kSafetyNet = 10s;

struct Exchanged {
  std::string answer;
  bool closed = false;  // the bridge ended the connection, before the safety net
};

// Sends bytes and reads until the bridge closes the connection. The client keeps its
// side open, as a client waiting for its answer does: the end of its stream never tells
// the bridge where a body ends.
Exchanged sendAndWaitForClose(int port, const std::string& bytes) {
  Exchanged out;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    ADD_FAILURE() << "connect failed";
    return out;
  }
  EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  const auto deadline = std::chrono::steady_clock::now() + kSafetyNet;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      out.closed = true;
      break;
    }
    out.answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

class HeaderFormsTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    Start();
    client = std::make_unique<PluginClient>(dataDir);
  }
  // HOST and TOKEN in text stand for the bridge's own.
  std::string fill(const std::string& text) const {
    return replaceAll(replaceAll(text, "HOST", bridge->host()), "TOKEN", client->token);
  }
  std::unique_ptr<PluginClient> client;
};

TEST_F(HeaderFormsTest, HostileHeaderFormsAreAnsweredAtOnce) {
  const std::string let = "Host: HOST\r\nAuthorization: Bearer TOKEN\r\n";
  const std::string get = "GET /v1/lightroom/runs/x HTTP/1.1\r\n" + let;
  const std::string post =
      "POST /v1/lightroom/runs HTTP/1.1\r\n" + let + "Content-Type: application/json\r\n";
  const std::string run = RunBody("run-1").dump();
  const std::string runLength = "Content-Length: " + std::to_string(run.size()) + "\r\n";
  const std::string chunkedRun = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", run.size(), run);
  const std::string close = "Connection: close\r\n\r\n";
  const std::string evil = "Origin: http://evil.example\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;  // 200 and 404 come from the routes; every other comes before the session
  };
  const Case cases[] = {
      // What the plug-in sends, and forms it may: these are read as ever.
      {"plain", get + close, 404},
      {"no white space after the colon", get + "X-Note:a\r\n" + close, 404},
      {"empty value", get + "X-Note:\r\n" + close, 404},
      {"UTF-8 in a value", get + "X-Note: Caf\xC3\xA9 \t\r\n" + close, 404},
      {"chunked body", post + "Transfer-Encoding: chunked\r\n" + close + chunkedRun, 200},
      {"the same length twice", post + runLength + runLength + close + run, 200},
      // Line ends: CRLF only.
      {"bare LF before a foreign Origin", get + "X-Note: a\n" + evil + close, 400},
      {"bare LF line ends throughout",
       "GET /v1/lightroom/runs/x HTTP/1.1\nHost: HOST\nAuthorization: Bearer TOKEN\n"
       "Connection: close\n\n",
       400},
      {"CR inside a value", get + "X-Note: a\r" + evil + close, 400},
      {"NUL inside a value", get + "X-Note: a\0b\r\n"s + close, 400},
      {"other control byte inside a value", get + "X-Note: a\x7f\r\n" + close, 400},
      // Field names: a token right before the colon.
      {"space before the colon", get + "Origin : http://evil.example\r\n" + close, 400},
      {"tab before the colon of the coding",
       post + "Transfer-Encoding\t: chunked\r\n" + close + chunkedRun, 400},
      {"no colon", get + "X-Note\r\n" + close, 400},
      {"empty name", get + ": a\r\n" + close, 400},
      {"separator in a name", get + "X(Note): a\r\n" + close, 400},
      // Folded lines, and white space before the first field.
      {"folded line", get + "X-Note: a\r\n\tb\r\n" + close, 400},
      {"folded foreign Origin", get + "X-Note: a\r\n " + evil + close, 400},
      {"white space before the first field",
       "GET /v1/lightroom/runs/x HTTP/1.1\r\n Host: HOST\r\nAuthorization: Bearer TOKEN\r\n" +
           close,
       400},
      // Only chunked is decoded; any other coding is not implemented.
      {"gzip", post + "Transfer-Encoding: gzip\r\n" + close + "\x1f\x8b\x08", 501},
      {"chunked, then gzip", post + "Transfer-Encoding: chunked, gzip\r\n" + close + chunkedRun,
       501},
      {"gzip, then chunked", post + "Transfer-Encoding: gzip, chunked\r\n" + close + chunkedRun,
       501},
      {"chunked twice",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n" + close + chunkedRun,
       501},
      {"chunked, then another field",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n" + close + chunkedRun,
       501},
      // Two framings at once: the body's end would be a guess.
      {"coding and length",
       post + "Transfer-Encoding: chunked\r\n" + runLength + close + chunkedRun, 400},
      {"gzip and length", post + runLength + "Transfer-Encoding: gzip\r\n" + close + run, 400},
      {"two different lengths", post + runLength + "Content-Length: 2\r\n" + close + run, 400},
      {"a list of lengths",
       post + "Content-Length: " + std::to_string(run.size()) + ", " + std::to_string(run.size()) +
           "\r\n" + close + run,
       400},
      {"signed length",
       post + "Content-Length: +" + std::to_string(run.size()) + "\r\n" + close + run, 400},
      // Values are never decoded.
      {"percent-encoded coding", post + "Transfer-Encoding: %63hunked\r\n" + close + chunkedRun,
       501},
      {"percent-encoded Expect", post + "Expect: 100%2Dcontinue\r\n" + runLength + close + run,
       200},
      {"percent-encoded token",
       "GET /v1/lightroom/runs/x HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer%20TOKEN\r\n" +
           close,
       401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int sessionsBefore = window.SessionCalls();
    Exchanged got = sendAndWaitForClose(client->port, fill(c.request));
    EXPECT_TRUE(got.closed) << got.answer;
    // The first status line is the answer: no interim one, and nothing before it.
    EXPECT_EQ(got.answer.rfind(fmt::format("HTTP/1.1 {} ", c.status), 0), 0u) << got.answer;
    EXPECT_NE(got.answer.find("\r\nConnection: close\r\n"), std::string::npos) << got.answer;
    EXPECT_EQ(got.answer.find("HTTP/1.1 ", 1), std::string::npos) << got.answer;
    const bool routed = c.status == 200 || c.status == 404;
    EXPECT_EQ(window.SessionCalls() > sessionsBefore, routed);
    if (c.status == 400 || c.status == 501) {
      EXPECT_NE(got.answer.find("\r\n\r\n{\"error\":\"This request could not be read.\"}\n"),
                std::string::npos)
          << got.answer;
    }
  }
  // The run came from the forms that were read.
  EXPECT_EQ(client->Get("/v1/lightroom/runs/run-1").status, 200);
}

}  // namespace
}  // namespace brenvale::lightroom::testing
