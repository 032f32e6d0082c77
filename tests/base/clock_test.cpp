/*
 * Checks that a sleep ends for the right reason: time moved on, a signal fired or the context was
 * cancelled. The manual-clock sleeps run in threads of their own, and the test waits for the
 * sleeper before it moves the clock, wakes or cancels. An empty error means that the time ran out
 * or the signal fired.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace brenvale::base {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleepEndsWhenTimeIsAdvanced) {
  ManualClock clock;
  int64_t start = clock.UnixMillis();
  std::promise<Error> result;
  std::thread sleeper([&] { result.set_value(clock.Sleep(Context::Background(), 2s)); });
  // An advance made before the thread sleeps would not count towards its 2 s, and the get() below
  // could then block for good.
  clock.WaitForSleepers(1);
  clock.Advance(1s);
  auto fut = result.get_future();
  EXPECT_EQ(fut.wait_for(0s), std::future_status::timeout);
  clock.Advance(1s);
  EXPECT_FALSE(fut.get());
  sleeper.join();
  EXPECT_EQ(clock.UnixMillis() - start, 2000);
  ASSERT_EQ(clock.Sleeps().size(), 1u);
  EXPECT_EQ(clock.Sleeps()[0], Duration(2s));
}

TEST(ManualClock, SleepEndsOnSignalOrCancel) {
  ManualClock clock;
  SignalSource source;
  auto signal = source.Current();
  std::promise<Error> woken;
  std::thread a([&] { woken.set_value(clock.Sleep(Context::Background(), 1h, signal.get())); });
  clock.WaitForSleepers(1);
  source.Wake();
  EXPECT_FALSE(woken.get_future().get());
  a.join();

  auto [ctx, cancel] = WithCancel(Context::Background());
  std::promise<Error> cancelled;
  std::thread b([&, c = ctx] { cancelled.set_value(clock.Sleep(c, 1h)); });
  clock.WaitForSleepers(1);
  cancel();
  EXPECT_TRUE(cancelled.get_future().get() == Canceled);
  b.join();
}

TEST(SystemClock, SleepRacesSignal) {
  SignalSource source;
  auto signal = source.Current();
  source.Wake();  // already fired: returns at once
  EXPECT_FALSE(SystemClock().Sleep(Context::Background(), 1h, signal.get()));
}

}  // namespace
}  // namespace brenvale::base
