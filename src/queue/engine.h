// The upload engine of one connected account: two workers that take the next due job
// from the journal, run one upload step on it against the service, record the outcome
// and schedule the job's next attempt. It also carries out the user's pause, resume,
// cancel and retry, and stops for good when progress can no longer be saved.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/remote.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/signal.h"
#include "base/task_group.h"
#include "journal/job.h"
#include "journal/store.h"

namespace brenvale::queue {

// Number of workers, and so of attempts running at once.
inline constexpr int Workers = 2;

class Engine {
 public:
  // Called with no arguments after every save, command and retry, and once more when a
  // journal failure has stopped both workers (Err is set by then), on the engine's or
  // the caller's thread; the receiver must hand its work to its own thread.
  using Changed = std::function<void()>;

  // Starts an engine for the jobs of account at origin. The store, the remote and the
  // clock must outlive the engine. Never fails; problems surface through Err.
  static std::unique_ptr<Engine> Start(const base::Context& parent, journal::Store& store,
                                       api::Remote& remote, std::string account, std::string origin,
                                       std::string token, Changed changed = {},
                                       base::Clock& clock = base::SystemClock());

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Stops the engine and waits for its workers.
  ~Engine();

  // Interrupts every attempt and waits until both workers have ended, or until ctx
  // ends first (then ctx's error; the workers still end on their own).
  base::Error Stop(const base::Context& ctx);

  // The journal failure that stopped the engine; empty while it is healthy. Never waits
  // for the journal or for a command in progress.
  base::Error Err() const;

  // Sets a job's control ("" resumes, "pause", "cancel") and interrupts its running
  // attempt. Fails with the engine's cancellation error once it has stopped, and with
  // ErrNoRows for a job that is not of the engine's account.
  base::Error Command(const std::string& id, const std::string& control);

  // Removes a job whose record cannot be read (journal::Store::RemoveDamagedUpload)
  // and ends the service upload it still names, as far as the service answers: the
  // record is gone either way.
  base::Error RemoveDamaged(const std::string& id);

  // Puts a stopped job back in line as "queued". A running, finished or rejected job
  // is left alone.
  base::Error Retry(const std::string& id);

  // Pauses every unfinished job of the account without a control of its own, in one
  // journal transaction, and interrupts their running attempts; jobs added from then on
  // start paused. Returns how many were paused now.
  base::Result<int64_t> PauseAll();
  // Resumes what PauseAll paused and is still paused, and lets new jobs start again.
  // Returns how many.
  base::Result<int64_t> ResumeAll();
  // Makes the account's "retrying" jobs due now and wakes the workers, for when the
  // network came back; their failure counts, and so their next back-off, stay.
  base::Result<int64_t> RetryWaitingNow();

  // While held, no job starts and a running upload finishes the part it sends, then
  // waits before its next one; nothing is failed or recorded for the wait. Releasing
  // lets them go on at once.
  void Hold(bool held);
  bool Held() const { return held_; }
  // Uploads that ended a part and wait for the release; each change is notified.
  int WaitingUploads() const { return waiting_; }

 private:
  Engine(const base::Context& parent, journal::Store& store, api::Remote& remote,
         std::string account, std::string origin, std::string token, Changed changed,
         base::Clock& clock);

  // A job picked for an attempt, with the context that a command or Stop cancels.
  struct Attempt {
    journal::Job Job;
    base::Context Ctx;
    std::function<void()> Cancel;
  };
  struct Pick {
    std::unique_ptr<Attempt> Next;  // null: nothing due
    base::Duration Wait{0};         // > 0: the earliest job is due after this
  };

  void supervise();
  void work();
  Pick pick();
  void run(Attempt& attempt);
  void finish(const Attempt& attempt, bool failed);
  // Records err as the reason the engine stopped, unless the engine is already
  // stopping, and stops it. Caller holds mu_.
  void failLocked(const base::Error& err);
  void notify() const;

  // Saves through the journal; a failure stops the engine. Always calls changed.
  base::Error save(const journal::Job& job);

  // One attempt on job; see step.cpp.
  base::Error step(const base::Context& ctx, journal::Job& job);
  base::Error renew(const base::Context& ctx, journal::Job& job, bool& proceed);
  base::Error cancel(const base::Context& ctx, journal::Job& job);
  base::Error upload(const base::Context& ctx, journal::Job& job);
  // Takes a service answer into the job and saves it.
  base::Error apply(journal::Job& job, const api::UploadView& view);
  // Waits while the engine is held; the context's error when it ends first.
  base::Error waitWhileHeld(const base::Context& ctx);

  journal::Store& store_;
  api::Remote& remote_;
  const std::string account_;
  const std::string origin_;
  const std::string token_;
  const Changed changed_;
  base::Clock& clock_;

  base::Context ctx_ = base::Context::Background();
  std::function<void()> cancel_;
  base::Signal done_;

  mutable std::mutex mu_;
  std::map<std::string, std::function<void()>> active_;  // guarded by mu_
  std::map<std::string, int> failures_;                  // guarded by mu_

  // mu_ is held across journal statements, which may wait seconds for a busy database;
  // the UI thread reads the stop error, so it has a lock of its own, taken after mu_.
  mutable std::mutex fatalMu_;
  base::Error fatal_;  // guarded by fatalMu_; set once

  std::atomic<bool> held_ = false;
  std::atomic<int> waiting_ = 0;
  base::SignalSource holdChanges_;  // woken by every Hold

  base::TaskGroup supervisor_;  // last: joined before the members above go away
};

}  // namespace brenvale::queue
