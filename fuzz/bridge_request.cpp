// Raw bytes to a running bridge over loopback: the request head it reads itself
// (request line, header fields, Host, Authorization, framing), its request-line and body
// reading and the routes' body decoding. "HOST" and "TOKEN" in the input stand for the
// bridge's own host and token, so inputs get past admission.
//
// An input ends only when the bridge is done with its connection (its thread joined),
// not when the answer has arrived: libFuzzer checks for leaks after an input whose
// allocations outnumber its frees, and a connection thread still running then holds
// what it allocated. LeakSanitizer of this toolchain cannot always see such a thread
// (it mistakes it for an earlier, joined thread that had the same kernel thread id once
// the ids wrapped), and reports its request as leaked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "base/context.h"
#include "journal/store.h"
#include "lightroom/discovery.h"
#include "lightroom/server.h"

using namespace brenvale;

namespace {

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

struct Bridge {
  std::string dir;
  std::unique_ptr<journal::Store> store;
  std::unique_ptr<lightroom::Server> server;
  int port = 0;
  std::string token;

  Bridge() {
    char tmpl[] = "/tmp/brenvale-fuzz-bridge-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    // The catalog the seed runs name.
    std::ofstream("/tmp/brenvale-fuzz.lrcat") << "catalog";
    auto ctx = base::Context::Background();
    auto opened = journal::Open(ctx, dir + "/queue.sqlite");
    if (!opened.ok()) std::abort();
    store = std::move(*opened);
    lightroom::Options o;
    o.Session = [](const base::Context&) -> base::Result<lightroom::Session> {
      return lightroom::Session{"acct-1", "Ana", "http://127.0.0.1:1"};
    };
    o.ValidateDestination = [](const base::Context&, const lightroom::Session&, const std::string&,
                               const std::string&) { return base::Error(); };
    o.CancelJob = [](const base::Context&, const std::string&) { return base::Error(); };
    o.RetryJob = [](const base::Context&, const std::string&) { return base::Error(); };
    o.FreeBytes = [](const std::string&) -> base::Result<int64_t> { return int64_t{1} << 50; };
    auto started = lightroom::Server::Start(dir + "/data", *store, o);
    if (!started.ok()) std::abort();
    server = std::move(*started);
    auto discovery = lightroom::readDiscovery(dir + "/data/lightroom.json");
    if (!discovery.ok()) std::abort();
    token = discovery->Token;
    port = std::stoi(server->host().substr(server->host().rfind(':') + 1));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bridge* bridge = new Bridge();  // lives for the whole run
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes = replaceAll(std::move(bytes), "HOST", bridge->server->host());
  bytes = replaceAll(std::move(bytes), "TOKEN", bridge->token);

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(bridge->port));
  // libFuzzer's -timeout alarm interrupts system calls every few seconds (its handler is
  // installed without SA_RESTART): a connect it cuts goes on in the background, and a cut
  // send or receive is tried again rather than taken for the end of the exchange.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINTR) std::abort();
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0) {
      if (errno != EINTR) std::abort();
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) std::abort();
  }
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Every answer is a status line; the bridge closes once the input is used up.
  std::string answer;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  if (bridge->server->WaitForConnections(base::Context::Background())) std::abort();
  return 0;
}
