// Quitting: the shutdown sequence that runs once, shuts the account down (its work and
// engine) and waits for the window's background work off the UI thread, then quits or
// hands over to the updater.
#include <QMainWindow>

#include "base/thread_start.h"
#include "queue/engine.h"
#include "ui/destination_panel.h"
#include "ui/main_window.h"
#include "ui/window.h"

namespace brenvale::ui {

void Window::Quit() {
  if (updatePrepared_) {
    ops_.quitApplication();
    return;
  }
  shutdown();
}

void Window::shutdown() {
  if (shutdownStarted_) return;
  shutdownStarted_ = true;
  closing_ = true;
  destination_->ClosePicker();
  if (OnQuit) OnQuit();
  cancel_();
  account_->Close();
  updateControls();

  // Uncounted: it waits for the counted tasks, so it cannot be one of them.
  auto shutDown = [this, account = account_] {
    account->Shutdown();
    workers_.Wait();
    ops_.dispatch([this] { finishShutdown(); });
  };
  auto started = base::StartThread(shutDown);
  if (started.ok()) {
    shutdownTask_ = std::move(*started);
  } else {
    shutDown();  // the window stops answering until the work has ended, then quits
  }
}

void Window::finishShutdown() {
  if (updateResume_) {
    auto resume = std::move(updateResume_);
    updateResume_ = nullptr;
    updatePrepared_ = true;  // from now on the close button quits
    resume();
    return;
  }
  ops_.quitApplication();
}

void Window::PrepareUpdate(std::function<void()> resume) {
  ops_.dispatch([this, resume = std::move(resume)] {
    if (updatePrepared_) {
      resume();
      return;
    }
    updateResume_ = resume;
    shutdown();
  });
}

void Window::UpdaterChanged(platform::UpdateState state) {
  ops_.dispatch([this, state] {
    if (closing_) return;
    updateState_ = state;
    updateUpdateControls();
  });
}

}  // namespace brenvale::ui
