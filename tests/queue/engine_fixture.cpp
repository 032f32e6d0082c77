/*
 * Implements the helpers that put jobs into a real journal, run the engine on them and wait for
 * results. Photos go to disk, are inspected and accepted into the store, and the engine then takes
 * them from there to the fake service. Waiting is driven by signals from the store or the engine,
 * with a time limit that turns a hang into a failure.
 */
#include "queue/engine_fixture.h"

#include <chrono>

#include "source/inspect.h"

namespace brenvale::queue::testing {

namespace {

// Upper limit for each wait; one that succeeds returns as soon as its signal arrives.
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

// Fills the string from a 32-bit xorshift generator, keeping the low byte of each state. Zero
// would be a fixed point and give only zero bytes, so 1 is added, which makes seed 0 start at 1.
// The multiplier is odd, so different seeds start from different states.
std::string PhotoBytes(int64_t n, uint32_t seed) {
  std::string bytes(static_cast<size_t>(n), '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

EngineTest::EngineTest() {
  journal::OpenOptions options;
  options.clock = &journal_clock_;
  auto store = journal::Open(base::Context::Background(), dir_ / "queue.sqlite", options);
  if (!store.ok()) {
    // ASSERT macros cannot be used in a constructor, so the failure is recorded by hand and store_
    // stays null; the destructor checks for that.
    ADD_FAILURE() << "journal: " << store.error().Message();
    return;
  }
  store_ = std::move(*store);
}

EngineTest::~EngineTest() {
  // The engine works on a reference to the store, so it has to be gone before the store is closed.
  engine_.reset();
  if (store_) store_->Close();
}

std::string EngineTest::AddPhoto(const std::string& name, const std::string& bytes) {
  std::string path = dir_.WriteFile(name, bytes);
  auto found = source::inspect(path);
  EXPECT_TRUE(found.ok());
  if (!found.ok()) return "";
  journal::Candidate candidate{path, name, found->Info.Size, found->Info.ModTime, found->File};
  journal::Destination destination{"gallery-1", "", "Gallery"};
  auto added = store_->AcceptUploads(base::Context::Background(), {candidate}, destination,
                                     kAccount, kOrigin);
  EXPECT_TRUE(added.ok() && *added == 1);
  auto jobs = store_->Uploads(base::Context::Background(), kAccount, kOrigin);
  EXPECT_TRUE(jobs.ok() && !jobs->empty());
  // Takes the last job listed as the one just added.
  return jobs.ok() && !jobs->empty() ? jobs->back().ID : "";
}

void EngineTest::Edit(const std::string& id, const std::function<void(journal::Job&)>& change) {
  // Reading and saving are separate steps, so a change the engine saved in between would be
  // overwritten.
  journal::Job job = Job(id);
  change(job);
  ASSERT_FALSE(store_->SaveUpload(base::Context::Background(), job));
}

void EngineTest::StartEngine() {
  engine_ = Engine::Start(
      base::Context::Background(), *store_, remote_, kAccount, kOrigin, FakeRemote::kToken,
      [this] {
        // Counted before the wake-up, so a waiter that wakes already sees the new value.
        ++changed_;
        notified_.Wake();
      },
      clock_);
}

void EngineTest::StopEngine() {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kPatience);
  EXPECT_FALSE(engine_->Stop(ctx));
  cancel();
}

journal::Job EngineTest::Job(const std::string& id) {
  auto job = store_->Upload(base::Context::Background(), id, kAccount, kOrigin);
  EXPECT_TRUE(job.ok()) << job.error().Message();
  return job.ok() ? *job : journal::Job{};
}

journal::Job EngineTest::WaitForJob(const std::string& id,
                                    const std::function<bool(const journal::Job&)>& pred) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kPatience);
  for (;;) {
    // Fetched before the job is read: a change that lands between the read and the wait then still
    // ends the wait. In the opposite order it could be missed.
    auto changes = store_->Changes();
    journal::Job job = Job(id);
    if (pred(job)) {
      cancel();
      return job;
    }
    // Wait yields an error once the limit has passed; the job as last read is returned so that the
    // caller can go on.
    if (changes->Wait(ctx)) {
      ADD_FAILURE() << "job " << id << " stayed \"" << job.State << "\" (" << job.Message << ")";
      cancel();
      return job;
    }
  }
}

void EngineTest::WaitUntilNotified(const std::function<bool()>& pred) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kPatience);
  for (;;) {
    // Taken before pred is evaluated, for the same reason as in WaitForJob.
    auto sig = notified_.Current();
    if (pred()) break;
    if (sig->Wait(ctx)) {
      ADD_FAILURE() << "the engine never reported the awaited change";
      break;
    }
  }
  cancel();
}

void EngineTest::Await(const base::Signal& sig) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kPatience);
  EXPECT_FALSE(sig.Wait(ctx)) << "the awaited event did not happen";
  cancel();
}

journal::Job EngineTest::WaitForState(const std::string& id, const std::string& state) {
  return WaitForJob(id, [&](const journal::Job& job) { return job.State == state; });
}

}  // namespace brenvale::queue::testing
