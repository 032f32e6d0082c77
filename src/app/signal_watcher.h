// The interrupt and terminate signals as one event for the run phase. Both are
// blocked in every thread from the start of main, so no thread is ever interrupted by
// them; the watcher reads the first one from a signal descriptor and hands it on.
#pragma once

#include <functional>
#include <thread>

#include "base/files.h"

namespace brenvale::app {

// Blocks SIGINT and SIGTERM in the calling thread and so in every thread it starts
// later. Call first thing in main. A blocked signal stays blocked across exec, so the
// programs this process starts must get them unblocked again: Qt clears the mask in
// the processes it starts (the browser QDesktopServices opens), platform::SpawnProgram
// sets the child's mask itself (posix_spawn runs no fork handlers), and a fork handler
// installed here unblocks them in the child of every other fork(), a library's helper
// included.
void BlockStopSignals();

class SignalWatcher {
 public:
  SignalWatcher() = default;
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;
  ~SignalWatcher() { Stop(); }

  // Waits on a background thread for the first SIGINT or SIGTERM and calls onSignal
  // with it there, once; later signals stay blocked and are not handled.
  void Start(std::function<void()> onSignal);
  // Ends the wait (when no signal came) and joins the thread.
  void Stop();

 private:
  std::thread thread_;
  base::UniqueFd wake_;
};

}  // namespace brenvale::app
