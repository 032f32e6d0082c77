/*
 * Builds the upload list with its header and buttons, and keeps it in step with the journal and
 * the engine of the current account. A new account snapshot or a change leads to a load: the rows
 * are read off the UI thread, then dispatched back, where they fill the model, the counts and the
 * progress line. Results are checked against the current owner before they are applied, since the
 * account may have changed meanwhile. User actions take the same route, running in the background
 * and ending in another reload. Widgets and fields are touched on the UI side, and background work
 * gets copies of the values it needs.
 */
#include "ui/uploads_panel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "base/clock.h"
#include "base/thread_start.h"
#include "desktop/finished_notifier.h"
#include "queue/engine.h"
#include "queue/messages.h"
#include "ui/batch_meter.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/upload_delegate.h"
#include "ui/upload_list_model.h"

namespace brenvale::ui {

namespace {

// The result of an action whose engine was released before the action ran, so that it is reported
// like any other failure.
const base::Error ErrEngineGone = base::Error::New("the upload engine has stopped");

}  // namespace

UploadsPanel::UploadsPanel(WindowServices window, Host host, QWidget* parent, QWidget* buttonParent)
    : window_(std::move(window)), host_(std::move(host)) {
  // The store is taken from the member, because the window parameter has already been moved from.
  read_ = [store = window_.store](const base::Context& ctx, const std::string& account,
                                  const std::string& origin) {
    return store->VisibleUploads(ctx, account, origin);
  };
  notifier_ = desktop::FinishedNotifier::New([this] { host_.showWindow(); });
  build(parent, buttonParent);
}

UploadsPanel::~UploadsPanel() = default;

// Creates the widgets under three parents: the header and the centre under parent, the clear
// button under buttonParent. The header stays in place but its parts come and go, and updateHeader
// must follow each such change.
void UploadsPanel::build(QWidget* parent, QWidget* buttonParent) {
  header_ = new QWidget(parent);
  auto* lines = new QVBoxLayout(header_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(6);
  countLabel_ = new QLabel(Texts::tr("Loading photos…"), header_);
  countLabel_->setObjectName("count");
  lines->addWidget(countLabel_);
  // The progress sits right under the count line.
  progressBar_ = new QProgressBar(header_);
  progressBar_->setObjectName("overallProgress");
  progressBar_->setAccessibleName(Texts::tr("Overall progress"));
  progressBar_->setTextVisible(false);
  progressBar_->setMaximumHeight(6);
  // The bar counts in thousandths, which applyProgress relies on when it scales the bytes sent.
  progressBar_->setRange(0, 1000);
  progressBar_->hide();
  progressLabel_ = new QLabel(header_);
  progressLabel_->setObjectName("overallProgressText");
  progressLabel_->hide();
  lines->addWidget(progressBar_);
  lines->addWidget(progressLabel_);

  // The empty-list text and the list share the centre; a list load shows one.
  centre_ = new QWidget(parent);
  auto* stack = new QStackedLayout(centre_);
  empty_ = new QLabel(Texts::tr("Drop JPEG photos or folders here to upload."), centre_);
  empty_->setObjectName("empty");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  list_ = new QListView(centre_);
  list_->setAccessibleName(Texts::tr("Uploads"));
  list_->setAccessibleDescription(Texts::tr("Press Enter on an upload for its actions."));
  // Lets the view measure one row and reuse its height for the others, which keeps long lists
  // quick. It holds only while the delegate gives all rows the same height.
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  stack->addWidget(empty_);
  stack->addWidget(list_);

  model_ = new UploadListModel(list_);
  auto* delegate = new UploadDelegate(list_);
  list_->setModel(model_);
  list_->setItemDelegate(delegate);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, the view would get mouse moves only while a button is held down.
  list_->setMouseTracking(true);
  const auto open = [this](const QModelIndex& index) {
    // Activation by key reaches this point even for a row whose button is disabled, so the role is
    // checked here for both ways in.
    if (!index.data(UploadListModel::ActionsEnabledRole).toBool()) return;
    if (const journal::ListedJob* job = model_->job(index.row())) uploadActions(*job);
  };
  QObject::connect(delegate, &UploadDelegate::actionsRequested, this, open);
  // Return and Enter on a row act like its button.
  QObject::connect(list_, &QListView::activated, this, open);

  clearFinished_ = new QPushButton(Texts::tr("Clear finished"), buttonParent);
  QObject::connect(clearFinished_, &QPushButton::clicked, this, [this] { dismissFinished(); });
}

void UploadsPanel::Show(const account::Snapshot& now) {
  // Taken before now_ is replaced, as owner() reads from now_. A snapshot that leaves account,
  // origin and engine as they were updates the button but does not read the list again.
  const ListOwner before = owner();
  now_ = now;
  clearFinished_->setVisible(now.configured);
  updateClearFinished();
  if (!before.Is(owner())) Reload();
}

// Depends on the snapshot, the running clear and the finished count, so it has to be called after
// a change to any of the three.
void UploadsPanel::updateClearFinished() {
  clearFinished_->setEnabled(now_.Ready() && !clearingFinished_ && finishedCount_ > 0);
}

// Asks isHidden and not isVisible: a child of a hidden header is never visible, so with isVisible
// a header once hidden could not come back.
void UploadsPanel::updateHeader() {
  header_->setVisible(!countLabel_->isHidden() || !progressBar_->isHidden() ||
                      !progressLabel_->isHidden());
}

void UploadsPanel::SetEmptyText(const QString& text) { empty_->setText(text); }

void UploadsPanel::RepaintRows() { list_->viewport()->update(); }

void UploadsPanel::UseNotificationBus(const std::string& address) {
  notifier_ = desktop::FinishedNotifier::OnBus(QString::fromStdString(address),
                                               [this] { host_.showWindow(); });
}

void UploadsPanel::Reload() {
  // Changes arrive in bursts while uploading; one load at a time, and one more after
  // it reads whatever the journal holds by then.
  if (listLoading_) {
    // A flag and not a counter: ten changes during one load lead to a single further load, which
    // startLoad's last step sets off.
    reloadPending_ = true;
    return;
  }
  startLoad();
}

UploadsPanel::ListOwner UploadsPanel::owner() const {
  return {now_.accountID, now_.origin, now_.engine};
}

// Marks a load as running, reads in the background and applies the result through dispatch.
// Callers must make sure that no other load is running, as the batch progress depends on loads
// coming in order.
void UploadsPanel::startLoad() {
  if (window_.closing()) return;
  listLoading_ = true;
  reloadPending_ = false;
  // The result is applied only if this number is still the latest when it comes back.
  const int64_t generation = ++reloadGeneration_;
  ListOwner owner = this->owner();
  // Rows of another account or engine offer no actions until their own list lands.
  if (!shownOwner_.Is(owner)) model_->setEngineRunning(false);
  // Held by the load: the window may take up another account meanwhile.
  window_.run([this, account = host_.account(), generation, owner, read = read_] {
    auto jobs = read(window_.ctx, owner.account, owner.origin);
    // The overall progress comes from the rows just read, here rather than on the UI
    // thread; loads run one at a time, so the account's meter sees them in order. A batch
    // belongs to one account and one engine: disconnecting, another account or an engine
    // taken away starts it again instead of ending it.
    BatchProgress progress;
    // A failed read is not shown to the meter, which could otherwise take the missing rows for the
    // end of a batch.
    if (jobs.ok()) progress = account->ObserveBatch(owner, *jobs, base::SystemClock().Now());
    journal::PauseAllState pausedAll;
    // Without an account there is no hold to look up, and pausedAll keeps its default.
    if (jobs.ok() && !owner.account.empty()) {
      auto state = window_.store->PausedAll(window_.ctx, owner.account, owner.origin);
      if (state.ok()) {
        pausedAll = *state;
      } else {
        // A failure here fails the whole load, so rows are not shown with an unknown Pause all
        // state.
        jobs = state.error();
      }
    }
    // The lambda is mutable so that the rows can be moved on into the model instead of copied.
    window_.dispatch([this, generation, owner, jobs = std::move(jobs), progress,
                      pausedAll]() mutable {
      if (window_.closing()) return;
      if (generation == reloadGeneration_) {
        listLoading_ = false;
        // If the user switches accounts during a load, the rows that arrive belong to the old one.
        // They are dropped, and the last step below starts a load for the new owner.
        if (!owner.Is(this->owner())) {
          // Rows of an account or engine no longer in use would offer its actions: the
          // list is read again for the current one.
          reloadPending_ = true;
        } else if (!jobs.ok()) {
          window_.message(
              Texts::tr("Could not load your uploads. Check free space and reopen the uploader."));
        } else {
          shownOwner_ = owner;
          // This comes before applyProgress, which reads the pausedAll_ set here to choose its
          // line.
          applyJobs(std::move(*jobs), pausedAll);
          applyProgress(progress);
        }
      }
      // Runs after failures too, but only with a reload pending, so a failing journal is not read
      // in a loop.
      if (!listLoading_ && reloadPending_) startLoad();
    });
  });
}

// Takes the counts from the rows before they are moved into the model, then updates all that
// depends on them: the visible page, the count line, the clear button and the host.
void UploadsPanel::applyJobs(std::vector<journal::ListedJob> jobs,
                             journal::PauseAllState pausedAll) {
  finishedCount_ = 0;
  pausable_ = 0;
  pausedAll_ = pausedAll;
  int64_t ready = 0;
  for (const auto& job : jobs) {
    if (job.CanDismiss()) ++finishedCount_;
    if (job.State == journal::StateComplete) ++ready;
    // Only jobs that a pause would still affect are counted: sound records under no control and in
    // one of the four active states. A job already paused or being cancelled does not count.
    if (!job.Damaged && job.Control == journal::ControlNone &&
        (job.State == journal::StateQueued || job.State == journal::StateUploading ||
         job.State == journal::StateProcessing || job.State == journal::StateRetrying)) {
      ++pausable_;
    }
  }
  // Taken now because jobs is moved from below.
  const auto listed = static_cast<int64_t>(jobs.size());
  // The engine may stop while this runs: its state is read once, so the rows' actions and
  // the stopped text always agree.
  const bool running = EngineRunning();
  // The model holds the only copy of the rows.
  model_->setEngineRunning(running);
  model_->setJobs(std::move(jobs));
  const bool any = listed > 0;
  // The cast relies on build() having given the list's parent a QStackedLayout.
  auto* stack = static_cast<QStackedLayout*>(list_->parentWidget()->layout());
  stack->setCurrentWidget(any ? static_cast<QWidget*>(list_) : empty_);
  // With 3 complete jobs among 12 this reads "3 of 12 photos ready".
  countLabel_->setText(Texts::tr("%1 of %2 ready").arg(countText(ready), photosText(listed)));
  countLabel_->setVisible(any);
  updateHeader();
  updateClearFinished();
  host_.changed();
  // Only an engine that is present but has failed gets a message; having no engine at all is the
  // normal state without an account.
  if (now_.engine && !running) {
    window_.message(shown(base::Is(now_.engine->Err(), base::ErrNoThread)
                              ? queue::MessageEngineNoThread
                              : queue::MessageEngineStopped));
  }
}

bool UploadsPanel::EngineRunning() const { return now_.engine && !now_.engine->Err(); }

void UploadsPanel::dismissFinished() {
  // A second click while a clear is running does nothing, and neither does a click with nothing
  // finished.
  if (window_.closing() || !now_.Ready() || clearingFinished_ || finishedCount_ == 0) return;
  clearingFinished_ = true;
  updateClearFinished();
  window_.runThenApply(
      [store = window_.store, ctx = window_.ctx, account = now_.accountID, origin = now_.origin] {
        return store->DismissFinishedUploads(ctx, account, origin);
      },
      [this, account = now_.accountID, origin = now_.origin](const base::Error& err) {
        clearingFinished_ = false;
        // The same text is used to show and to retract the message, so the two must stay
        // identical.
        const QString failed = Texts::tr("Could not clear finished uploads. Try again.");
        // A failure for an account that is no longer shown is left unreported, since the message
        // would seem to be about the current one.
        if (err && account == now_.accountID && origin == now_.origin) {
          window_.message(failed);
        } else if (!err) {
          window_.retract(failed);  // the try again worked
        }
        // The list is read again after a failure as well, and the fresh rows bring finishedCount_
        // up to date.
        Reload();
        updateClearFinished();
      });
}

// Asks without blocking: the function returns at once and answer is called when the dialog
// finishes. Escape or the close button counts as a rejection, so answer gets false.
void UploadsPanel::confirmRemoveDamaged(std::function<void(bool)> answer) {
  auto* confirm = new QDialog(window_.window);
  confirm->setAttribute(Qt::WA_DeleteOnClose);
  confirm->setWindowTitle(Texts::tr("Cancel this upload?"));
  auto* text = new QLabel(
      Texts::tr("Its record is damaged, so it will be removed from the list. Add the photo "
                "again, or publish it again from Lightroom."));
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(Texts::tr("Cancel upload"), QDialogButtonBox::AcceptRole);
  buttons->addButton(Texts::tr("Keep upload"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, confirm, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, confirm, &QDialog::reject);
  auto* layout = new QVBoxLayout(confirm);
  layout->addWidget(text, 1);
  layout->addWidget(buttons);
  QObject::connect(confirm, &QDialog::finished, confirm, [answer = std::move(answer)](int result) {
    answer(result == QDialog::Accepted);
  });
  confirm->open();
}

// Opens the dialog for one row and returns while it is still open. The job is a reference into the
// model, which a reload may replace, so whatever the buttons need later is copied out first.
void UploadsPanel::uploadActions(const journal::ListedJob& job) {
  if (!EngineRunning()) return;
  // The buttons use the engine running now, without keeping it alive once the window
  // has let it go.
  std::weak_ptr<queue::Engine> engine = now_.engine;

  auto* dialog = new QDialog(window_.window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromStdString(job.Filename));
  auto* layout = new QVBoxLayout(dialog);

  // A pause left on a completed job is ignored, as in uploadDetail, so the button then offers
  // "Pause".
  const bool paused = job.Control == journal::ControlPause && job.State != journal::StateComplete;
  auto* row = new QHBoxLayout;
  auto* pause = new QPushButton(paused ? Texts::tr("Resume") : Texts::tr("Pause"));
  auto* retry = new QPushButton(Texts::tr("Retry"));
  // Retrying would send the same invalid photo again.
  retry->setEnabled(!job.InvalidPhoto);
  auto* cancel = new QPushButton(Texts::tr("Cancel upload"));
  // A damaged record can only be cancelled: nothing else could act on it.
  pause->setVisible(!job.Damaged);
  retry->setVisible(!job.Damaged);
  row->addWidget(pause);
  row->addWidget(retry);
  row->addWidget(cancel);
  row->addStretch();

  // The stored message is shown in full only for jobs that need attention; other states leave the
  // dialog with just its buttons.
  const bool explain = job.State == journal::StateAttention && !job.Message.empty();
  if (explain) {
    auto* text = new QLabel(shown(job.Message));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);
  }
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(Texts::tr("Close"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (explain) dialog->resize(400, 200);

  // Runs one engine call in the background. The weak pointer is locked only there, so the engine
  // is held just for the length of the call. If it has gone by then, err keeps ErrEngineGone and
  // the user is told that the change was not saved.
  const auto perform = [this, engine](std::function<base::Error(queue::Engine&)> call) {
    window_.run([this, engine, call = std::move(call)] {
      base::Error err = ErrEngineGone;
      if (auto running = engine.lock()) err = call(*running);
      window_.dispatch([this, err] {
        if (window_.closing()) return;
        if (err) {
          window_.message(Texts::tr("Could not save this change. Check free space and try again."));
        }
        // Reloads whether or not the call worked, so the row shows what the journal really holds.
        Reload();
      });
    });
  };
  // Closes the dialog before the work starts, so one opening yields at most one command. perform
  // is captured by value and does not depend on the dialog.
  const auto act = [dialog, perform](std::function<base::Error(queue::Engine&)> call) {
    dialog->accept();
    perform(std::move(call));
  };
  const std::string id = job.ID;
  // Resuming means clearing the control: a paused job is sent ControlNone, any other ControlPause.
  const std::string control = paused ? journal::ControlNone : journal::ControlPause;
  QObject::connect(pause, &QPushButton::clicked, dialog, [act, id, control] {
    act([=](queue::Engine& e) { return e.Command(id, control); });
  });
  QObject::connect(retry, &QPushButton::clicked, dialog,
                   [act, id] { act([=](queue::Engine& e) { return e.Retry(id); }); });
  if (job.Damaged) {
    // Removing the record cannot be undone, so it is asked first.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this, dialog, perform, id] {
      dialog->accept();
      // The answer comes after this dialog has closed, so perform and id are copied into it.
      // Declining leaves the record untouched.
      confirmRemoveDamaged([perform, id](bool accepted) {
        if (accepted) perform([=](queue::Engine& e) { return e.RemoveDamaged(id); });
      });
    });
  } else {
    QObject::connect(cancel, &QPushButton::clicked, dialog, [act, id] {
      act([=](queue::Engine& e) { return e.Command(id, journal::ControlCancel); });
    });
  }
  dialog->open();
}

// Chooses between three states: a running batch with bar and text, a held Pause all with text
// alone, or nothing. Must follow applyJobs, which stores the pause state read in the same load.
void UploadsPanel::applyProgress(const BatchProgress& progress) {
  // The test for a total above zero also guards the division below. Within this function the name
  // hides the translation function shown().
  const bool shown = progress.Uploading && progress.Total > 0;
  QString line;
  if (shown) {
    line = progressLine(progress.Sent, progress.Total, progress.BytesPerSecond);
    // 16.8 MB sent of 20 MB sets the bar to 840 of 1000.
    progressBar_->setValue(static_cast<int>(progress.Sent * 1000 / progress.Total));
    progressBar_->setAccessibleDescription(line);
  } else if (pausedAll_.Held) {
    // Under the count line while Pause all holds and nothing is uploading.
    line = Texts::tr("Uploads paused. New photos wait until you choose Resume all.");
  }
  progressLabel_->setText(line);
  progressBar_->setVisible(shown);
  progressLabel_->setVisible(!line.isEmpty());
  updateHeader();
  // An empty line is passed on too, so that the host can drop the progress it showed before.
  host_.progress(line);
  // The host is asked at the moment a batch ends, so a changed setting applies to a batch already
  // under way.
  if (progress.Ended && host_.notifyWhenFinished()) {
    notifier_->Notify(batchEndText(*progress.Ended));
  }
}

}  // namespace brenvale::ui
