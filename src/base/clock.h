// Clock: wall time and waiting, replaceable in tests so that back-off, expiry and
// retention are driven by the test instead of by real time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/context.h"
#include "base/signal.h"
#include "base/time.h"

namespace brenvale::base {

class Clock {
 public:
  virtual ~Clock() = default;

  virtual Time Now() const = 0;
  int64_t UnixMillis() const { return Now().UnixMillis(); }

  // Waits for d, until the context ends, or (when given) until wake fires. Returns the
  // context's error when it ended, else empty.
  virtual Error Sleep(const Context& ctx, Duration d, const Signal* wake = nullptr) = 0;
};

// The real clock.
Clock& SystemClock();

// A clock that only moves when told to. Sleep blocks until Advance moves the time
// past the sleeper's wake-up time (or its context ends or its signal fires); each
// requested duration is recorded so tests can assert back-off sequences.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Time start = Time::FromUnixMillis(1'800'000'000'000));

  Time Now() const override;
  Error Sleep(const Context& ctx, Duration d, const Signal* wake = nullptr) override;

  void Advance(Duration d);
  void Set(Time t);

  // Blocks until at least n sleeps are waiting (no real-time sleeping in tests).
  void WaitForSleepers(size_t n) const;
  size_t Sleepers() const;
  std::vector<Duration> Sleeps() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  int64_t now_ns_;
  int32_t offset_;
  size_t sleepers_ = 0;
  std::vector<Duration> sleeps_;
};

}  // namespace brenvale::base
