// The uploader's account: the saved connection and its restore, pairing and its
// cancel, disconnect, hand-off links (the newest wins), the clean-up after the service
// ends a session, the chosen destination and the upload engine of the connected
// account. Without a window: the window, the Lightroom bridge, the command service and
// anything else that works for the account read it here, and command its engine and
// ask its service through its verbs (engine_verbs.cpp, lookups.cpp).
//
// Every method may be called from any thread. The state is read as one snapshot under
// one lock and changed only by this class; each change is announced by the change
// callback (the engine's shape: no arguments, on the thread that made the change, so
// a receiver hands its work to its own thread and reads the snapshot there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/add_photos.h"
#include "account/batch_meter.h"
#include "account/snapshot.h"
#include "account/verb_result.h"
#include "api/connection.h"
#include "base/context.h"
#include "base/task_group.h"
#include "journal/store.h"
#include "queue/engine.h"

namespace brenvale::account {

class Account {
 public:
  using Changed = std::function<void()>;
  // Starts the engine of a connected account (queue::Engine::Start without the
  // clock); tests give one whose uploads do not run, or keep the engines they start.
  using EngineStarter = std::function<std::shared_ptr<queue::Engine>(
      const base::Context&, journal::Store&, api::Remote&, const std::string& account,
      const std::string& origin, const std::string& token, queue::Engine::Changed)>;
  // Shows the pairing's approval page (its address) to the user; the pairing waits for
  // the answer.
  using Browser = std::function<base::Error(const base::Context&, const std::string& address)>;

  // Without a connection there is nothing to sign in to (the state stays
  // kUnconfigured); without a starter, engines are queue::Engine::Start's.
  Account(journal::Store& store, std::shared_ptr<api::Connection> connection,
          EngineStarter startEngine = {});
  // Shuts down (see Shutdown).
  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  Snapshot Now() const;

  // Adds a change callback; the returned id removes it.
  int64_t Watch(Changed changed);
  // Adds a callback called after every save, command and retry of the current engine
  // (the engine's own, passed through), on the engine's thread.
  int64_t WatchUploads(Changed changed);
  // Removes a callback of either kind. Returns only once no call of it runs, so its
  // receiver may go right after.
  void Unwatch(int64_t id);
  // How pairing shows its approval page; without one, pairing ends as cancelled.
  void UseBrowser(Browser browser);

  // ---- The connection, each run in the background; one at a time ----

  // Restores and confirms the saved connection, waiting for the service for as long
  // as it takes.
  void Restore();
  // Pairs with an account approved in the browser.
  void Connect();
  // Ends the session on the service and forgets the saved token.
  void Disconnect();
  // Cancels the restore, pairing, disconnect or clean-up that runs.
  void Cancel();
  // Takes an upload link handed over by the desktop or another launch; resolved at
  // once when connected, else when the account connects. The newest link wins.
  void Open(const std::string& link);

  // ---- The destination (connected, not busy) ----

  // Chooses a gallery confirmed by the service; no scene. False when the account is not
  // in a state to choose.
  bool ChooseGallery(const std::string& id, const std::string& name);
  // Chooses one of the chosen gallery's scenes ("" for none).
  bool ChooseScene(const std::string& id, const std::string& name);
  // A fresh name for the chosen scene, as the service lists it now.
  void NameScene(const std::string& gallery, const std::string& scene, const std::string& name);

  // ---- Adding photos (add_photos.cpp) ----

  // Where target's photos would go now, or why they cannot: a link or gallery is
  // looked up on the service.
  SettledTarget Settle(const base::Context& ctx, const AddTarget& target) const;
  // Settles target, spools the hand-off request when asked, and runs the intake of paths
  // into the journal. Photos made as hand-off copies are matched by their own paths.
  // scan turns paths into candidates (a watch folder's hands over what it examined).
  AddOutcome AddPhotos(const base::Context& ctx, const std::vector<std::string>& paths,
                       const AddTarget& target, const AddHandoff& handoff = {},
                       const ScanPaths& scan = source::Scan);

  // ---- The batch of uploads in progress (batch_progress.cpp) ----

  // Whose jobs a list holds. Engines are numbered by the account (Snapshot::engine): a
  // new engine is always another.
  struct UploadsOwner {
    std::string account;
    std::string origin;
    int64_t engine = 0;
    bool Is(const UploadsOwner& other) const;
  };
  // Counts the batch from a list of owner's jobs loaded at now; lists are observed one at
  // a time, in the order they were read. A list of another account or engine starts the
  // batch again instead of ending it.
  BatchProgress ObserveBatch(const UploadsOwner& owner, const std::vector<journal::ListedJob>& jobs,
                             base::Time now);
  // What the list observed last showed of the batch.
  BatchProgress Batch() const;

  // ---- Sessions the service refused ----

  // A request of session (taken at generation) was refused and the service confirmed
  // the token is dead: the account lets go of it, once, and says so.
  void EndRejectedSession(int64_t generation);

  // ---- Uploads held by the desktop's conditions ----

  // Holds the engine's uploads (queue::Engine::Hold), the running one and every one
  // started later, until released.
  void HoldUploads(bool held);

  // ---- The engine's verbs (engine_verbs.cpp) ----
  // Each acts on the connected account's engine and waits for the journal: not on a UI
  // thread. engine names the one the caller saw (Snapshot::engine); another one refuses
  // with kChanged. kAnyEngine takes the one that runs now.

