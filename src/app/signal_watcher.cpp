#include "app/signal_watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "base/thread_start.h"

namespace brenvale::app {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Runs in the child of every fork() of this process, before it runs anything else:
// the child starts another program (or exits) and must not keep the signals that only
// this process's watcher takes. Async-signal-safe, as a fork handler has to be.
void unblockInChild() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void BlockStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, unblockInChild); });
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWatcher::Start(std::function<void()> onSignal) {
  sigset_t set = stopSignals();
  auto signals = std::make_shared<base::UniqueFd>(signalfd(-1, &set, SFD_CLOEXEC));
  wake_ = base::UniqueFd(eventfd(0, EFD_CLOEXEC));
  auto started = base::StartThread([signals, wake = wake_.get(), onSignal = std::move(onSignal)] {
    pollfd fds[2] = {{signals->get(), POLLIN, 0}, {wake, POLLIN, 0}};
    while (true) {
      int ready = poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN)) return;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        if (read(signals->get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
          onSignal();
        }
        return;  // one signal only
      }
    }
  });
  if (started.ok()) {
    thread_ = std::move(*started);
    return;
  }
  // Nobody would take the signals: this thread lets them end the program the system's
  // way, without the orderly quit, rather than leave Ctrl-C doing nothing.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void SignalWatcher::Stop() {
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  (void)!write(wake_.get(), &one, sizeof one);
  thread_.join();
}

}  // namespace brenvale::app
