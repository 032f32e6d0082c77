// The account's commands to its engine: the window's and the command service's Pause
// all, Resume all, a job's controls, and the bridge's cancel and retry, all refused
// alike while no engine serves the connected account.
#include "account/account.h"
#include "base/thread_start.h"

namespace brenvale::account {

// Hands the engine out as a shared pointer copied under mu_, so that a verb runs on it after the
// lock is released and the engine lives until the verb returns.
VerbResult<std::shared_ptr<queue::Engine>> Account::engineFor(int64_t engine) const {
  using Result = VerbResult<std::shared_ptr<queue::Engine>>;
  std::lock_guard lock(mu_);
  if (!now_.SignedIn() || !engine_) return Result::Like(NotConnectedRefusal());
  // A caller that names an engine is refused once another number is current, so its command cannot
  // reach the engine that took over. kAnyEngine skips the check.
  if (engine != kAnyEngine && engine != now_.engine) return Result::Like(ChangedRefusal());
  return Result::Done(engine_);
}

namespace {

// A refusal from engineFor passes through without running the call. The by-value parameter keeps
// the engine alive while the call runs.
template <typename Call>
VerbResult<int64_t> counted(VerbResult<std::shared_ptr<queue::Engine>> engine, Call call) {
  if (!engine.ok()) return VerbResult<int64_t>::Like(engine);
  base::Result<int64_t> changed = call(*engine.value);
  if (!changed.ok()) return VerbResult<int64_t>::Failed(changed.error());
  return VerbResult<int64_t>::Done(*changed);
}

// A set error tests true, so an empty one means success.
Done done(base::Error err) { return err ? Done::Failed(std::move(err)) : Done::Done(); }

}  // namespace

VerbResult<int64_t> Account::PauseAll(int64_t engine) {
  return counted(engineFor(engine), [](queue::Engine& e) { return e.PauseAll(); });
}

VerbResult<int64_t> Account::ResumeAll(int64_t engine) {
  return counted(engineFor(engine), [](queue::Engine& e) { return e.ResumeAll(); });
}

VerbResult<int64_t> Account::RetryWaitingNow(int64_t engine) {
  return counted(engineFor(engine), [](queue::Engine& e) { return e.RetryWaitingNow(); });
}

Done Account::jobControl(const std::string& id, const char* control, int64_t engine) {
  auto running = engineFor(engine);
  if (!running.ok()) return Done::Like(running);
  return done(running.value->Command(id, control));
}

Done Account::PauseJob(const std::string& id, int64_t engine) {
  return jobControl(id, journal::ControlPause, engine);
}

Done Account::ResumeJob(const std::string& id, int64_t engine) {
  // Resuming has no control of its own: it puts ControlNone in place of the pause.
  return jobControl(id, journal::ControlNone, engine);
}

Done Account::CancelJob(const std::string& id, int64_t engine) {
  return jobControl(id, journal::ControlCancel, engine);
}

Done Account::RetryJob(const std::string& id, int64_t engine) {
  auto running = engineFor(engine);
  if (!running.ok()) return Done::Like(running);
  return done(running.value->Retry(id));
}

Done Account::RemoveDamagedJob(const std::string& id, int64_t engine) {
  auto running = engineFor(engine);
  if (!running.ok()) return Done::Like(running);
  return done(running.value->RemoveDamaged(id));
}

// Unlike engineFor, this makes no exception for kAnyEngine and does not ask whether the account is
// signed in.
Account::EngineHealth Account::Health(int64_t engine) const {
  std::shared_ptr<queue::Engine> running;
  {
    std::lock_guard lock(mu_);
    if (!engine_ || engine != now_.engine) return EngineHealth::kNone;
    running = engine_;
  }
  // Asked outside mu_, on the copy taken above, so the account's lock is not held during the
  // engine's call.
  base::Error err = running->Err();
  if (!err) return EngineHealth::kRunning;
  return base::Is(err, base::ErrNoThread) ? EngineHealth::kNoThread : EngineHealth::kStopped;
}

}  // namespace brenvale::account
