/*
 * Exercises the updater's free functions first without a backend, then with a fake one.
 * StartUpdater reports the current state before it returns, commands turn the backend's integer
 * answers into errors, and a prepared update hands the caller a function that resumes it. Backend
 * and callbacks outlive a single test, so the fixture clears both after each.
 */
#include "platform/updater.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace brenvale::platform {
namespace {

class UpdaterTest : public ::testing::Test {
 protected:
  // The callbacks refer to locals of a test body that has already returned, so they must be
  // replaced before another report can reach them.
  void TearDown() override {
    StartUpdater(nullptr, nullptr);
    SetUpdaterBackend(nullptr);
  }
};

TEST_F(UpdaterTest, WithoutAnUpdateFrameworkNothingIsAvailable) {
  std::vector<UpdateState> states;
  StartUpdater([&](UpdateState s) { states.push_back(s); }, nullptr);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0], (UpdateState{false, false, false}));

  base::Error check = CheckForUpdates();
  EXPECT_TRUE(Is(check, ErrUpdatesUnavailable));
  EXPECT_EQ(check.Message(), "updates are unavailable in this build");
  base::Error automatic = SetAutomaticUpdateChecks(true);
  EXPECT_TRUE(Is(automatic, ErrUpdatesUnavailable));
  // Refused commands report no state, so the count stays at the one report from StartUpdater.
  EXPECT_EQ(states.size(), 1u);
}

// A stand-in for an update framework's glue.
class FakeBackend : public UpdaterBackend {
 public:
  int ready = 1;
  int automatic = 0;
  int checks = 0;
  int resumes = 0;
  void Start() override { ReportUpdaterState(ready, automatic); }
  // Answers 1 for a check that starts and 0 for one refused as busy; only the former is counted.
  int Check() override {
    if (ready == 1) ++checks;
    return ready;
  }
  int SetAutomatic(bool enabled) override {
    automatic = enabled ? 1 : 0;
    ReportUpdaterState(ready, automatic);
    return 1;
  }
  void Resume() override { ++resumes; }
};

TEST_F(UpdaterTest, ReportsTheBackendsStateAndMapsItsAnswers) {
  auto fake = std::make_shared<FakeBackend>();
  SetUpdaterBackend(fake);
  std::vector<UpdateState> states;
  StartUpdater([&](UpdateState s) { states.push_back(s); }, nullptr);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states.back(), (UpdateState{true, true, false}));

  EXPECT_EQ(CheckForUpdates(), base::Error());
  EXPECT_EQ(fake->checks, 1);
  // Set without a report, so it shows only in the next one, sent by SetAutomatic: ready 0 and
  // automatic 1 arrive as {true, false, true}.
  fake->ready = 0;
  base::Error busy = CheckForUpdates();
  EXPECT_TRUE(Is(busy, ErrUpdateInProgress));
  EXPECT_EQ(busy.Message(), "an update check is already in progress");
  EXPECT_EQ(fake->checks, 1);

  EXPECT_EQ(SetAutomaticUpdateChecks(true), base::Error());
  EXPECT_EQ(states.back(), (UpdateState{true, false, true}));
}

TEST_F(UpdaterTest, CallbacksRunOutsideTheLockAndCanBeReplaced) {
  auto fake = std::make_shared<FakeBackend>();
  SetUpdaterBackend(fake);
  // Calling back into the updater from a callback must not deadlock.
  int firstCalls = 0;
  StartUpdater(
      [&](UpdateState) {
        ++firstCalls;
        (void)CheckForUpdates();
      },
      nullptr);
  EXPECT_EQ(firstCalls, 1);

  int secondCalls = 0;
  std::function<void()> resume;
  StartUpdater([&](UpdateState) { ++secondCalls; },
               [&](std::function<void()> r) { resume = std::move(r); });
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 1);

  // This only hands over the function; the backend resumes once that is called.
  ReportUpdatePrepared();
  ASSERT_TRUE(resume);
  EXPECT_EQ(fake->resumes, 0);
  resume();
  EXPECT_EQ(fake->resumes, 1);
}

}  // namespace
}  // namespace brenvale::platform
