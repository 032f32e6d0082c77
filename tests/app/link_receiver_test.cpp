/*
 * Checks the queue between whoever delivers links and the thread that takes them: receive either
 * queues a link or refuses it, and Next hands links out oldest first or waits for one.
 */
#include "app/link_receiver.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace brenvale::app {
namespace {

TEST(LinkReceiver, The65thWaitingLinkIsRefused) {
  LinkReceiver receiver;
  for (size_t i = 0; i < kLinkQueueCapacity; ++i) {
    EXPECT_TRUE(receiver.receive("link-" + std::to_string(i)));
  }
  EXPECT_FALSE(receiver.receive("one too many"));
  EXPECT_EQ(receiver.Next(base::Context::Background()), "link-0");  // order kept
  // Taking link-0 freed one place, so a full queue refuses only for as long as it is full.
  EXPECT_TRUE(receiver.receive("room again"));
}

TEST(LinkReceiver, RefusesEverythingOnceClosing) {
  LinkReceiver receiver;
  EXPECT_TRUE(receiver.receive("before"));
  receiver.stopAccepting();
  EXPECT_FALSE(receiver.receive("after"));
  EXPECT_TRUE(receiver.closing());
  // Closing stops intake only; a link accepted earlier is still delivered.
  EXPECT_EQ(receiver.Next(base::Context::Background()), "before");
}

TEST(LinkReceiver, NextWaitsForALinkOrTheContext) {
  LinkReceiver receiver;
  std::promise<std::optional<std::string>> got;
  std::thread pump([&] { got.set_value(receiver.Next(base::Context::Background())); });
  receiver.receive("late");
  EXPECT_EQ(got.get_future().get(), "late");
  pump.join();

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::promise<std::optional<std::string>> none;
  std::thread waiter([&, c = ctx] { none.set_value(receiver.Next(c)); });
  // The queue is empty here, so only the cancelled context can end Next, whether it was already
  // waiting or not.
  cancel();
  EXPECT_EQ(none.get_future().get(), std::nullopt);
  waiter.join();
}

}  // namespace
}  // namespace brenvale::app
