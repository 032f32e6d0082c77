// The actions dialog of one upload row: pause or resume, retry, cancel. Each choice
// is an engine call in the background followed by a reload.
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "queue/engine.h"
#include "ui/main_window.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {
// Stays the result of an action whose engine is already gone, so the user sees the same message as
// for a failed call.
const base::Error ErrEngineGone = base::Error::New("the upload engine has stopped");
}  // namespace

// Returns as soon as the dialog is shown; answer runs later, when the dialog finishes. Escape
// rejects the dialog, so dismissing it that way keeps the upload.
void Window::confirmRemoveDamaged(std::function<void(bool)> answer) {
  auto* confirm = new QDialog(window_);
  confirm->setAttribute(Qt::WA_DeleteOnClose);
  confirm->setWindowTitle("Cancel this upload?");
  auto* text = new QLabel(
      "Its record is damaged, so it will be removed from the list. Add the photo again, or "
      "publish it again from Lightroom.");
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton("Cancel upload", QDialogButtonBox::AcceptRole);
  buttons->addButton("Keep upload", QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, confirm, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, confirm, &QDialog::reject);
  auto* layout = new QVBoxLayout(confirm);
  layout->addWidget(text, 1);
  layout->addWidget(buttons);
  // finished follows both accept and reject, so one connection reports either outcome.
  QObject::connect(confirm, &QDialog::finished, confirm, [answer = std::move(answer)](int result) {
    answer(result == QDialog::Accepted);
  });
  confirm->open();
}

// Builds the dialog from the job as it was listed. The dialog outlives this call, so the button
// handlers capture copies of the ID and control, not the job reference.
void Window::uploadActions(const journal::ListedJob& job) {
  if (!engineRunning()) return;
  // The buttons use the engine running now, without keeping it alive once the window
  // has let it go.
  std::weak_ptr<queue::Engine> engine = shown_.engine;

  auto* dialog = new QDialog(window_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromStdString(job.Filename));
  auto* layout = new QVBoxLayout(dialog);

  // A pause still recorded on a completed upload does not count, so its button reads Pause, not
  // Resume.
  const bool paused = job.Control == journal::ControlPause && job.State != journal::StateComplete;
  auto* row = new QHBoxLayout;
  auto* pause = new QPushButton(paused ? "Resume" : "Pause");
  auto* retry = new QPushButton("Retry");
  retry->setEnabled(!job.InvalidPhoto);
  auto* cancel = new QPushButton("Cancel upload");
  // A damaged record can only be cancelled: nothing else could act on it.
  pause->setVisible(!job.Damaged);
  retry->setVisible(!job.Damaged);
  row->addWidget(pause);
  row->addWidget(retry);
  row->addWidget(cancel);
  row->addStretch();

  const bool explain = job.State == journal::StateAttention && !job.Message.empty();
  if (explain) {
    auto* text = new QLabel(QString::fromStdString(job.Message));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);
  }
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton("Close", QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (explain) dialog->resize(400, 200);

  // Makes the engine call inside run, then passes only the error to ops_.dispatch, where the
  // window is touched. The list is reloaded after a failure too, so the rows show what is
  // recorded.
  const auto perform = [this, engine](std::function<base::Error(queue::Engine&)> call) {
    run([this, engine, call = std::move(call)] {
      base::Error err = ErrEngineGone;
      // The locked pointer keeps the engine alive for the length of the call. If the lock fails,
      // call never runs and err keeps ErrEngineGone.
      if (auto running = engine.lock()) err = call(*running);
      ops_.dispatch([this, err] {
        // Tested when the dispatched step runs, because the window may have started closing during
        // the engine call.
        if (closing_) return;
        if (err) message("Could not save this change. Check free space and try again.");
        reload();
      });
    });
  };
  // Closes the dialog before the work starts. perform holds no pointer to the dialog, so the call
  // can finish after the dialog has deleted itself.
  const auto act = [dialog, perform](std::function<base::Error(queue::Engine&)> call) {
    dialog->accept();
    perform(std::move(call));
  };
  const std::string id = job.ID;
  // Chosen together with the button's label: a paused job gets ControlNone, any other gets
  // ControlPause.
  const std::string control = paused ? journal::ControlNone : journal::ControlPause;
  QObject::connect(pause, &QPushButton::clicked, dialog, [act, id, control] {
    act([=](queue::Engine& e) { return e.Command(id, control); });
  });
  QObject::connect(retry, &QPushButton::clicked, dialog,
                   [act, id] { act([=](queue::Engine& e) { return e.Retry(id); }); });
  if (job.Damaged) {
    // Removing the record cannot be undone, so it is asked first.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this, dialog, perform, id] {
      // The question opens as a child of window_, not of this dialog, and holds its own copy of
      // perform, so it outlasts the dialog closed here.
      dialog->accept();
      confirmRemoveDamaged([perform, id](bool accepted) {
        if (accepted) perform([=](queue::Engine& e) { return e.RemoveDamaged(id); });
      });
    });
  } else {
    // An undamaged record takes the same Command path as pause and resume, with no second
    // question.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [act, id] {
      act([=](queue::Engine& e) { return e.Command(id, journal::ControlCancel); });
    });
  }
  dialog->open();
}

}  // namespace brenvale::ui
