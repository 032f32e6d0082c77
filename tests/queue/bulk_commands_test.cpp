// The engine's commands over all of an account's jobs: pause all and resume all
// interrupt and restart running attempts, and "retry waiting jobs now" ends a back-off
// wait at once without forgetting the back-off.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "api/errors.h"
#include "base/signal.h"
#include "queue/engine_fixture.h"

namespace brenvale::queue::testing {
namespace {

TEST_F(EngineTest, RetryWaitingNowStartsAJobThatWaits32SecondsAndKeepsItsBackoff) {
  const std::string id = AddPhoto("photo.jpg", PhotoBytes(100));
  std::mutex mu;
  int creates = 0;
  remote_.SetBefore([&](const base::Context&, const Call& call) -> base::Error {
    std::lock_guard lock(mu);
    if (call.op == "create" && ++creates <= 6) return api::errNetwork;
    return {};
  });
  StartEngine();
  // Five failures take the back-off to its longest wait, 32 seconds.
  for (int64_t wait : {2000, 4000, 8000, 16000}) {
    remote_.WaitForCalls(1);
    WaitIdle();
    remote_.ClearCalls();
    Advance(std::chrono::milliseconds(wait));
  }
  remote_.WaitForCalls(1);
  WaitIdle();
  remote_.ClearCalls();
  EXPECT_EQ(clock_.Sleeps().back(), std::chrono::seconds(32));
  EXPECT_EQ(Job(id).State, "retrying");

  // The network is back: the next attempt starts with the clock standing still.
  auto due = engine_->RetryWaitingNow();
  ASSERT_TRUE(due.ok());
  EXPECT_EQ(*due, 1);
  remote_.WaitForCalls(1);
  WaitIdle();
  // That attempt failed as well; its wait follows the sixth failure, not a fresh first.
  EXPECT_EQ(clock_.Sleeps().back(), std::chrono::seconds(32));

  // Nothing waits past now any more once the job is due: a second call changes nothing.
  remote_.ClearCalls();
  Advance(std::chrono::seconds(32));
  journal::Job done = WaitForState(id, "complete");
  EXPECT_FALSE(done.PhotoID.empty());
  due = engine_->RetryWaitingNow();
  ASSERT_TRUE(due.ok());
  EXPECT_EQ(*due, 0);
}

TEST_F(EngineTest, PauseAllInterruptsRunningAttemptsAndResumeAllFinishesThem) {
  const std::string a = AddPhoto("a.jpg", PhotoBytes(kPart + 10, 1));
  const std::string b = AddPhoto("b.jpg", PhotoBytes(kPart + 10, 2));
  const std::string mine = AddPhoto("mine.jpg", PhotoBytes(100, 3));
  ASSERT_FALSE(store_->UploadControl(base::Context::Background(), mine, "pause"));

  // Both workers hold their part uploads until the pause has been given.
  base::SignalSource release;
  std::atomic<int> held{0};
  remote_.SetBefore([&](const base::Context& ctx, const Call& call) -> base::Error {
    if (call.op != "put") return {};
    auto gate = release.Current();
    ++held;
    notified_.Wake();
    if (gate->Wait(ctx)) return ctx.Err();
    return {};
  });
  StartEngine();
  WaitUntilNotified([&] { return held.load() >= 2; });

  auto paused = engine_->PauseAll();
  ASSERT_TRUE(paused.ok());
  EXPECT_EQ(*paused, 2);
  // Both attempts end at once, each job as last saved and paused.
  WaitIdle();
  for (const auto& id : {a, b, mine}) EXPECT_EQ(Job(id).Control, "pause") << id;

  remote_.SetBefore({});
  auto resumed = engine_->ResumeAll();
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(*resumed, 2);
  WaitForState(a, "complete");
  WaitForState(b, "complete");
  EXPECT_EQ(Job(mine).State, "queued");
  EXPECT_EQ(Job(mine).Control, "pause");
}

}  // namespace
}  // namespace brenvale::queue::testing
