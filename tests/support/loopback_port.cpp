/*
 * Opens loopback sockets that act as a free, a refusing or a silent server port. All of them start
 * in boundSocket, and port 0 tells the caller that the setup failed. The silent port lets the
 * kernel complete connections; takeClients later moves them from the listen queue into clients_,
 * which owns them until destruction.
 */
#include "support/loopback_port.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brenvale::testing {

namespace {

// A socket bound to a port of the system's choice on loopback; sets port (0 on failure).
int boundSocket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  port = 0;
  // sin_port is still 0, so bind picks the port and getsockname reads it back. The descriptor is
  // returned even when this fails, and the caller must close it.
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  return fd;
}

}  // namespace

int FreeLoopbackPort() {
  int port = 0;
  int fd = boundSocket(port);
  if (fd >= 0) close(fd);
  return port;
}

// In the body: port_'s own initialiser would undo what boundSocket wrote into it.
RefusingLoopbackPort::RefusingLoopbackPort() { fd_ = boundSocket(port_); }

RefusingLoopbackPort::~RefusingLoopbackPort() {
  if (fd_ >= 0) close(fd_);
}

SilentLoopbackPort::SilentLoopbackPort() {
  fd_ = boundSocket(port_);
  if (fd_ >= 0 && listen(fd_, 16) != 0) port_ = 0;
}

SilentLoopbackPort::~SilentLoopbackPort() {
  for (int client : clients_) close(client);
  if (fd_ >= 0) close(fd_);
}

bool SilentLoopbackPort::WaitForClient(std::chrono::milliseconds timeout) {
  if (!clients_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  // A timeout (0) and an error (-1) both count as no client.
  if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
  takeClients();
  return !clients_.empty();
}

bool SilentLoopbackPort::ClientWaits() {
  takeClients();
  return std::any_of(clients_.begin(), clients_.end(), [](int client) {
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(client, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;  // the request, never answered
      // EAGAIN means open but quiet; 0 is the client's close, and other errors a broken
      // connection.
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  });
}

void SilentLoopbackPort::takeClients() {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    // fd_ is a blocking socket, so accept4 would hang on an empty queue without this check.
    if (poll(&p, 1, 0) != 1) return;
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    clients_.push_back(client);
  }
}

}  // namespace brenvale::testing
