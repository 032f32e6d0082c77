#include "support/loopback_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

RefusingLoopbackPort::RefusingLoopbackPort() : fd_(boundSocket(port_)) {}

RefusingLoopbackPort::~RefusingLoopbackPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace brenvale::testing
