/*
 * Runs callbacks once when a list fires and lets their owners withdraw them before that. Add hands
 * back a Registration that reaches the list through a weak pointer, so it may outlive the list.
 * Fire takes callbacks out one at a time and runs them unlocked, while remove waits for one in
 * progress.
 */
#include "base/callback_list.h"

namespace brenvale::base {

Registration::Registration(Registration&& other) noexcept
    : list_(std::move(other.list_)), id_(other.id_) {
  other.id_ = 0;
}

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    list_ = std::move(other.list_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void Registration::Reset() {
  if (id_ == 0) return;
  if (auto list = list_.lock()) list->remove(id_);
  id_ = 0;
  list_.reset();
}

Registration CallbackList::Add(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!fired_) {
      uint64_t id = next_id_++;
      callbacks_.emplace(id, std::move(fn));
      return Registration(weak_from_this(), id);
    }
  }
  fn();
  return Registration();
}

bool CallbackList::Fire() {
  std::unique_lock lock(mu_);
  if (fired_) return false;
  fired_ = true;
  while (!callbacks_.empty()) {
    auto it = callbacks_.begin();
    uint64_t id = it->first;
    std::function<void()> fn = std::move(it->second);
    callbacks_.erase(it);
    running_ = id;
    runner_ = std::this_thread::get_id();
    lock.unlock();
    fn();
    lock.lock();
    running_ = 0;
    idle_.notify_all();
  }
  return true;
}

bool CallbackList::Fired() const {
  std::lock_guard lock(mu_);
  return fired_;
}

void CallbackList::remove(uint64_t id) {
  std::unique_lock lock(mu_);
  callbacks_.erase(id);
  // The thread that runs Fire does not wait, since a callback that drops its own registration
  // would otherwise wait for itself.
  if (runner_ != std::this_thread::get_id()) {
    idle_.wait(lock, [&] { return running_ != id; });
  }
}

}  // namespace brenvale::base
