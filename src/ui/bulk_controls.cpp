// Pause all and resume all, the overall progress under the count line, and the notice
// when a batch has finished.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "queue/engine.h"
#include "ui/batch_meter.h"
#include "ui/finished_notifier.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui/wake_watch.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {

// Under the count line while Pause all holds and nothing is uploading.
constexpr char kPausedAllText[] = "Uploads paused. New photos wait until you choose Resume all.";

std::string uploads(int64_t count) {
  return formatCount(count) + (count == 1 ? " upload" : " uploads");
}

}  // namespace

void Window::setUpBulkControls() {
  // The progress sits right under the count line.
  auto* layout = static_cast<QVBoxLayout*>(countLabel_->parentWidget()->layout());
  const int at = layout->indexOf(countLabel_) + 1;
  progressBar_ = new QProgressBar;
  progressBar_->setObjectName("overallProgress");
  progressBar_->setAccessibleName("Overall progress");
  progressBar_->setTextVisible(false);
  progressBar_->setMaximumHeight(6);
  progressBar_->setRange(0, 1000);
  progressBar_->hide();
  progressLabel_ = new QLabel;
  progressLabel_->setObjectName("overallProgressText");
  progressLabel_->hide();
  layout->insertWidget(at, progressBar_);
  layout->insertWidget(at + 1, progressLabel_);

  pauseAll_ = new QAction("Pause all", window_);
  pauseAll_->setObjectName("pauseAllAction");
  resumeAll_ = new QAction("Resume all", window_);
  resumeAll_->setObjectName("resumeAllAction");
  QObject::connect(pauseAll_, &QAction::triggered, this, [this] { pauseAll(); });
  QObject::connect(resumeAll_, &QAction::triggered, this, [this] { resumeAll(); });
  notifier_ = FinishedNotifier::New([this] { Show(); });
  wakeWatch_ = new WakeWatch([this] { retryWaitingNow(); });
  wakeWatch_->setParent(window_);
  updateBulkActions();
}

void Window::UseNotificationBus(const std::string& address) {
  notifier_ = FinishedNotifier::OnBus(QString::fromStdString(address), [this] { Show(); });
}

void Window::WatchSleepOnBus(const std::string& address) {
  delete wakeWatch_;
  wakeWatch_ = WakeWatch::OnBus(QString::fromStdString(address), [this] { retryWaitingNow(); });
  wakeWatch_->setParent(window_);
}

void Window::updateBulkActions() {
  const bool usable = engineRunning() && !bulkBusy_ && !closing_;
  // While Pause all holds, it has something to do only for jobs resumed one by one;
  // Resume all, only while it holds or jobs it paused are left.
  pauseAll_->setEnabled(usable && (!pausedAll_.Held || pausable_ > 0));
  resumeAll_->setEnabled(usable && (pausedAll_.Held || pausedAll_.Resumable > 0));
}

void Window::pauseAll() { bulkControl(true); }
void Window::resumeAll() { bulkControl(false); }

void Window::bulkControl(bool pause) {
  if (!engineRunning() || bulkBusy_ || closing_) return;
  bulkBusy_ = true;
  updateBulkActions();
  run([this, pause, engine = shown_.engine] {
    auto changed = pause ? engine->PauseAll() : engine->ResumeAll();
    ops_.dispatch([this, pause, changed] {
      if (closing_) return;
      bulkBusy_ = false;
      updateBulkActions();
      if (!changed.ok()) {
        message("Could not save this change. Check free space and try again.");
      } else {
        message((pause ? "Paused " : "Resumed ") + uploads(*changed) + ".");
      }
      reload();
    });
  });
}

void Window::retryWaitingNow() {
  if (!shown_.engine || closing_) return;
  run([engine = shown_.engine] { (void)engine->RetryWaitingNow(); });
}

void Window::applyProgress(const BatchProgress& progress) {
  const bool shown = progress.Uploading && progress.Total > 0;
  std::string line;
  if (shown) {
    line = progressLine(progress.Sent, progress.Total, progress.BytesPerSecond);
    progressBar_->setValue(static_cast<int>(progress.Sent * 1000 / progress.Total));
    progressBar_->setAccessibleDescription(QString::fromStdString(line));
  } else if (pausedAll_.Held) {
    line = kPausedAllText;
  }
  progressLabel_->setText(QString::fromStdString(line));
  progressBar_->setVisible(shown);
  progressLabel_->setVisible(!line.empty());
  if (tray_) {
    tray_->setToolTip(
        QString::fromStdString("BRENVALE Uploader" + (line.empty() ? "" : "\n" + line)));
  }
  if (progress.Ended && ops_.notifyWhenFinished()) {
    notifier_->Notify(batchEndText(*progress.Ended));
  }
}

}  // namespace brenvale::ui
