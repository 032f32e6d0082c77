/*
 * Checks cancellation contexts, task groups and wake-up signals, mostly by ending a context
 * through one handle and reading the reason through another. Err() is false while a context lives
 * and afterwards holds the first reason, Canceled or DeadlineExceeded. Blocked threads wait for an
 * hour or without limit while the test gives their future five seconds, so a lost wake-up cannot
 * pass as a slow one.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/signal.h"
#include "base/task_group.h"
#include "base/thread_start.h"

namespace brenvale::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline().has_value());
}

TEST(Context, CancelReachesChildrenNotParents) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithCancel(child);

  cancel_child();
  EXPECT_FALSE(parent.Err());
  EXPECT_TRUE(child.Err() == Canceled);  // the same value, unchanged
  EXPECT_TRUE(grandchild.Err() == Canceled);

  cancel_parent();
  EXPECT_TRUE(parent.Err() == Canceled);
  cancel_grandchild();  // harmless after the fact
}

TEST(Context, DeadlineExceededIsDistinct) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  // The deadline cuts the sleep short after about 20 ms, and Sleep returns the reason.
  Error err = ctx.Sleep(10s);
  EXPECT_TRUE(err == DeadlineExceeded);
  EXPECT_TRUE(ctx.Err() == DeadlineExceeded);
  cancel();
  EXPECT_TRUE(ctx.Err() == DeadlineExceeded);  // the first reason stays
}

TEST(Context, ChildInheritsEarlierDeadline) {
  auto [parent, cancel_parent] = WithTimeout(Context::Background(), 1h);
  auto [child, cancel_child] = WithTimeout(parent, 2h);
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  // A negative timeout puts the deadline in the past, so the context has ended by the time it is
  // returned.
  auto [expired, cancel_expired] = WithTimeout(parent, -1s);
  EXPECT_TRUE(expired.Err() == DeadlineExceeded);
  cancel_parent();
  EXPECT_TRUE(child.Err() == Canceled);
}

TEST(Context, SleepEndsPromptlyOnCancel) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::promise<Error> result;
  std::thread sleeper([&, c = ctx] { result.set_value(c.Sleep(1h)); });
  // The sleeper may not have reached Sleep yet; Canceled must come back in either order.
  cancel();
  auto fut = result.get_future();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(fut.get() == Canceled);
  sleeper.join();
}

TEST(Context, OnDoneRunsOnceAndImmediatelyWhenAlreadyDone) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> calls{0};
  auto reg = ctx.OnDone([&] { ++calls; });
  cancel();
  cancel();
  EXPECT_EQ(calls.load(), 1);
  // The context has ended, so the callback runs inside OnDone; the count is read next without
  // waiting.
  auto late = ctx.OnDone([&] { ++calls; });
  EXPECT_EQ(calls.load(), 2);
}

TEST(Context, UnregisteredCallbackNeverRuns) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> calls{0};
  {
    // Destroying reg at the end of this block takes the callback back before the cancel.
    auto reg = ctx.OnDone([&] { ++calls; });
  }
  cancel();
  EXPECT_EQ(calls.load(), 0);
}

TEST(Context, ConcurrentCancelAndRegisterIsSafe) {
  for (int round = 0; round < 200; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<int> calls{0};
    TaskGroup group;
    // Registration races with the cancel below: the callback runs from the cancel or from OnDone
    // itself, once either way. reg lives until Sleep returns.
    ASSERT_FALSE(group.Go([&, c = ctx] {
      auto reg = c.OnDone([&] { ++calls; });
      c.Sleep(1h);
    }));
    ASSERT_FALSE(group.Go(cancel));
    group.Wait();
    EXPECT_EQ(calls.load(), 1);
  }
}

TEST(TaskGroup, WithoutThreadsGoSaysSoAndGoOrRunHereRunsOnTheCaller) {
  TaskGroup group;
  FailThreadStartsForTesting noThreads;
  bool ran = false;
  EXPECT_TRUE(Is(group.Go([&] { ran = true; }), ErrNoThread));
  EXPECT_FALSE(ran);
  std::thread::id where;
  group.GoOrRunHere([&] { where = std::this_thread::get_id(); });
  EXPECT_EQ(where, std::this_thread::get_id());
  group.Wait();
}

TEST(Signal, WaiterThatFetchedBeforeWakeIsReleased) {
  SignalSource source;
  // Wake fires the signal fetched here, so the waiter is released even if it calls Wait later.
  // Current then hands out a new one that has not fired.
  auto before = source.Current();
  std::promise<Error> result;
  std::thread waiter([&] { result.set_value(before->Wait(Context::Background())); });
  source.Wake();
  auto fut = result.get_future();
  ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(fut.get());
  waiter.join();

  auto after = source.Current();
  EXPECT_FALSE(after->Fired());
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(after->Wait(ctx) == Canceled);
}

}  // namespace
}  // namespace brenvale::base
