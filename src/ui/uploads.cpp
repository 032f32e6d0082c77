// The list of the account's uploads, which follows its engine.
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedLayout>

#include "queue/engine.h"
#include "ui/batch_meter.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui/upload_delegate.h"
#include "ui/upload_list_model.h"
#include "ui/window.h"

namespace brenvale::ui {

void Window::setUpCentre() {
  readUploads_ = [this](const base::Context& ctx, const std::string& account,
                        const std::string& origin) {
    return store_.VisibleUploads(ctx, account, origin);
  };
  uploadModel_ = new UploadListModel(list_);
  auto* delegate = new UploadDelegate(list_);
  list_->setModel(uploadModel_);
  list_->setItemDelegate(delegate);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMouseTracking(true);
  const auto open = [this](const QModelIndex& index) {
    if (!index.data(UploadListModel::ActionsEnabledRole).toBool()) return;
    if (const journal::ListedJob* job = uploadModel_->job(index.row())) uploadActions(*job);
  };
  QObject::connect(delegate, &UploadDelegate::actionsRequested, this, open);
  // Return and Enter on a row act like its button.
  QObject::connect(list_, &QListView::activated, this, open);
  QObject::connect(choose_, &QPushButton::clicked, this, [this] { choosePhoto(); });
  QObject::connect(folder_, &QPushButton::clicked, this, [this] { chooseFolder(); });
  QObject::connect(clearFinished_, &QPushButton::clicked, this, [this] { dismissFinished(); });
  setUpBulkControls();
}

void Window::reload() {
  // Changes arrive in bursts while uploading; one load at a time, and one more after
  // it reads whatever the journal holds by then.
  if (listLoading_) {
    reloadPending_ = true;
    return;
  }
  startLoad();
}

bool Window::ListOwner::Is(const ListOwner& other) const {
  // Compared by the engine's identity: a new engine at the old one's address is another.
  return account == other.account && origin == other.origin && !engine.owner_before(other.engine) &&
         !other.engine.owner_before(engine);
}

Window::ListOwner Window::listOwner() const {
  return {shown_.accountID, shown_.origin, shown_.engine};
}

void Window::startLoad() {
  if (closing_) return;
  listLoading_ = true;
  reloadPending_ = false;
  const int64_t generation = ++reloadGeneration_;
  ListOwner owner = listOwner();
  // A batch belongs to one account and one engine: disconnecting, another account or an
  // engine taken away starts the meter again instead of ending its batch.
  if (!batchMeter_ || !meterOwner_.Is(owner)) {
    batchMeter_ = std::make_shared<BatchMeter>();
    meterOwner_ = owner;
  }
  // Rows of another account or engine offer no actions until their own list lands.
  if (!shownOwner_.Is(owner)) uploadModel_->setEngineRunning(false);
  run([this, generation, owner, read = readUploads_, meter = batchMeter_, clock = progressClock_] {
    auto jobs = read(ctx_, owner.account, owner.origin);
    // The overall progress comes from the rows just read, here rather than on the UI
    // thread; loads run one at a time, so the meter sees them in order.
    BatchProgress progress;
    if (jobs.ok() && meter) progress = meter->Observe(*jobs, clock->Now());
    journal::PauseAllState pausedAll;
    if (jobs.ok() && !owner.account.empty()) {
      auto state = store_.PausedAll(ctx_, owner.account, owner.origin);
      if (state.ok()) {
        pausedAll = *state;
      } else {
        jobs = state.error();
      }
    }
    ops_.dispatch([this, generation, owner, jobs = std::move(jobs), progress, pausedAll]() mutable {
      if (closing_) return;
      if (generation == reloadGeneration_) {
        listLoading_ = false;
        if (!owner.Is(listOwner())) {
          // Rows of an account or engine no longer in use would offer its actions: the
          // list is read again for the current one.
          reloadPending_ = true;
        } else if (!jobs.ok()) {
          message("Could not load your uploads. Check free space and reopen the uploader.");
        } else {
          shownOwner_ = owner;
          applyJobs(std::move(*jobs), pausedAll);
          applyProgress(progress);
        }
      }
      if (!listLoading_ && reloadPending_) startLoad();
    });
  });
}

void Window::applyJobs(std::vector<journal::ListedJob> jobs, journal::PauseAllState pausedAll) {
  finishedCount_ = 0;
  pausable_ = 0;
  pausedAll_ = pausedAll;
  int64_t ready = 0;
  for (const auto& job : jobs) {
    if (job.CanDismiss()) ++finishedCount_;
    if (job.State == journal::StateComplete) ++ready;
    if (!job.Damaged && job.Control == journal::ControlNone &&
        (job.State == journal::StateQueued || job.State == journal::StateUploading ||
         job.State == journal::StateProcessing || job.State == journal::StateRetrying)) {
      ++pausable_;
    }
  }
  const auto listed = static_cast<int64_t>(jobs.size());
  // The engine may stop while this runs: its state is read once, so the rows' actions and
  // the stopped text always agree.
  const bool running = engineRunning();
  // The model holds the only copy of the rows.
  uploadModel_->setEngineRunning(running);
  uploadModel_->setJobs(std::move(jobs));
  const bool any = listed > 0;
  auto* stack = static_cast<QStackedLayout*>(list_->parentWidget()->layout());
  stack->setCurrentWidget(any ? static_cast<QWidget*>(list_) : empty_);
  countLabel_->setText(
      QString::fromStdString(std::to_string(ready) + " of " + photos(listed) + " ready"));
  countLabel_->setVisible(any);
  updateControls();
  updateBulkActions();
  if (shown_.engine && !running) {
    message(
        "Uploads stopped because progress could not be saved. Check free space and reopen the "
        "uploader.");
  }
}

bool Window::engineRunning() const { return shown_.engine && !shown_.engine->Err(); }

void Window::dismissFinished() {
  if (closing_ || !shown_.Ready() || clearingFinished_ || finishedCount_ == 0) {
    return;
  }
  clearingFinished_ = true;
  updateControls();
  run([this, account = shown_.accountID, origin = shown_.origin] {
    base::Error err = store_.DismissFinishedUploads(ctx_, account, origin);
    ops_.dispatch([this, err, account, origin] {
      if (closing_) return;
      clearingFinished_ = false;
      if (err && account == shown_.accountID && origin == shown_.origin) {
        message("Could not clear finished uploads. Try again.");
      }
      reload();
      updateControls();
    });
  });
}

}  // namespace brenvale::ui
