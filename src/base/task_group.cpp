/*
 * Keeps the handle of each started thread in a list under mu_, from which Wait takes them one by
 * one to join.
 */
#include "base/task_group.h"

#include "base/thread_start.h"

namespace brenvale::base {

Error TaskGroup::Go(std::function<void()> fn) {
  // Held until the handle is listed, so a new task calling Wait finds its own thread there.
  std::lock_guard lock(mu_);
  auto started = StartThread(std::move(fn));
  if (!started.ok()) return started.error();
  threads_.push_back(std::move(*started));
  return {};
}

void TaskGroup::GoOrRunHere(const std::function<void()>& fn) {
  if (Go(fn)) fn();
}

void TaskGroup::Wait() {
  for (;;) {
    std::thread t;
    {
      std::lock_guard lock(mu_);
      if (threads_.empty()) return;
      t = std::move(threads_.front());
      threads_.pop_front();
    }
    if (t.joinable()) {
      if (t.get_id() == std::this_thread::get_id()) {
        // A task waiting on its own group cannot join itself; the owner joins it.
        std::lock_guard lock(mu_);
        threads_.push_back(std::move(t));
        return;
      }
      // Joined without mu_, so running tasks can still call Go.
      t.join();
    }
  }
}

}  // namespace brenvale::base
