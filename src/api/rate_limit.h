// One budget of upload bytes per second shared by every part upload that uses it: a
// token bucket that each transfer takes its next bytes from, so two workers together
// stay under the limit instead of each reaching it. The limit can change at any time;
// transfers follow it with their next bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/clock.h"
#include "base/time.h"

namespace brenvale::api {

class RateLimit {
 public:
  // The smallest share handed out while the budget is short: fewer, larger sends.
  static constexpr size_t kMinGrant = 16 * 1024;

  explicit RateLimit(base::Clock& clock = base::SystemClock());

  // Bytes per second; 0 lifts the limit.
  void SetBytesPerSecond(int64_t rate);
  int64_t BytesPerSecond() const;

  struct Grant {
    size_t bytes = 0;        // may be sent now (0: none yet)
    base::Duration wait{0};  // when bytes is 0: how long until some are
  };
  // Takes up to want bytes of the budget.
  Grant Take(size_t want);

 private:
  void refill(int64_t now);

  base::Clock& clock_;
  mutable std::mutex mu_;
  int64_t rate_ = 0;      // guarded by mu_
  double tokens_ = 0;     // guarded by mu_
  int64_t refilled_ = 0;  // unix nanoseconds of the last refill, guarded by mu_
};

}  // namespace brenvale::api
