// Pause all and resume all, and waiting uploads going at once when the network returns
// or the machine wakes.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "desktop/finished_notifier.h"
#include "desktop/wake_watch.h"
#include "queue/engine.h"
#include "ui/batch_meter.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/uploads_panel.h"
#include "ui/window.h"

namespace brenvale::ui {

void Window::setUpBulkControls() {
  pauseAll_ = new QAction(Texts::tr("Pause all"), window_);
  pauseAll_->setObjectName("pauseAllAction");
  resumeAll_ = new QAction(Texts::tr("Resume all"), window_);
  resumeAll_->setObjectName("resumeAllAction");
  QObject::connect(pauseAll_, &QAction::triggered, this, [this] { pauseAll(); });
  QObject::connect(resumeAll_, &QAction::triggered, this, [this] { resumeAll(); });
  updateBulkActions();
}

// The system bus takes a few milliseconds to reach, so the window watches for waking and coming
// back online from just after it first shows.
void Window::watchWaking() {
  PostTo(this, [this] {
    if (wakeWatch_ || closing_) return;  // a test gave its own bus, or the window quit
    wakeWatch_ = new desktop::WakeWatch([this] { retryWaitingNow(); });
    wakeWatch_->setParent(window_);
  });
}

void Window::UseNotificationBus(const std::string& address) {
  uploads_->UseNotificationBus(address);
}

void Window::WatchWakingOnBus(const std::string& address) {
  delete wakeWatch_;
  wakeWatch_ =
      desktop::WakeWatch::OnBus(QString::fromStdString(address), [this] { retryWaitingNow(); });
  wakeWatch_->setParent(window_);
}

void Window::updateBulkActions() {
  const bool usable = uploads_->EngineRunning() && !bulkBusy_ && !closing_;
  // While Pause all holds, it has something to do only for jobs resumed one by one;
  // Resume all, only while it holds or jobs it paused are left.
  const journal::PauseAllState& held = uploads_->PausedAll();
  pauseAll_->setEnabled(usable && (!held.Held || uploads_->Pausable() > 0));
  resumeAll_->setEnabled(usable && (held.Held || held.Resumable > 0));
}

void Window::pauseAll() { bulkControl(true); }
void Window::resumeAll() { bulkControl(false); }

void Window::bulkControl(bool pause) {
  if (!uploads_->EngineRunning() || bulkBusy_ || closing_) return;
  bulkBusy_ = true;
  updateBulkActions();
  run([this, pause, engine = shown_.engine] {
    auto changed = pause ? engine->PauseAll() : engine->ResumeAll();
    ops_.dispatch([this, pause, changed] {
      if (closing_) return;
      bulkBusy_ = false;
      updateBulkActions();
      if (!changed.ok()) {
        message(Texts::tr("Could not save this change. Check free space and try again."));
      } else {
        const int count = static_cast<int>(*changed);
        message(pause ? Texts::tr("Paused %Ln upload(s).", nullptr, count)
                      : Texts::tr("Resumed %Ln upload(s).", nullptr, count));
      }
      uploads_->Reload();
    });
  });
}

void Window::retryWaitingNow() {
  if (!shown_.engine || closing_) return;
  run([engine = shown_.engine] { (void)engine->RetryWaitingNow(); });
}

}  // namespace brenvale::ui
