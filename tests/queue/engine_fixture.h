// A real journal on disk, real photo files in a temporary folder, the scripted fake
// service and a manual clock: everything an engine test needs, with helpers that wait
// on journal changes instead of sleeping.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/signal.h"
#include "journal/store.h"
#include "queue/engine.h"
#include "queue/fake_remote.h"
#include "support/temp_dir.h"

namespace brenvale::queue::testing {

inline constexpr int64_t kPart = 8'388'608;
inline const std::string kAccount = "account-1";
inline const std::string kOrigin = "https://service.test";

// n bytes of deterministic, position-dependent content (differs for each seed).
std::string PhotoBytes(int64_t n, uint32_t seed = 1);

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  // Writes a photo and adds it as a job; returns the job's ID.
  std::string AddPhoto(const std::string& name, const std::string& bytes);
  // Changes a stored job (set up a state the engine would have left behind).
  void Edit(const std::string& id, const std::function<void(journal::Job&)>& change);

  void StartEngine();
  // Stops the engine within a generous limit and expects it to end cleanly.
  void StopEngine();

  journal::Job Job(const std::string& id);
  // Waits, on journal changes, until pred holds for the job; fails the test after a
  // generous limit so that a fault cannot hang the run.
  journal::Job WaitForJob(const std::string& id,
                          const std::function<bool(const journal::Job&)>& pred);
  journal::Job WaitForState(const std::string& id, const std::string& state);
  // Waits, on the engine's change notifications, until pred holds.
  void WaitUntilNotified(const std::function<bool()>& pred);
  // Waits until sig fires (fails the test after a generous limit).
  void Await(const base::Signal& sig);
  // Waits until both workers are idle.
  void WaitIdle() { clock_.WaitForSleepers(Workers); }
  // Moves time on for the journal and the engine alike.
  void Advance(base::Duration d) {
    journal_clock_.Advance(d);
    clock_.Advance(d);
  }

  brenvale::testing::TempDir dir_;
  // The engine's clock: only its workers sleep on it, so idle workers can be counted.
  base::ManualClock clock_;
  // The journal's clock, showing the same time; its own maintenance task sleeps on it.
  base::ManualClock journal_clock_;
  std::unique_ptr<journal::Store> store_;
  FakeRemote remote_;
  std::unique_ptr<Engine> engine_;
  std::atomic<int> changed_{0};
  base::SignalSource notified_;  // woken by every change notification
};

}  // namespace brenvale::queue::testing
