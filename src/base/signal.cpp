/*
 * Blocks the calling thread until a signal fires or a context ends, whichever comes first.
 */
#include "base/signal.h"

#include <condition_variable>

namespace brenvale::base {

Error Signal::Wait(const Context& ctx) const {
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  auto notify = [&] {
    std::lock_guard lock(mu);
    woken = true;
    cv.notify_all();
  };
  auto on_fire = OnFire(notify);
  auto on_done = ctx.OnDone(notify);
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return woken; });
  }
  on_fire.Reset();
  on_done.Reset();
  // Tested first, so a fired signal wins over a context that has ended too.
  if (Fired()) return {};
  return ctx.Err();
}

}  // namespace brenvale::base
