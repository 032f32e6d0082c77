// Software updates: the window's view of the updater and its two commands. The
// updater itself sits behind UpdaterBackend; a build without an update framework (this
// desktop updates through its package manager) uses the one that reports no updater.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"

namespace brenvale::platform {

struct UpdateState {
  bool Available = false;  // an updater runs in this build
  bool CanCheck = false;   // a check may start now
  bool Automatic = false;  // the updater checks on its own schedule
  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

inline const base::Error ErrUpdatesUnavailable =
    base::Error::New("updates are unavailable in this build");
inline const base::Error ErrUpdateInProgress =
    base::Error::New("an update check is already in progress");

using UpdateChanged = std::function<void(UpdateState)>;
// Receives the function that lets a downloaded update install (and relaunch); the
// application calls it once its own work has stopped.
using UpdatePrepare = std::function<void(std::function<void()> resume)>;

// Stores both callbacks (replacing earlier ones) and starts the updater; changed is
// called with every new state, the first time right after the start.
void StartUpdater(UpdateChanged changed, UpdatePrepare prepare);
// ErrUpdatesUnavailable without an updater, ErrUpdateInProgress while it is busy;
// otherwise a user-initiated check has started.
base::Error CheckForUpdates();
// ErrUpdatesUnavailable without an updater; otherwise the new state is reported.
base::Error SetAutomaticUpdateChecks(bool enabled);

// The updater behind the operations above. Its answers use the plain values an
// update framework's glue reports: ready -1 (no updater), 0 (busy), 1 (can check).
class UpdaterBackend {
 public:
  virtual ~UpdaterBackend() = default;
  // Starts (or, when running, re-reports) the updater; reports through
  // ReportUpdaterState.
  virtual void Start() = 0;
  // The ready value; when it is 1 a check has been started.
  virtual int Check() = 0;
  // 1 when the setting was changed (and the new state reported), 0 without an updater.
  virtual int SetAutomatic(bool enabled) = 0;
  // Lets a postponed installation continue; harmless when none is held.
  virtual void Resume() = 0;
};

// Replaces the updater (nullptr: the one that reports no updater).
void SetUpdaterBackend(std::shared_ptr<UpdaterBackend> backend);

// Called by the backend with every state change.
void ReportUpdaterState(int ready, int automatic);
// Called by the backend when an installation waits for the application.
void ReportUpdatePrepared();

}  // namespace brenvale::platform
