/*
 * Links pass from producers to a waiting consumer through one mutex-guarded queue, oldest first.
 */
#include "app/link_receiver.h"

namespace brenvale::app {

bool LinkReceiver::receive(const std::string& link) {
  if (closing_.load()) return false;
  std::lock_guard lock(mu_);
  if (events_.size() >= kLinkQueueCapacity) return false;
  events_.push_back(link);
  ready_.notify_one();
  return true;
}

std::optional<std::string> LinkReceiver::Next(const base::Context& ctx) {
  // Taking the mutex before notifying keeps a cancellation from falling between the predicate
  // check and the sleep, where the wake-up would be lost.
  auto on_done = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    ready_.notify_all();
  });
  std::unique_lock lock(mu_);
  ready_.wait(lock, [&] { return !events_.empty() || ctx.Done(); });
  // Links already queued still come out after ctx has ended.
  if (events_.empty()) return std::nullopt;
  std::string link = std::move(events_.front());
  events_.pop_front();
  return link;
}

}  // namespace brenvale::app
