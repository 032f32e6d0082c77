// One connection's bytes, in-process: the bridge transport's own reading of each
// request head (request line, header fields, size and time limits, framing, admission,
// refusals), the request line, the call of the handler, body reading, keep-alive and
// pipelining.
// bridge_request sends the same kind of input to a whole bridge over loopback, a few
// hundred inputs a second; here no listener, thread, journal or route runs, so the head
// and routing code gets many times as many inputs. "HOST" and "TOKEN" in the input stand
// for the host and token the admission here asks for, as in bridge_request (whose
// seeds serve here too). Every request the handler answers carries exactly the fields
// admission let in, and those meet the field rules.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "header_rules.h"
#include "lightroom/http_server.h"

using namespace brenvale;
using lightroom::BodyReader;
using lightroom::HTTPRequest;
using lightroom::HTTPResponse;
using lightroom::RawHeaders;

namespace {

const std::string kHost = "127.0.0.1:49152";
const std::string kToken = "0123456789abcdef0123456789abcdef";

// The fields of the request admission last let in during this input; ServeSocket
// serves on the fuzzer's thread.
std::optional<std::vector<std::pair<std::string, std::string>>> admitted;

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// The bridge's checks before anything reads a request: exactly our host, no origin,
// exactly our token.
bool admit(const RawHeaders& headers, HTTPResponse& res) {
  if (!brenvale::fuzzing::FollowTheRules(headers.Fields)) std::abort();
  if (headers.Count("Host") != 1 || headers.Get("Host") != kHost || headers.Count("Origin") != 0) {
    res.status = 403;
    res.set_content("{\"error\":\"not allowed\"}", "application/json");
    return false;
  }
  if (headers.Count("Authorization") != 1 || headers.Get("Authorization") != "Bearer " + kToken) {
    res.status = 401;
    res.set_content("{\"error\":\"reconnect\"}", "application/json");
    return false;
  }
  admitted = headers.Fields;
  return true;
}

// Reads the body, if any, and answers with the sizes of what it saw: path, target,
// content type and body.
void answer(const HTTPRequest& req, const RawHeaders& headers, HTTPResponse& res,
            const BodyReader* body) {
  if (!admitted || headers.Fields != *admitted) std::abort();
  if (req.method != "POST" && req.method != "GET") {
    res.status = 405;
    res.set_content("{\"error\":\"not supported\"}", "application/json");
    return;
  }
  size_t size = 0;
  bool complete = !body || (*body)([&size](const char*, size_t n) {
    size += n;
    return size <= 16 * 1024;
  });
  res.status = complete ? 200 : 400;
  res.set_content(std::to_string(req.path.size()) + " " + std::to_string(req.target.size()) + " " +
                      std::to_string(headers.Get("Content-Type").size()) + " " +
                      std::to_string(size),
                  "text/plain");
}

lightroom::HTTPServer& server() {
  static auto* s = [] {
    auto* created = new lightroom::HTTPServer(answer, [](HTTPResponse& res) {
      res.set_content("{\"error\":\"unreadable\"}", "application/json");
    });
    created->SetAdmission(admit);
    return created;
  }();  // lives for the whole run
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  admitted.reset();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes = replaceAll(std::move(bytes), "HOST", kHost);
  bytes = replaceAll(std::move(bytes), "TOKEN", kToken);

  // The whole input is waiting, and then the end of the stream, before the bridge reads;
  // its answers (at most 100 on a connection, two writes each) fit in the socket's
  // buffer, so it never waits for a reader.
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  int room = 1 << 20;  // the system allows what it allows; its default already fits
  ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = ::send(sv[0], bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    off += static_cast<size_t>(n);
  }
  ::shutdown(sv[0], SHUT_WR);
  server().ServeSocket(sv[1]);  // closes sv[1]

  std::string answers;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(sv[0], buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answers.append(buf, static_cast<size_t>(n));
  }
  ::close(sv[0]);
  // Every answer is a status line; nothing is written before the first.
  if (!answers.empty() && answers.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  return 0;
}
