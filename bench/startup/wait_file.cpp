// Starts a program and times it until a named file appears in a folder: the moment
// the program's window is up. Then waits until the program is idle, reads its peak
// resident memory, stops it with SIGTERM and waits for it to end.
//
//   startup_wait_file DIR NAME LOG -- PROGRAM [ARG...]
//
// DIR must exist; the program's output goes to LOG. Prints one line:
//   shown_ms=<ms> idle_peak_kib=<KiB> idle_after_ms=<ms> exit=<status>
// Every wait is on inotify or the process's pidfd, with a time limit; nothing sleeps.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kShownLimit = std::chrono::seconds(60);
// Idle: no processor time spent over one quiet interval. A window that keeps
// working is read when the settle limit ends.
constexpr auto kQuietInterval = std::chrono::milliseconds(200);
constexpr auto kSettleLimit = std::chrono::seconds(5);
constexpr auto kExitLimit = std::chrono::seconds(15);

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Whether the process ended: waits on its pidfd for at most ms.
bool exitedWithin(int pidfd, int ms) {
  pollfd p{pidfd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// Processor ticks spent so far (user + system), or -1 when the process is gone.
long long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return -1;
  // The command name may hold spaces; the fields after it are space separated.
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3, utime 14 and stime 15 of the whole line.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

long long peakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
    std::fprintf(stderr, "usage: startup_wait_file DIR NAME LOG -- PROGRAM [ARG...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string name = argv[2];
  const char* logPath = argv[3];

  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    std::perror("inotify");
    return 1;
  }
  int log = ::open(logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) {
    std::perror(logPath);
    return 1;
  }

  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::execvp(argv[5], argv + 5);
    std::perror(argv[5]);
    ::_exit(127);
  }
  ::close(log);
  // Through syscall(): some C libraries declare pidfd_open without C linkage.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    std::perror("pidfd_open");
    ::kill(pid, SIGKILL);
    return 1;
  }

  // The marker, or the program's end, or the limit: whichever comes first.
  double shownMs = -1;
  const auto shownDeadline = start + kShownLimit;
  alignas(inotify_event) char buf[4096];
  while (shownMs < 0) {
    pollfd fds[2] = {{watch, POLLIN, 0}, {pidfd, POLLIN, 0}};
    int n = ::poll(fds, 2, msLeft(shownDeadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (fds[1].revents & POLLIN)) break;
    ssize_t len = ::read(watch, buf, sizeof buf);
    for (ssize_t off = 0; off < len;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + off);
      if (ev->len > 0 && name == ev->name) {
        shownMs = msSince(start);
        break;
      }
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  if (shownMs < 0) {
    std::fprintf(stderr, "startup_wait_file: %s never appeared; see %s\n", name.c_str(), logPath);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return 1;
  }

  // Settled once an interval passes without processor time spent.
  const auto shownAt = Clock::now();
  const auto settleDeadline = shownAt + kSettleLimit;
  long long ticks = cpuTicks(pid);
  bool ended = false;
  while (Clock::now() < settleDeadline) {
    int wait = std::min(msLeft(settleDeadline), static_cast<int>(kQuietInterval.count()));
    if (exitedWithin(pidfd, wait)) {
      ended = true;
      break;
    }
    long long now = cpuTicks(pid);
    if (now == ticks) break;
    ticks = now;
  }
  const double idleAfterMs = msSince(shownAt);
  const long long peak = ended ? -1 : peakKiB(pid);

  ::kill(pid, SIGTERM);
  if (!exitedWithin(pidfd, static_cast<int>(kExitLimit / std::chrono::milliseconds(1)))) {
    std::fprintf(stderr, "startup_wait_file: no exit within the limit after SIGTERM\n");
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string exit = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                       : "signal" + std::to_string(WTERMSIG(status));
  std::printf("shown_ms=%.3f idle_peak_kib=%lld idle_after_ms=%.0f exit=%s\n", shownMs, peak,
              idleAfterMs, exit.c_str());
  return ended ? 1 : 0;
}
