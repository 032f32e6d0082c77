/*
 * Keeps two tables in step: states_, which List returns, and watchers_, the running watchers by
 * watch id. Reconcile starts and stops watchers after an edit or an account change. The watchers
 * call back into statusOf and arrived, which find their watch by id and ignore one that is gone.
 * Both tables are guarded by mu_, which is released before calls to the store, the account, a
 * watcher or the change callback; reconcileMu_ keeps reconciles from overlapping and is taken
 * before mu_.
 */
#include "account/watches.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "account/intake.h"
#include "source/scan.h"

namespace brenvale::account {
namespace {

// Incomplete photos remembered per watch, the newest kept.
constexpr size_t kIncompleteKept = 100;
// Photos with names that are not text remembered per watch, the newest kept.
constexpr size_t kMisnamedKept = 100;

// Uses lstat, so a link whose target is missing still exists. Any failure counts as absent, not
// just a missing file.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Watches::Watches(Account& account, journal::Store& store, watch::Options options)
    : account_(account), store_(store), options_(options) {
  // This one context goes to the store calls and the intakes, so a single cancel_ reaches them
  // all.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  ctx_ = ctx;
  cancel_ = cancel;
}

Watches::~Watches() {
  // The id stays at -1 until Start has registered with the account.
  if (accountWatch_ >= 0) account_.Unwatch(accountWatch_);
  cancel_();  // an intake in progress ends
  // Waits for a reconcile in progress. One that gets the lock later finds ctx_ done and starts
  // nothing.
  std::lock_guard serial(reconcileMu_);
  std::map<std::string, std::unique_ptr<watch::FolderWatcher>> stopping;
  {
    // The watchers are moved out because their threads take mu_ in arrived and statusOf: waiting
    // for them with mu_ held would deadlock.
    std::lock_guard lock(mu_);
    stopping.swap(watchers_);
  }
  stopping.clear();  // waits for each watcher's thread, outside mu_
}

base::Error Watches::Start(Changed changed) {
  {
    std::lock_guard lock(mu_);
    // Set before the first reconcile, so that its notify already reaches the callback.
    changed_ = std::move(changed);
  }
  reconcile(true);
  // An account change leaves the stored records alone, so the ones in memory are matched again
  // without reading the store.
  accountWatch_ = account_.Watch([this] { reconcile(false); });
  return {};
}

base::Result<journal::WatchFolder> Watches::Add(const std::string& folder,
                                                const journal::Destination& destination) {
  const Snapshot now = account_.Now();
  // SignedIn rather than Ready: a folder can also be added while an upload link is being resolved.
  if (!now.SignedIn()) return ErrNoAccount;
  // The record carries the account and origin of the snapshot. If the account changes before the
  // reconcile, the new watch simply waits.
  auto added = store_.AddWatchFolder(ctx_, now.accountID, now.origin, folder, destination);
  if (!added.ok()) return added.error();
  reconcile(true);
  return added;
}

base::Error Watches::Pause(const std::string& id, bool paused) {
  // The store is written first, because reconcile works from its records. If the write fails, the
  // running watchers are left as they were.
  if (base::Error err = store_.PauseWatchFolder(ctx_, id, paused)) return err;
  reconcile(true);
  return {};
}

base::Error Watches::Remove(const std::string& id) {
  if (base::Error err = store_.RemoveWatchFolder(ctx_, id)) return err;
  reconcile(true);
  return {};
}

std::vector<WatchState> Watches::List() const {
  std::lock_guard lock(mu_);
  return states_;
}

void Watches::reconcile(bool reload) {
  std::lock_guard serial(reconcileMu_);
  if (ctx_.Done()) return;
  const Snapshot now = account_.Now();
  const bool connected = now.SignedIn();
  std::vector<journal::WatchFolder> records;
  if (reload) {
    // Read before mu_ is taken, so List does not wait for the store. On failure the tables and
    // watchers stay as they are.
    auto read = store_.WatchFolders(ctx_);
    if (!read.ok()) return;
    records = std::move(*read);
  }

  std::vector<std::unique_ptr<watch::FolderWatcher>> stopping;
  std::vector<journal::WatchFolder> starting;
  {
    std::lock_guard lock(mu_);
    if (reload) {
      std::vector<WatchState> states;
      for (auto& record : records) {
        // Matched by id, so the count, the incomplete and misnamed lists and the current state
        // survive a reload. A watch not seen before starts as kWaiting with nothing added.
        auto old = std::find_if(states_.begin(), states_.end(),
                                [&](const WatchState& s) { return s.watch.ID == record.ID; });
        WatchState state = old != states_.end() ? std::move(*old) : WatchState{};
        state.watch = std::move(record);
        states.push_back(std::move(state));
      }
      states_ = std::move(states);
    }
    for (auto& state : states_) {
      // The origin counts as well: the same account id at another service is a different account.
      const bool mine =
          connected && state.watch.Account == now.accountID && state.watch.Origin == now.origin;
      const bool run = mine && !state.watch.Paused;
      auto running = watchers_.find(state.watch.ID);
      if (!run) {
        if (running != watchers_.end()) {
          stopping.push_back(std::move(running->second));
          watchers_.erase(running);
        }
        // Another account's watch shows as waiting even when it is paused.
        state.state = mine ? WatchState::State::kPaused : WatchState::State::kWaiting;
        state.reason.clear();
      } else if (running == watchers_.end()) {
        starting.push_back(state.watch);
        // The empty entry matters to statusOf, which drops reports for ids not in this map: a
        // watcher may report before its Start has returned.
        watchers_[state.watch.ID] = nullptr;  // taken: started below
      }
    }
    // Watches that were removed.
    for (auto it = watchers_.begin(); it != watchers_.end();) {
      // After a reload states_ no longer holds a removed watch, so its watcher finds no match and
      // is stopped with the others.
      const bool kept = std::any_of(states_.begin(), states_.end(),
                                    [&](const WatchState& s) { return s.watch.ID == it->first; });
      if (kept) {
        ++it;
        continue;
      }
      stopping.push_back(std::move(it->second));
      it = watchers_.erase(it);
    }
  }
  stopping.clear();  // waits for the watchers' threads, outside mu_

  for (const auto& record : starting) {
    const std::string id = record.ID;
    auto watcher = watch::FolderWatcher::Start(
        record.Folder, options_,
        [this, id](const watch::Arrivals& arrivals) { return arrived(id, arrivals); },
        [this, id](const watch::Status& status) { statusOf(id, status); });
    if (!watcher.ok()) {
      std::lock_guard lock(mu_);
      // The placeholder must go, or the watch would count as running and the next reconcile would
      // not try it again.
      watchers_.erase(id);
      continue;
    }
    // The listed state may still be the one from before the start, so the watcher's status is
    // applied here without waiting for its first report.
    const watch::Status status = (*watcher)->status();
    {
      std::lock_guard lock(mu_);
      watchers_[id] = std::move(*watcher);
    }
    statusOf(id, status);
  }
  // Called with reconcileMu_ still held: the change callback may call List, but Add, Pause or
  // Remove on this thread would wait for the lock it already holds.
  notify();
}

void Watches::statusOf(const std::string& id, const watch::Status& status) {
  {
    std::lock_guard lock(mu_);
    for (auto& state : states_) {
      // A watcher's last word may come after it was stopped.
      if (state.watch.ID != id || !watchers_.count(id)) continue;
      // Modes other than kPolled and kGone count as watching.
      state.state = status.mode == watch::Mode::kPolled ? WatchState::State::kPolled
                    : status.mode == watch::Mode::kGone ? WatchState::State::kGone
                                                        : WatchState::State::kWatching;
      state.reason = status.reason;
    }
  }
  notify();
}

// Runs in three steps: note the misnamed photos, pass the rest through the intake, then record the
// outcome. The lock is released between them, so the watch is looked up by id each time.
std::vector<std::string> Watches::arrived(const std::string& id, const watch::Arrivals& arrivals) {
  journal::WatchFolder watch;
  std::vector<std::string> listed;
  {
    std::lock_guard lock(mu_);
    auto state = std::find_if(states_.begin(), states_.end(),
                              [&](const WatchState& s) { return s.watch.ID == id; });
    // The watch was removed meanwhile; the empty answer asks for nothing to be offered again.
    if (state == states_.end()) return {};
    watch = state->watch;
    listed = state->misnamed;
  }
  std::vector<std::string> ready, misnamed;
  std::vector<source::Examined> examined;
  // The versions belong to the ready photos by index. If the sizes differ they cannot be paired,
  // and the photos are scanned from disk instead.
  const bool versioned = arrivals.readyVersions.size() == arrivals.ready.size();
  for (size_t i = 0; i < arrivals.ready.size(); ++i) {
    const std::string& path = arrivals.ready[i];
    if (!source::NameIsText(path)) {
      misnamed.push_back(path);
      continue;
    }
    ready.push_back(path);
    if (!versioned) continue;
    const watch::Version& v = arrivals.readyVersions[i];
    examined.push_back({
        .Path = path,
        .Bytes = v.size,
        .ModTime = base::Time::FromUnixNanos(v.modified),
        // As journal::FileIDOf keeps it.
        .File = {.Device = static_cast<uint32_t>(v.device), .Inode = v.inode},
    });
  }
  // A photo renamed since has arrived under its new name, or will; asked of the file
  // system outside the lock, which the window's List waits for.
  std::set<std::string> gone;
  for (const auto& path : listed) {
    if (!exists(path)) gone.insert(path);
  }
  // Listed before the others are added: whoever sees the journal change finds them.
  {
    std::lock_guard lock(mu_);
    for (auto& state : states_) {
      if (state.watch.ID != id) continue;
      // Names that arrived again are taken out before being appended, so none is listed twice and
      // the newest stay last: with a and b listed, an arrival of a gives b, a.
      std::erase_if(state.misnamed, [&](const std::string& path) {
        return gone.count(path) ||
               std::find(misnamed.begin(), misnamed.end(), path) != misnamed.end();
      });
      state.misnamed.insert(state.misnamed.end(), misnamed.begin(), misnamed.end());
      if (state.misnamed.size() > kMisnamedKept) {
        // Drops from the front, where the oldest are: of 103 names the first 3 go.
        state.misnamed.erase(state.misnamed.begin(),
                             state.misnamed.end() - static_cast<ptrdiff_t>(kMisnamedKept));
      }
    }
  }
  int64_t added = 0;
  std::vector<std::string> left;
  if (!ready.empty()) {
    // The intake's rules and duplicate check, as for dropped photos; other files never
    // reach here.
    const journal::Destination& d = watch.Destination;
    // The target comes from the watch's own record, so photos go to its account and gallery
    // whatever is chosen in the window now.
    AddOutcome outcome = account_.AddPhotos(
        ctx_, ready,
        AddTarget::Settled({watch.Account, watch.Origin, d.GalleryID, d.SceneID, d.Name}), {},
        // The watcher read each photo already: the intake need not stat it again.
        [&](const base::Context& c, const std::vector<std::string>& paths,
            const source::Emit& emit) {
          return versioned ? source::ScanExamined(c, examined, emit) : source::Scan(c, paths, emit);
        });
    const std::set<std::string> written(outcome.accepted.begin(), outcome.accepted.end());
    added = outcome.intake.Added;
    // What the journal refused (full, busy) is offered again; a photo counts as taken
    // only once it is there.
    if (outcome.intake.Err) {
      // Only a failed intake gives photos back: if 5 were ready and 3 accepted before the error,
      // the other 2 are returned. Without an error, a photo that was not accepted is not offered
      // again.
      for (const auto& path : ready) {
        if (!written.count(path)) left.push_back(path);
      }
    }
  }
  {
    std::lock_guard lock(mu_);
    for (auto& state : states_) {
      // If the watch was removed during the intake, nothing matches and the count is dropped,
      // though the photos stay in the journal.
      if (state.watch.ID != id) continue;
      state.added += added;
      // A photo that arrived whole is incomplete no longer.
      std::erase_if(state.incomplete, [&](const std::string& path) {
        return std::find(arrivals.ready.begin(), arrivals.ready.end(), path) !=
               arrivals.ready.end();
      });
      for (const auto& path : arrivals.incomplete) {
        // Removing the path first moves a repeated one to the end, so it counts as newest when the
        // list is cut below.
        state.incomplete.erase(std::remove(state.incomplete.begin(), state.incomplete.end(), path),
                               state.incomplete.end());
        state.incomplete.push_back(path);
      }
      if (state.incomplete.size() > kIncompleteKept) {
        state.incomplete.erase(state.incomplete.begin(),
                               state.incomplete.end() - static_cast<ptrdiff_t>(kIncompleteKept));
      }
    }
  }
  notify();
  return left;
}

void Watches::notify() {
  Changed changed;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock and called without it, because the callback may call List, which takes
    // mu_ itself.
    changed = changed_;
  }
  if (changed) changed();
}

}  // namespace brenvale::account
