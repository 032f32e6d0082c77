/*
 * Carries single text lines between processes over a unix-domain stream socket. On the receiving
 * side Listen makes the listener, NextConnection accepts from it, SameUser checks who connected
 * and ReadLine takes the line; the caller writes the answer. Forward is the sending side and gets
 * its socket from Connect. The sockets are non-blocking: an operation is tried first, and poll
 * waits only when it would block. Timed waits run against an absolute steady-clock deadline, so a
 * retry does not restart the allowance.
 */
#include "platform/activation.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brenvale::platform::activation {
namespace {

using Clock = std::chrono::steady_clock;

// The closing NUL must fit too: of Linux's 108 bytes in sun_path a path may use 107. A longer one
// is refused, as cutting it would name another file.
base::Result<sockaddr_un> address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return base::ErrnoError("socket", path, ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Never negative, since poll takes a negative timeout as no limit. Part milliseconds are dropped:
// 0.9 ms left gives 0, and poll then checks once without waiting.
int remainingMillis(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until fd is ready for events; ETIMEDOUT when the deadline passes first.
int waitReady(int fd, short events, Clock::time_point deadline) {
  // An error or hang-up on fd also counts as ready; the caller's next call on the socket reports
  // it.
  for (;;) {
    pollfd p{fd, events, 0};
    int ms = remainingMillis(deadline);
    int rc = ::poll(&p, 1, ms);
    if (rc > 0) return 0;
    if (rc == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

base::Result<base::UniqueFd> Connect(const std::string& socketPath) {
  auto addr = address(socketPath);
  if (!addr.ok()) return addr.error();
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return base::ErrnoError("socket", socketPath, errno);

  auto connectDeadline = Clock::now() + kConnectTimeout;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
    // After either of these the kernel goes on connecting, so the code waits for the result
    // instead of calling connect again.
    if (errno != EINPROGRESS && errno != EINTR) {
      return base::ErrnoError("connect", socketPath, errno);
    }
    if (int e = waitReady(fd.get(), POLLOUT, connectDeadline)) {
      return base::ErrnoError("connect", socketPath, e);
    }
    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 when connected, else
    // the errno of the failure.
    int soErr = 0;
    socklen_t len = sizeof(soErr);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
    if (soErr != 0) return base::ErrnoError("connect", socketPath, soErr);
  }
  return fd;
}

base::UniqueFd NextConnection(int listener, int wakeFd) {
  for (;;) {
    pollfd p[2] = {{listener, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    // Looked at before the listener, so a shutdown wins over a client already queued. wakeFd is
    // not read, so it stays readable for others that poll it.
    if (p[1].revents != 0) return {};
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return {};
    // The client may have gone since poll returned. On a non-blocking listener that is an error to
    // retry, not a hang that wakeFd could not end.
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return base::UniqueFd(fd);
    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) return {};
  }
}

// The credentials are those the kernel recorded when the connection was made. A failed lookup
// counts as another user.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

base::Error Forward(const std::string& socketPath, const std::string& line) {
  auto connected = Connect(socketPath);
  if (!connected.ok()) return connected.error();
  base::UniqueFd fd = std::move(*connected);

  // Shared by sending and reading: after 1000 ms spent on the request, 2000 of the 3000 remain for
  // the answer.
  auto deadline = Clock::now() + kExchangeTimeout;
  std::string out = line + "\n";
  size_t sent = 0;
  while (sent < out.size()) {
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the process;
    // with it, send fails with EPIPE.
    ssize_t n = ::send(fd.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return base::ErrnoError("write", socketPath, errno);
    if (int e = waitReady(fd.get(), POLLOUT, deadline)) {
      return base::ErrnoError("write", socketPath, e);
    }
  }

  // Only "OK\n" is a yes; a longer answer is not read to its end.
  std::string answer;
  char buf[16];
  while (answer.find('\n') == std::string::npos && answer.size() < sizeof(buf)) {
    ssize_t n = ::recv(fd.get(), buf, sizeof(buf), 0);
    if (n > 0) {
      answer.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return base::ErrnoError("read", socketPath, ECONNRESET);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return base::ErrnoError("read", socketPath, errno);
    if (int e = waitReady(fd.get(), POLLIN, deadline)) {
      return base::ErrnoError("read", socketPath, e);
    }
  }
  if (answer != "OK\n") return ErrActivationRefused;
  return {};
}

base::Result<base::UniqueFd> Listen(const std::string& socketPath) {
  auto addr = address(socketPath);
  if (!addr.ok()) return addr.error();
  // bind fails while a file has this name, even one nobody listens on. A live listener would lose
  // its name here too, so only the socket's owner may call this.
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
    return base::ErrnoError("remove", socketPath, errno);
  }
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return base::ErrnoError("socket", socketPath, errno);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
    return base::ErrnoError("bind", socketPath, errno);
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    // Saved first, because unlink may overwrite errno.
    int e = errno;
    ::unlink(socketPath.c_str());
    return base::ErrnoError("listen", socketPath, e);
  }
  // The folder is private, so the moment between bind and chmod exposes nothing.
  if (::chmod(socketPath.c_str(), 0600) != 0) {
    int e = errno;
    ::unlink(socketPath.c_str());
    return base::ErrnoError("chmod", socketPath, e);
  }
  return fd;
}

base::Result<std::string> ReadLine(int fd, int wakeFd) {
  auto deadline = Clock::now() + kReadLineTimeout;
  std::string line;
  char buf[kMaxLineBytes + 1];
  for (;;) {
    // line is shorter than kMaxLineBytes whenever the loop gets here, so at least 2 bytes are
    // asked for. A length of 0 would make recv return 0, like a closed peer.
    ssize_t n = ::recv(fd, buf, sizeof(buf) - line.size(), 0);
    if (n > 0) {
      line.append(buf, static_cast<size_t>(n));
      size_t end = line.find('\n');
      // The line feed may stand at index 2048 at the latest, after 2048 bytes of text. Bytes
      // behind it are dropped.
      if (end != std::string::npos && end < kMaxLineBytes) {
        line.resize(end);
        return line;
      }
      if (line.size() >= kMaxLineBytes) return base::ErrnoError("read", "", EMSGSIZE);
      continue;
    }
    if (n == 0) return base::ErrnoError("read", "", ECONNRESET);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return base::ErrnoError("read", "", errno);
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int rc = ::poll(p, 2, remainingMillis(deadline));
    if (rc == 0) return base::ErrnoError("read", "", ETIMEDOUT);
    if (rc < 0 && errno != EINTR) return base::ErrnoError("poll", "", errno);
    if (p[1].revents != 0) return base::ErrnoError("read", "", ECANCELED);
  }
}

}  // namespace brenvale::platform::activation
