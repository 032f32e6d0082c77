/*
 * Waits that end on the first of three events: elapsed time, an ended context or a fired signal.
 * Both clocks register one notify callback with the signal and the context, block on a condition
 * variable, then drop the registrations before the locals that notify captures go away. The system
 * clock waits in real time, whereas the manual one compares its own counter, which Advance and Set
 * move under the mutex.
 */
#include "base/clock.h"

namespace brenvale::base {

namespace {

class RealClock : public Clock {
 public:
  Time Now() const override { return Time::Now(); }

  Error Sleep(const Context& ctx, Duration d, const Signal* wake) override {
    std::mutex mu;
    std::condition_variable cv;
    bool woken = false;
    auto notify = [&] {
      std::lock_guard lock(mu);
      woken = true;
      cv.notify_all();
    };
    Registration on_fire;
    if (wake) on_fire = wake->OnFire(notify);
    // Registered before mu is taken, because a context that has already ended runs notify at once
    // on this thread, and notify locks mu itself.
    auto on_done = ctx.OnDone(notify);
    {
      std::unique_lock lock(mu);
      cv.wait_for(lock, d, [&] { return woken; });
    }
    on_fire.Reset();
    on_done.Reset();
    return ctx.Err();
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

ManualClock::ManualClock(Time start) : now_ns_(start.UnixNanos()), offset_(start.Offset()) {}

Time ManualClock::Now() const {
  std::lock_guard lock(mu_);
  return Time::FromUnixNanos(now_ns_, offset_);
}

Error ManualClock::Sleep(const Context& ctx, Duration d, const Signal* wake) {
  bool woken = false;
  auto notify = [&] {
    std::lock_guard lock(mu_);
    woken = true;
    changed_.notify_all();
  };
  Registration on_fire;
  if (wake) on_fire = wake->OnFire(notify);
  auto on_done = ctx.OnDone(notify);
  {
    std::unique_lock lock(mu_);
    // Fixed once per sleep: 2 s requested at 10 s ends at 12 s, so one Advance of 1 s leaves it
    // blocked and a second releases it.
    int64_t until = now_ns_ + d.count();
    sleeps_.push_back(d);
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return woken || now_ns_ >= until; });
    --sleepers_;
    changed_.notify_all();
  }
  on_fire.Reset();
  on_done.Reset();
  return ctx.Err();
}

void ManualClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  now_ns_ += d.count();
  changed_.notify_all();
}

void ManualClock::Set(Time t) {
  std::lock_guard lock(mu_);
  now_ns_ = t.UnixNanos();
  offset_ = t.Offset();
  changed_.notify_all();
}

void ManualClock::WaitForSleepers(size_t n) const {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return sleepers_ >= n; });
}

size_t ManualClock::Sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_;
}

std::vector<Duration> ManualClock::Sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

}  // namespace brenvale::base
