/*
 * Serves commands of the same user on a socket and, through Exchange, sends them from the other
 * end. Server::Listen starts an accept loop as a task; the loop gives each connection its own
 * task, where handle reads one request line and runs the handler with a Connection for answering
 * and waiting. The stop eventfd ties these together: Close writes to it once and nobody reads it,
 * so it stays readable and ends each wait that polls it. Close then waits for the tasks, which use
 * the server's members until they finish.
 */
#include "platform/command_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "platform/activation.h"

namespace brenvale::platform::command {
namespace {

using Clock = std::chrono::steady_clock;

// Adds 1 to the eventfd's counter, which makes it readable. Only an interrupted write is repeated:
// if the counter is full, the descriptor is readable already.
void signalEvent(int fd) {
  uint64_t one = 1;
  while (::write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

// The request line within kRequestTimeout; empty on anything else.
std::string readRequest(int fd, int stopFd) {
  const auto deadline = Clock::now() + kRequestTimeout;
  std::string line;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n > 0) {
      const size_t before = line.size();
      line.append(buf, static_cast<size_t>(n));
      // Searches only the new bytes; starting from 0 each time would scan a request of many
      // megabytes over and over. Whatever follows the line feed is dropped.
      if (size_t end = line.find('\n', before); end != std::string::npos) {
        line.resize(end);
        return line;
      }
      if (line.size() > kMaxRequestBytes) return {};
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return {};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {};
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(p, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return {};
    if (p[1].revents != 0) return {};
  }
}

// Writes all of data to the non-blocking socket fd, waiting while its buffer is full
// until stopFd (none when negative) becomes readable. 0, or the errno that ended it.
int sendAll(int fd, const std::string& data, int stopFd) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return errno;
    // poll skips a negative descriptor and leaves its revents 0, so with stopFd -1 only the socket
    // can end the wait.
    pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return errno;
    if (p[1].revents != 0) return ECANCELED;
  }
  return 0;
}

}  // namespace

// Both descriptors are borrowed and must outlive this object. If the eventfd cannot be made, Send
// still works and Wait returns false.
Connection::Connection(int fd, int stopFd, base::Context ctx)
    : fd_(fd),
      stopFd_(stopFd),
      woken_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      ctx_(std::move(ctx)) {}

Connection::~Connection() = default;

bool Connection::Send(const std::string& line) {
  // A command that stops reading holds only its own answer, until the channel closes.
  return sendAll(fd_, line + "\n", stopFd_) == 0;
}

bool Connection::Wait(const base::Signal& signal) {
  if (!woken_.valid()) return false;
  // Clears a wake-up left from an earlier Wait, which would otherwise end this one at once. This
  // must come before OnFire, or it could swallow the new signal. The eventfd is non-blocking, so
  // the loop ends once the counter is 0.
  uint64_t drained = 0;
  while (::read(woken_.get(), &drained, sizeof(drained)) > 0) {
  }
  const int woken = woken_.get();
  auto registration = signal.OnFire([woken] { signalEvent(woken); });
  for (;;) {
    // Asks for POLLRDHUP and not POLLIN, so further bytes from the command do not wake it. A
    // command that shuts down its sending side counts as gone.
    pollfd p[3] = {{fd_, POLLRDHUP, 0}, {woken, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Closing and hang-up come before the signal: when several are ready together, the answer is
    // false.
    if (p[2].revents != 0) return false;
    if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
    if (p[1].revents != 0) return true;
  }
}

base::Result<std::unique_ptr<Server>> Server::Listen(const std::string& socketPath, Handler handler,
                                                     std::string failedAnswer) {
  auto listener = activation::Listen(socketPath);
  if (!listener.ok()) return listener.error();
  base::UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop.valid()) {
    // No Server exists yet whose destructor would remove the socket file, so it is removed here,
    // with errno saved first.
    int e = errno;
    ::unlink(socketPath.c_str());
    return base::ErrnoError("eventfd", "", e);
  }
  std::unique_ptr<Server> server(new Server(std::move(*listener), std::move(stop), socketPath,
                                            std::move(handler), std::move(failedAnswer)));
  Server* self = server.get();
  // If the task cannot start, returning destroys the server, and Close removes the socket file.
  if (base::Error err = self->tasks_.Go([self] { self->serve(); })) return err;
  return server;
}

Server::Server(base::UniqueFd listener, base::UniqueFd stop, std::string socketPath,
               Handler handler, std::string failedAnswer)
    : listener_(std::move(listener)),
      stop_(std::move(stop)),
      socketPath_(std::move(socketPath)),
      handler_(std::move(handler)),
      failedAnswer_(std::move(failedAnswer)) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  ctx_ = ctx;
  cancel_ = cancel;
}

Server::~Server() { Close(); }

// The socket file goes first, so that new commands find no running copy while the handlers finish.
// Must not be called from a handler: it would wait for its own task.
void Server::Close() {
  std::call_once(once_, [this] {
    ::unlink(socketPath_.c_str());
    cancel_();
    signalEvent(stop_.get());
    tasks_.Wait();
  });
}

void Server::serve() {
  for (;;) {
    base::UniqueFd conn = activation::NextConnection(listener_.get(), stop_.get());
    if (!conn.valid()) break;
    // Only this user's own processes may command the running copy.
    if (!activation::SameUser(conn.get())) continue;
    {
      std::lock_guard lock(mu_);
      // Counted here and not in the task, so a burst cannot pass the limit before its tasks run.
      // With 16 being served, the next connection closes as conn goes out of scope.
      if (serving_ >= kMaxConnections) continue;
      ++serving_;
    }
    base::Error started =
        tasks_.Go([this, conn = std::make_shared<base::UniqueFd>(std::move(conn))]() mutable {
          // handle takes the descriptor over, so the connection is closed before its place is
          // given back.
          handle(std::move(*conn));
          std::lock_guard lock(mu_);
          --serving_;
        });
    if (started) {
      // No thread for it (the process is at its limit): the connection closes unanswered,
      // its command fails and can be sent again, and the channel serves the next one.
      std::fprintf(stderr, "command channel: a command could not start: %s\n",
                   started.Message().c_str());
      // The task that would have given the place back never ran.
      std::lock_guard lock(mu_);
      --serving_;
    }
  }
  // Reached also when the listener failed without a Close. The socket file may then remain, but
  // connecting to it is refused, which Exchange reports as ErrNoRunningCopy.
  listener_.reset();
}

void Server::handle(base::UniqueFd fd) {
  const std::string request = readRequest(fd.get(), stop_.get());
  if (request.empty()) return;
  Connection connection(fd.get(), stop_.get(), ctx_);
  // Nothing a command sends may end the running copy: the failure stays with its command.
  bool failed = true;
  try {
    handler_(request, connection);
    failed = false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "command channel: a command failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "command channel: a command failed\n");
  }
  // Comes after any lines the handler already sent. The result is ignored, as the command may be
  // gone.
  if (failed && !failedAnswer_.empty()) (void)connection.Send(failedAnswer_);
}

// Blocks the calling thread and runs onAnswer on it. An empty error means only that the connection
// ended; how the command fared is in its answers.
base::Error Exchange(const std::string& socketPath, const std::string& request,
                     const std::function<void(const std::string& answer)>& onAnswer) {
  auto connected = activation::Connect(socketPath);
  if (!connected.ok()) {
    const auto* sys = connected.error().As<base::SysError>();
    // ENOENT means no socket file; ECONNREFUSED means a file is left but nobody listens.
    if (sys && (sys->Errno == ENOENT || sys->Errno == ECONNREFUSED)) return ErrNoRunningCopy;
    return connected.error();
  }
  const int fd = connected->get();
  if (int e = sendAll(fd, request + "\n", -1)) return base::ErrnoError("write", socketPath, e);
  // Answers come until the copy closes; a command that waits for uploads may wait long.
  std::string pending;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n > 0) {
      pending.append(buf, static_cast<size_t>(n));
      size_t start = 0;
      // A read may hold several lines or part of one. From "a\nb\nc" it passes on "a" and "b",
      // then erases 4 bytes and keeps "c" for the next read.
      for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        onAnswer(pending.substr(start, end - start));
      }
      pending.erase(0, start);
      continue;
    }
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return base::ErrnoError("read", socketPath, errno);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return base::ErrnoError("poll", socketPath, errno);
  }
}

}  // namespace brenvale::platform::command
