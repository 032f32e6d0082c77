// The link receiver: every upload link, from whatever path it arrives (command line,
// a later launch, the desktop's URL delivery), lands in one bounded queue that the
// run phase drains. Producers never wait: a full queue or a quit in progress refuses
// the link.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"

namespace brenvale::app {

inline constexpr size_t kLinkQueueCapacity = 64;

// What the link handler prints when a link is refused.
inline constexpr const char* kLinkRefusedText =
    "The uploader could not open this link. Open it again.";

class LinkReceiver {
 public:
  // Queues the link; false when closing or when the queue already holds 64 links.
  bool receive(const std::string& link);

  // From now on every link is refused. Never undone.
  void stopAccepting() { closing_.store(true); }
  bool closing() const { return closing_.load(); }

  // The next queued link, waiting for one; nullopt when ctx ends first.
  std::optional<std::string> Next(const base::Context& ctx);

 private:
  std::atomic<bool> closing_{false};
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::string> events_;
};

}  // namespace brenvale::app
