#include "queue/engine.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <utility>

#include "base/random.h"
#include "queue/classify.h"
#include "queue/messages.h"

namespace brenvale::queue {

namespace {

// An idle worker looks again after this long even when nothing woke it; every change
// that matters wakes it much sooner.
constexpr base::Duration kIdleRecheck = std::chrono::hours(1);

base::Time after(const base::Time& t, base::Duration d) {
  return base::Time::FromUnixNanos(t.UnixNanos() + d.count(), t.Offset());
}

}  // namespace

std::unique_ptr<Engine> Engine::Start(const base::Context& parent, journal::Store& store,
                                      api::Remote& remote, std::string account, std::string origin,
                                      std::string token, Changed changed, base::Clock& clock) {
  std::unique_ptr<Engine> engine(new Engine(parent, store, remote, std::move(account),
                                            std::move(origin), std::move(token), std::move(changed),
                                            clock));
  Engine* self = engine.get();
  if (base::Error err = engine->supervisor_.Go([self] { self->supervise(); })) {
    {
      std::lock_guard lock(engine->mu_);
      engine->failLocked(err);
    }
    engine->notify();
    engine->done_.Fire();
  }
  return engine;
}

Engine::Engine(const base::Context& parent, journal::Store& store, api::Remote& remote,
               std::string account, std::string origin, std::string token, Changed changed,
               base::Clock& clock)
    : store_(store),
      remote_(remote),
      account_(std::move(account)),
      origin_(std::move(origin)),
      token_(std::move(token)),
      changed_(std::move(changed)),
      clock_(clock) {
  std::tie(ctx_, cancel_) = base::WithCancel(parent);
}

Engine::~Engine() {
  cancel_();
  supervisor_.Wait();
}

base::Error Engine::Stop(const base::Context& ctx) {
  cancel_();
  return done_.Wait(ctx);
}

base::Error Engine::Err() const {
  std::lock_guard lock(fatalMu_);
  return fatal_;
}

void Engine::supervise() {
  {
    base::TaskGroup workers;
    int started = 0;
    base::Error err;
    for (int i = 0; i < Workers; ++i) {
      if (base::Error e = workers.Go([this] { work(); })) {
        err = e;
      } else {
        ++started;
      }
    }
    // One worker still uploads everything, if one at a time.
    if (started == 0) {
      std::lock_guard lock(mu_);
      failLocked(err);
    }
    workers.Wait();
  }
  // A journal failure can stop the workers outside any save (picking or scheduling a
  // job); the listener hears of the stop once nothing more will change.
  if (Err()) notify();
  done_.Fire();
}

void Engine::Hold(bool held) {
  held_ = held;
  holdChanges_.Wake();
}

base::Error Engine::waitWhileHeld(const base::Context& ctx) {
  bool counted = false;
  base::Error err;
  for (;;) {
    auto changed = holdChanges_.Current();
    if (!held_) break;
    if (!counted) {
      counted = true;
      ++waiting_;
      notify();
    }
    if ((err = changed->Wait(ctx))) break;
  }
  if (counted) {
    --waiting_;
    notify();
  }
  return err;
}

void Engine::work() {
  while (!ctx_.Done()) {
    if (held_) {
      auto released = holdChanges_.Current();
      if (held_) clock_.Sleep(ctx_, kIdleRecheck, released.get());
      continue;
    }
    // Fetched before looking for work, so that a change made from here on wakes us.
    auto changes = store_.Changes();
    Pick next = pick();
    if (next.Next) {
      run(*next.Next);
      continue;
    }
    if (ctx_.Done()) break;
    base::Duration wait = next.Wait > base::Duration::zero() ? next.Wait : kIdleRecheck;
    clock_.Sleep(ctx_, wait, changes.get());
  }
}

Engine::Pick Engine::pick() {
  std::lock_guard lock(mu_);
  std::vector<std::string> held;
  held.reserve(active_.size());
  for (const auto& [id, cancel] : active_) held.push_back(id);

  auto next = store_.NextUpload(ctx_, account_, origin_, held);
  if (!next.ok()) {
    failLocked(next.error());
    return {};
  }
  if (!next->Found) return {nullptr, next->Wait};

  auto [ctx, cancel] = base::WithCancel(ctx_);
  auto attempt = std::make_unique<Attempt>(Attempt{std::move(next->Job), ctx, cancel});
  active_[attempt->Job.ID] = cancel;
  return {std::move(attempt), base::Duration::zero()};
}

void Engine::run(Attempt& attempt) {
  base::Error err = step(attempt.Ctx, attempt.Job);
  // An interrupted attempt (command or stop) records nothing: its job is as last saved.
  if (err && !attempt.Ctx.Done()) {
    Outcome outcome = Classify(err);
    fmt::print(stderr, "upload {}: {} ({})\n", attempt.Job.ID, err.Message(), outcome.State);
    attempt.Job.State = outcome.State;
    attempt.Job.Message = outcome.Message;
    save(attempt.Job);  // a failure here stops the engine
  }
  finish(attempt, static_cast<bool>(err));
}

void Engine::finish(const Attempt& attempt, bool failed) {
  std::lock_guard lock(mu_);
  attempt.Cancel();
  const std::string& id = attempt.Job.ID;
  active_.erase(id);

  base::Duration delay = AfterSuccess;
  if (failed) {
    delay = Backoff(++failures_[id]);
  } else {
    failures_.erase(id);
  }
  if (base::Error err = store_.ScheduleUpload(ctx_, id, after(clock_.Now(), delay))) {
    failLocked(err);
  }
}

void Engine::failLocked(const base::Error& err) {
  // Once the engine is stopping, journal calls fail with its cancellation: not a fault.
  if (ctx_.Done()) return;
  {
    std::lock_guard fatal(fatalMu_);
    if (!fatal_) {
      fatal_ = err;
      fmt::print(stderr, "upload engine stopped: {}\n", err.Message());
    }
  }
  cancel_();
}

void Engine::notify() const {
  if (changed_) changed_();
}

base::Error Engine::save(const journal::Job& job) {
  base::Error err = store_.SaveUpload(ctx_, job);
  if (err) {
    std::lock_guard lock(mu_);
    failLocked(err);
  }
  notify();
  return err;
}

base::Error Engine::Command(const std::string& id, const std::string& control) {
  {
    std::lock_guard lock(mu_);
    // Only this engine's account: a job id from a list or a session of another
    // account changes nothing.
    if (base::Error err = store_.UploadControl(ctx_, id, account_, origin_, control)) return err;
    // The step notices at its next service call or file read; the worker then
    // records nothing for the attempt.
    if (auto it = active_.find(id); it != active_.end()) it->second();
    failures_.erase(id);
  }
  notify();
  return {};
}

base::Error Engine::RemoveDamaged(const std::string& id) {
  auto upload = store_.RemoveDamagedUpload(ctx_, id, account_, origin_);
  if (!upload.ok()) return upload.error();
  notify();
  if (!upload->empty()) (void)remote_.CancelUpload(ctx_, token_, *upload);
  return {};
}

base::Error Engine::Retry(const std::string& id) {
  {
    std::lock_guard lock(mu_);
    if (active_.count(id)) return {};

    auto job = store_.Upload(ctx_, id, account_, origin_);
    if (!job.ok()) return job.error();
    if (job->State == journal::StateComplete || job->State == journal::StateCancelled ||
        job->InvalidPhoto) {
      return {};
    }
    // A job that may already have an upload on the service asks the service for a
    // fresh start; one that never got that far simply starts over.
    if (job->RetryRequestID.empty() && (!job->UploadID.empty() || !job->SHA256.empty())) {
      auto request = base::RandomHex(16);
      if (!request.ok()) return request.error();
      job->RetryRequestID = *request;
    }
    job->State = journal::StateQueued;
    job->Message = MessageWaiting;
    if (base::Error err = store_.SaveUploadForRetry(ctx_, *job)) return err;
    failures_.erase(id);
  }
  notify();
  return {};
}

base::Result<int64_t> Engine::PauseAll() {
  int64_t paused = 0;
  {
    std::lock_guard lock(mu_);
    auto ids = store_.PauseAllUploads(ctx_, account_, origin_);
    if (!ids.ok()) return ids.error();
    for (const std::string& id : *ids) {
      if (auto it = active_.find(id); it != active_.end()) it->second();
      failures_.erase(id);
    }
    paused = static_cast<int64_t>(ids->size());
  }
  notify();
  return paused;
}

base::Result<int64_t> Engine::ResumeAll() {
  auto resumed = store_.ResumeAllUploads(ctx_, account_, origin_);
  if (!resumed.ok()) return resumed.error();
  notify();
  return *resumed;
}

base::Result<int64_t> Engine::RetryWaitingNow() {
  auto due = store_.RetryWaitingUploadsNow(ctx_, account_, origin_, clock_.Now());
  if (!due.ok()) return due.error();
  if (*due > 0) notify();
  return *due;
}

}  // namespace brenvale::queue
