// The watch folders at work for the connected account: a watcher for each of its
// folders that is not paused, whose settled photos go through the intake into the
// folder's destination, as if they had been dropped on the window. Watches of another
// account, or every watch while no account is connected, wait. Without a window: the
// window lists and edits the watches through this object.
//
// Every method may be called from any thread; the change callback runs on the thread
// that made the change (a watcher's, the account's or the caller's).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account.h"
#include "base/context.h"
#include "journal/store.h"
#include "watch/folder_watcher.h"

namespace brenvale::account {

// A watch can only be added for a connected account.
inline const base::Error ErrNoAccount = base::Error::New("no account is connected");

struct WatchState {
  enum class State {
    kWatching,
    kPolled,  // reason says why
    kPaused,
    kWaiting,  // for its account to be connected
    kGone,     // the folder is not there
  };
  journal::WatchFolder watch;
  State state = State::kWaiting;
  std::string reason;
  int64_t added = 0;                    // photos it added since the program started
  std::vector<std::string> incomplete;  // photos that stayed unfinished, newest last
  // Photos not added because their paths are not text (the intake refuses them), newest
  // last; one renamed or removed since goes at the next arrival.
  std::vector<std::string> misnamed;
};

class Watches {
 public:
  using Changed = std::function<void()>;

  Watches(Account& account, journal::Store& store, watch::Options options = {});
  // Stops every watcher.
  ~Watches();
  Watches(const Watches&) = delete;
  Watches& operator=(const Watches&) = delete;

  // Reads the stored watches and follows the account from now on. changed is called
  // after every change of what List returns.
  base::Error Start(Changed changed);

  // Watches folder for the connected account into destination.
  base::Result<journal::WatchFolder> Add(const std::string& folder,
                                         const journal::Destination& destination);
  base::Error Pause(const std::string& id, bool paused);
  base::Error Remove(const std::string& id);
  std::vector<WatchState> List() const;

 private:
  // Starts and stops watchers so that exactly the connected account's unpaused watches
  // run; reads the records again when reload is set.
  void reconcile(bool reload);
  // Adds the photos that arrived; returns those the journal refused.
  std::vector<std::string> arrived(const std::string& id, const watch::Arrivals& arrivals);
  void statusOf(const std::string& id, const watch::Status& status);
  void notify();

  Account& account_;
  journal::Store& store_;
  const watch::Options options_;
  int64_t accountWatch_ = -1;

  mutable std::mutex mu_;
  Changed changed_;                 // guarded by mu_
  std::vector<WatchState> states_;  // guarded by mu_, in the order added
  std::string owner_;               // the account the watchers run for
  std::string origin_;
  std::map<std::string, std::unique_ptr<watch::FolderWatcher>> watchers_;  // by watch id

  std::mutex reconcileMu_;  // one reconcile at a time; never held by a watcher's thread
  base::Context ctx_ = base::Context::Background();
  std::function<void()> cancel_;
};

}  // namespace brenvale::account
