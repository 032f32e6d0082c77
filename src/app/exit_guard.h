// What an exit() that the program did not make itself does. Qt's display plug-ins call
// exit(1) from inside the event loop when the connection to the X server or the Wayland
// compositor is lost (a logout, a display server that crashed). exit() then runs the
// exit handlers and the static destructors while the upload workers, the bridge, the
// link pump, the signal watcher and the single-instance listener still run: a
// destructor that waits for one of them (a condition variable's, a thread's join) never
// returns, and one that frees what they use makes them crash.
//
// While an ExitGuard lives, such an exit ends the process at once, after flushing the
// standard streams, before any exit handler or static destructor runs. Nothing is lost
// that way: the journal has every change on disk before it reports it done (write-ahead
// log with full sync), the kernel releases the data folder's lock with the process, and
// the next start takes over the activation socket and the bridge's file it leaves.
#pragma once

namespace brenvale::app {

// The status an unexpected exit ends the process with (what Qt's plug-ins pass).
inline constexpr int kUnexpectedExitStatus = 1;

// Covers exit() called on the thread that made the guard: made in main, that is the UI
// thread, the one Qt's plug-ins exit on (no thread of the program's own calls exit).
// It works through an object of that thread's own, whose destructor exit() runs before
// any exit handler or static destructor. Made and destroyed on the same thread; guards
// may nest.
class ExitGuard {
 public:
  ExitGuard();
  // Disarms it: a return from main, which destroys it, exits the ordinary way.
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

}  // namespace brenvale::app
