// Holding the engine (a metered connection, battery power): no job starts, a running
// upload ends the part it sends and signs no further one until released, and then
// everything goes on without a failure.
#include <gtest/gtest.h>

#include <atomic>

#include "queue/engine_fixture.h"

namespace brenvale::queue::testing {
namespace {

TEST_F(EngineTest, AHeldEngineStartsNoJobAndSendsNoFurtherPartUntilReleased) {
  // Every call is checked against the hold as it is made.
  std::atomic<int> whileHeld = 0;
  remote_.SetBefore([&](const base::Context&, const Call& call) -> base::Error {
    if (call.op == "put" && call.part == 1) engine_->Hold(true);  // held during part 1
    if (engine_->Held() && call.op != "put" && call.op != "upload") ++whileHeld;
    return {};
  });
  StartEngine();
  WaitIdle();
  engine_->Hold(true);
  const std::string first = AddPhoto("first.jpg", PhotoBytes(2 * kPart, 1));
  WaitIdle();  // woken by the new job, asleep again without starting it
  EXPECT_TRUE(remote_.Calls().empty());

  // Released, the first part goes; held during it, the upload ends that part and waits.
  engine_->Hold(false);
  WaitUntilNotified([&] { return engine_->WaitingUploads() == 1; });
  journal::Job job = Job(first);
  EXPECT_EQ(job.Parts.size(), 1u);
  EXPECT_EQ(job.State, journal::StateUploading);
  EXPECT_EQ(remote_.Puts(), std::vector<int64_t>{1});
  engine_->Hold(false);
  job = WaitForState(first, journal::StateComplete);
  EXPECT_EQ(whileHeld, 0) << "a job started or a part was signed while held";
  EXPECT_EQ(remote_.Puts(), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(job.Message, "Ready");
}

}  // namespace
}  // namespace brenvale::queue::testing
