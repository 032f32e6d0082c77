#include "platform/updater.h"

#include <mutex>

namespace brenvale::platform {
namespace {

// No update framework: the state says so and the commands are refused.
class UnavailableUpdater : public UpdaterBackend {
 public:
  void Start() override { ReportUpdaterState(-1, 0); }
  int Check() override { return -1; }
  int SetAutomatic(bool) override { return 0; }
  void Resume() override {}
};

// The callbacks and the backend. The lock only guards reading and replacing them; it
// is never held while a callback or the backend runs.
struct Updater {
  std::mutex mu;
  UpdateChanged changed;
  UpdatePrepare prepare;
  std::shared_ptr<UpdaterBackend> backend = std::make_shared<UnavailableUpdater>();
};

Updater& updater() {
  static Updater u;
  return u;
}

std::shared_ptr<UpdaterBackend> backend() {
  std::lock_guard lock(updater().mu);
  return updater().backend;
}

}  // namespace

void StartUpdater(UpdateChanged changed, UpdatePrepare prepare) {
  {
    std::lock_guard lock(updater().mu);
    updater().changed = std::move(changed);
    updater().prepare = std::move(prepare);
  }
  backend()->Start();
}

base::Error CheckForUpdates() {
  int ready = backend()->Check();
  if (ready < 0) return ErrUpdatesUnavailable;
  if (ready == 0) return ErrUpdateInProgress;
  return {};
}

base::Error SetAutomaticUpdateChecks(bool enabled) {
  if (backend()->SetAutomatic(enabled) != 1) return ErrUpdatesUnavailable;
  return {};
}

void SetUpdaterBackend(std::shared_ptr<UpdaterBackend> b) {
  if (!b) b = std::make_shared<UnavailableUpdater>();
  std::lock_guard lock(updater().mu);
  updater().backend = std::move(b);
}

void ReportUpdaterState(int ready, int automatic) {
  UpdateChanged changed;
  {
    std::lock_guard lock(updater().mu);
    changed = updater().changed;
  }
  if (changed) changed(UpdateState{ready >= 0, ready > 0, automatic > 0});
}

void ReportUpdatePrepared() {
  UpdatePrepare prepare;
  std::shared_ptr<UpdaterBackend> b;
  {
    std::lock_guard lock(updater().mu);
    prepare = updater().prepare;
    b = updater().backend;
  }
  if (prepare) prepare([b] { b->Resume(); });
}

}  // namespace brenvale::platform
