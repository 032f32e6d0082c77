#include "base/task_group.h"

namespace brenvale::base {

void TaskGroup::Go(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  threads_.emplace_back(std::move(fn));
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
      t.join();
    }
  }
}

}  // namespace brenvale::base
