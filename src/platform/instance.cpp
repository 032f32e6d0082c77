#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/activation.h"
#include "platform/handoff_spool.h"
#include "platform/url.h"

namespace brenvale::platform {
namespace {

// A failed check of base's is this module's own error; other failures stay as they are.
base::Error checked(base::Error err, const base::Error& failedCheck) {
  const auto* sys = err.As<base::SysError>();
  if (sys && sys->Op.rfind("check", 0) == 0) return failedCheck;
  return err;
}

base::Result<base::UniqueFd> openOwnerLock(const std::string& path) {
  auto fd = base::OpenLockFile(path);
  if (!fd.ok()) return checked(fd.error(), ErrOwnerLock);
  return fd;
}

// The lines the channel carries: "" (only bring the window to the front), an upload
// link, or the id of a spooled hand-off request.
bool acceptedLine(const std::string& line) {
  return line.empty() || ParseURL(line).ok() || !HandoffLineID(line).empty();
}

}  // namespace

base::Result<Acquired> AcquireInstance(const base::Context& ctx, const std::string& dataDir,
                                       const std::vector<std::string>& links, LinkHandler onLink,
                                       base::Clock& clock) {
  for (const auto& link : links) {
    if (!HandoffLineID(link).empty()) continue;
    auto code = ParseURL(link);
    if (!code.ok()) return code.error();
  }
  if (links.size() > kMaxActivationLinks) return ErrTooManyLinks;
  if (base::Error err = base::PrivateDirectory(dataDir)) {
    return checked(err, ErrActivationDirectory);
  }

  const std::string lockPath = dataDir + "/owner.lock";
  const std::string socketPath = dataDir + "/activation.sock";
  auto lock = openOwnerLock(lockPath);
  if (!lock.ok()) return lock.error();

  const std::vector<std::string> targets = links.empty() ? std::vector<std::string>{""} : links;
  const int64_t deadline = clock.Now().UnixNanos() + base::Duration(kActivationTimeout).count();
  size_t forwarded = 0;
  for (;;) {
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) return base::ErrnoError("lock", lockPath, errno);
    // A target the owner took is never sent again, also not to a later owner.
    while (forwarded < targets.size() && !activation::Forward(socketPath, targets[forwarded])) {
      ++forwarded;
    }
    if (forwarded == targets.size()) return Acquired{};
    if (clock.Now().UnixNanos() > deadline) return ErrActivationFailed;
    if (base::Error err = clock.Sleep(ctx, kActivationPace)) return err;
  }

  // A previous owner may have taken some links before it let go of the lock.
  std::vector<std::string> remaining;
  if (!links.empty())
    remaining.assign(links.begin() + static_cast<ptrdiff_t>(forwarded), links.end());

  auto listener = activation::Listen(socketPath);
  if (!listener.ok()) return listener.error();
  base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) {
    int e = errno;
    ::unlink(socketPath.c_str());
    return base::ErrnoError("eventfd", "", e);
  }

  std::unique_ptr<Instance> instance(new Instance(std::move(*lock), lockPath, std::move(*listener),
                                                  std::move(wake), socketPath, std::move(onLink)));
  Instance* self = instance.get();
  // A copy that cannot take links fails like one that cannot listen for them.
  if (base::Error err = self->tasks_.Go([self] { self->serve(); })) return err;
  for (const auto& link : remaining) {
    std::lock_guard guard(self->mu_);
    if (self->onLink_) self->onLink_(link);
  }
  return Acquired{std::move(instance), true};
}

Instance::Instance(base::UniqueFd lock, std::string lockPath, base::UniqueFd listener,
                   base::UniqueFd wake, std::string socketPath, LinkHandler onLink)
    : lock_(std::move(lock)),
      lockPath_(std::move(lockPath)),
      listener_(std::move(listener)),
      wake_(std::move(wake)),
      socketPath_(std::move(socketPath)),
      onLink_(std::move(onLink)) {}

Instance::~Instance() { (void)Close(); }

void Instance::StopAccepting() {
  {
    std::lock_guard guard(mu_);
    stopped_ = true;
  }
  std::call_once(stopOnce_, [this] {
    // New launchers find no socket; the listening task sees the wake-up, drops the
    // connection it may be reading and closes the listener.
    ::unlink(socketPath_.c_str());
    uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof(one)) < 0 && errno == EINTR) {
    }
  });
}

base::Error Instance::Close() {
  base::Error result;
  std::call_once(once_, [&] {
    StopAccepting();
    tasks_.Wait();
    if (::close(lock_.release()) != 0) result = base::ErrnoError("close", lockPath_, errno);
  });
  return result;
}

void Instance::serve() {
  for (;;) {
    base::UniqueFd conn = activation::NextConnection(listener_.get(), wake_.get());
    if (!conn.valid()) break;
    handleConnection(conn.get());
  }
  // Connections still waiting in the backlog get an end of stream now, not when the
  // lock is released.
  listener_.reset();
}

void Instance::handleConnection(int fd) {
  // Only this user's own processes may hand anything over, whatever the socket's mode.
  if (!activation::SameUser(fd)) return;
  auto line = activation::ReadLine(fd, wake_.get());
  if (!line.ok() || !acceptedLine(*line)) return;
  if (!deliver(*line)) return;
  static constexpr char kOK[] = "OK\n";
  (void)::send(fd, kOK, sizeof(kOK) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool Instance::deliver(const std::string& line) {
  std::lock_guard guard(mu_);
  if (stopped_) return false;
  return onLink_ ? onLink_(line) : true;
}

}  // namespace brenvale::platform