  static constexpr int64_t kAnyEngine = -1;
  // Pause all, Resume all, and waiting uploads going at once; each says how many jobs.
  VerbResult<int64_t> PauseAll(int64_t engine = kAnyEngine);
  VerbResult<int64_t> ResumeAll(int64_t engine = kAnyEngine);
  VerbResult<int64_t> RetryWaitingNow(int64_t engine = kAnyEngine);
  // One job's controls (queue::Engine::Command, Retry, RemoveDamaged).
  Done PauseJob(const std::string& id, int64_t engine = kAnyEngine);
  Done ResumeJob(const std::string& id, int64_t engine = kAnyEngine);
  Done CancelJob(const std::string& id, int64_t engine = kAnyEngine);
  Done RetryJob(const std::string& id, int64_t engine = kAnyEngine);
  Done RemoveDamagedJob(const std::string& id, int64_t engine = kAnyEngine);

  enum class EngineHealth {
    kNone,  // no engine, or not the one named
    kRunning,
    kStopped,   // a journal failure stopped it
    kNoThread,  // it could not start its workers
  };
  // Never waits for the journal: the window reads it on its UI thread.
  EngineHealth Health(int64_t engine) const;

  // ---- The service, for the connected session (lookups.cpp) ----
  // session names the generation the caller saw (Snapshot::generation); another one
  // refuses with kChanged. kAnySession takes the one connected now. A failed request's
  // error is the service's (api/errors.h).

  static constexpr int64_t kAnySession = -1;
  VerbResult<api::GalleryPage> Galleries(const base::Context& ctx, const std::string& search,
                                         const std::string& cursor, int64_t session) const;
  VerbResult<api::GalleryDestination> Gallery(const base::Context& ctx, const std::string& id,
                                              int64_t session = kAnySession) const;
  // The destination an upload link's code names.
  VerbResult<api::Destination> Destination(const base::Context& ctx, const std::string& code,
                                           int64_t session = kAnySession) const;
  // The session as the service knows it now.
  VerbResult<api::Session> CheckSession(const base::Context& ctx, int64_t session) const;
  Done ValidateLightroomDestination(const base::Context& ctx, const std::string& gallery,
                                    const std::string& scene, int64_t session) const;
  VerbResult<api::UploadView> Upload(const base::Context& ctx, const std::string& uploadID,
                                     int64_t session) const;

  // ---- Closing ----

  // No further work starts; work that runs is cancelled. Returns at once.
  void Close();
  // Close, then stop the engine and wait for the account's work.
  void Shutdown();

 private:
  void change(const std::function<void(Snapshot&)>& edit);
  void notify();
  void notifyUploads();
  // Runs work on a counted task after taking the engine away; the account then reads
  // its state back from the connection.
  // A generation of zero or more limits it to that session while it is connected.
  void connectionWork(State busy, int64_t generation,
                      std::function<base::Error(const base::Context&)> work,
                      std::string failureText);
  void resolveHandoff();
  std::shared_ptr<queue::Engine> startEngine(const std::string& token, const std::string& account,
                                             const std::string& origin);
  static base::Error stopEngine(queue::Engine* engine);
  // Puts engine in use under its number (0: none). Caller holds mu_.
  void useEngine(std::shared_ptr<queue::Engine> engine, int64_t number);
  // Takes the engine out of use. Caller holds mu_.
  std::pair<std::shared_ptr<queue::Engine>, int64_t> takeEngine();
  // The engine a verb may act on.
  VerbResult<std::shared_ptr<queue::Engine>> engineFor(int64_t engine) const;
  Done jobControl(const std::string& id, const char* control, int64_t engine);

  // The connected session a request may use.
  struct Connected {
    std::shared_ptr<api::Client> client;
    std::string token;
  };
  VerbResult<Connected> connected(int64_t session) const;

  journal::Store& store_;
  const std::shared_ptr<api::Connection> connection_;
  EngineStarter startEngine_;
  // The hold, and the engine started last, which it applies to.
  std::mutex holdMu_;
  bool held_ = false;                         // guarded by holdMu_
  std::weak_ptr<queue::Engine> lastStarted_;  // guarded by holdMu_

  base::Context ctx_ = base::Context::Background();
  std::function<void()> cancelAll_;
  base::TaskGroup tasks_;

  mutable std::mutex mu_;
  Snapshot now_;  // guarded by mu_
  // The session and the engine in use, behind now_.generation and now_.engine.
  Connected session_;                      // guarded by mu_
  std::shared_ptr<queue::Engine> engine_;  // guarded by mu_
  int64_t enginesStarted_ = 0;             // guarded by mu_
  std::function<void()> cancel_;           // the connection work's; guarded by mu_
  Browser browser_;                        // guarded by mu_

  mutable std::mutex batchMu_;
  std::optional<UploadsOwner> batchOwner_;  // guarded by batchMu_
  BatchMeter batchMeter_;                   // guarded by batchMu_
  BatchProgress batch_;                     // guarded by batchMu_

  // Held while callbacks run, so Unwatch waits for them; a callback may change the
  // account again.
  std::recursive_mutex watchMu_;
  int64_t nextWatch_ = 0;
  std::vector<std::pair<int64_t, Changed>> watchers_;
  std::vector<std::pair<int64_t, Changed>> uploadWatchers_;
};

}  // namespace brenvale::account
