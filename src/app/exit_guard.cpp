#include "app/exit_guard.h"

#include <unistd.h>

#include <cstdio>

namespace brenvale::app {

namespace {

// The calling thread's guards. exit() destroys the objects of the calling thread's
// own storage first, before the functions registered with atexit and the destructors
// of static objects (C++ [basic.start.term], and so glibc's exit does), so this
// destructor is the first thing an exit on a guarded thread runs.
struct ThreadGuards {
  int armed = 0;
  ~ThreadGuards() {
    if (armed == 0) return;
    // The streams' buffers are what exit would still have written.
    std::fflush(nullptr);
    ::_exit(kUnexpectedExitStatus);
  }
};

ThreadGuards& threadGuards() {
  thread_local ThreadGuards guards;
  return guards;
}

}  // namespace

ExitGuard::ExitGuard() { ++threadGuards().armed; }

ExitGuard::~ExitGuard() { --threadGuards().armed; }

}  // namespace brenvale::app
