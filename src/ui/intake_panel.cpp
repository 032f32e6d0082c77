// Adding photos: the choosers, the refusals and the intake as a counted background task.
#include "ui/intake_panel.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <filesystem>

#include "account/intake.h"
#include "ui/texts.h"
#include "ui/theme_icon.h"
#include "ui/translation.h"

namespace brenvale::ui {

// Builds the buttons and the line for waiting hand-offs, and runs at most one intake at a time.
// The choosers reach start() through Add(), which refuses with a message, while hand-offs queue
// until Update() finds that adding is possible. start() copies its input into a background task,
// and the outcome returns through window_.dispatch, where the panel's state changes. adding_
// guards against a second intake; handingOver_ marks the front of handoffs_ as the one being
// added, and that entry stays queued until its outcome arrives.
IntakePanel::IntakePanel(WindowServices window, Host host, QWidget* controlsParent,
                         QWidget* waitingParent)
    : window_(std::move(window)), host_(std::move(host)) {
  controls_ = new QWidget(controlsParent);
  auto* row = new QHBoxLayout(controls_);
  row->setContentsMargins(0, 0, 0, 0);
  choose_ = new QPushButton(themeIcon("document-open", QStyle::SP_DirOpenIcon),
                            Texts::tr("Choose photo"), controls_);
  choose_->setProperty("importance", "high");
  choose_->setDefault(true);
  folder_ = new QPushButton(Texts::tr("Choose folder"), controls_);
  stop_ = new QPushButton(Texts::tr("Stop adding"), controls_);
  stop_->hide();
  row->addWidget(choose_);
  row->addWidget(folder_);
  row->addWidget(stop_);
  QObject::connect(choose_, &QPushButton::clicked, this, [this] { choosePhotos(); });
  QObject::connect(folder_, &QPushButton::clicked, this, [this] { chooseFolder(); });
  QObject::connect(stop_, &QPushButton::clicked, this, [this] {
    // Empty while no intake runs, and calling an empty std::function would throw. Stopping only
    // cancels the context; adding_ stays true until the outcome is back.
    if (stopAdding_) stopAdding_();
  });

  waiting_ = new QWidget(waitingParent);
  auto* line = new QHBoxLayout(waiting_);
  line->setContentsMargins(0, 0, 0, 0);
  waitingText_ = new QLabel(waiting_);
  waitingText_->setObjectName("handoffWaiting");
  waitingText_->setWordWrap(true);
  auto* drop = new QPushButton(Texts::tr("Discard"), waiting_);
  drop->setObjectName("cancelHandoff");
  drop->setAccessibleDescription(Texts::tr("Discard the photos handed over by another program"));
  line->addWidget(waitingText_, 1);
  line->addWidget(drop);
  QObject::connect(drop, &QPushButton::clicked, this, [this] { dropWaiting(); });
  waiting_->hide();
}

// Keeps canAdd for HandOver() and start(), which call this again without a new answer from the
// window. The end of an intake does not call it directly, so the next hand-off waits for the next
// call, for which host_.changed() gives the window the occasion.
void IntakePanel::Update(bool canAdd) {
  canAdd_ = canAdd;
  choose_->setEnabled(canAdd && !adding_);
  folder_->setEnabled(canAdd && !adding_);
  stop_->setVisible(adding_);
  // start() sets adding_ before it calls back into Update(), so the nested call skips this branch.
  if (canAdd && !adding_ && !handoffs_.empty() && !window_.closing()) {
    start(handoffs_.front().paths, handoffs_.front().id);
  }
  showWaiting();
}

void IntakePanel::HandOver(Handoff handoff) {
  // The hand-off being added is still in the queue, so a repeat of its id is dropped too.
  for (const auto& queued : handoffs_) {
    if (queued.id == handoff.id) return;
  }
  handoffs_.push_back(std::move(handoff));
  Update(canAdd_);
}

void IntakePanel::showWaiting() {
  // The hand-off being added is reported like any intake; the ones after it wait.
  int64_t paths = 0, folders = 0;
  // With a first hand-off being added and a second of 3 paths, 1 of them a folder, the loop starts
  // at 1 and the text speaks of 2 photos and 1 folder.
  for (size_t i = handingOver_ ? 1 : 0; i < handoffs_.size(); ++i) {
    paths += static_cast<int64_t>(handoffs_[i].paths.size());
    folders += handoffs_[i].folders;
  }
  waiting_->setVisible(paths > 0);
  if (paths == 0) return;
  const QString what = handedOverItems(paths - folders, folders);
  const account::Snapshot& now = host_.shown();
  QString text;
  // The first unmet condition is the one named, so the user gets one step at a time: account, then
  // gallery, then scene.
  if (!now.Ready()) {
    text = Texts::tr("Connect your account to upload %1.");
  } else if (!now.destinationChosen) {
    text = Texts::tr("Choose a gallery to upload %1.");
  } else if (host_.sceneUnavailable()) {
    text = Texts::tr("Choose an available scene to upload %1.");
  } else {
    text = Texts::tr("Adding %1 next.");
  }
  waitingText_->setText(text.arg(what));
}

void IntakePanel::dropWaiting() {
  // Works from the back so that the front entry survives while it is being added: of three, two
  // go. The id is passed on before its entry is popped.
  while (handoffs_.size() > (handingOver_ ? 1u : 0u)) {
    host_.handedOver(handoffs_.back().id);
    handoffs_.pop_back();
  }
  showWaiting();
}

std::string IntakePanel::startIn() const {
  // A chooser asked for a folder that is not there opens in the working folder, which
  // means nothing to the user: the home folder stands in for a missing one.
  for (const std::string& folder :
       {lastFolder_,
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString()}) {
    // With the error code, a folder that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return folder;
  }
  return QDir::homePath().toStdString();
}

void IntakePanel::choosePhotos() {
  auto chosen = host_.choosePhotos(window_.window, startIn());
  if (!chosen.ok()) {
    window_.message(Texts::tr("Could not open this photo. Try choosing it again."));
    return;
  }
  if (chosen->empty()) return;
  // Set before Add(), so the folder is remembered even when adding is refused.
  lastFolder_ = std::filesystem::path(chosen->front()).parent_path().string();
  Add(*chosen);
}

void IntakePanel::chooseFolder() {
  auto chosen = host_.chooseFolder(window_.window, startIn());
  if (!chosen.ok()) {
    window_.message(Texts::tr("Could not open this folder. Check its permissions and try again."));
    return;
  }
  if (chosen->empty()) return;
  lastFolder_ = *chosen;
  Add({*chosen});
}

void IntakePanel::Add(const std::vector<std::string>& paths) {
  // Checked against what the window shows now, not canAdd_, because callers other than the buttons
  // can reach this while the buttons are disabled.
  if (host_.sceneUnavailable()) {
    window_.message(Texts::tr("Choose an available scene before adding photos."));
    return;
  }
  const account::Snapshot& now = host_.shown();
  if (!now.CanAddPhotos()) {
    window_.message(Texts::tr("Connect your account and choose a gallery first."));
    return;
  }
  if (adding_) {
    window_.message(Texts::tr("Photos are still being added. Wait a moment before adding more."));
    return;
  }
  // The empty id marks the user's own intake, so no queue entry is popped when it ends.
  start(paths, "");
}

void IntakePanel::start(const std::vector<std::string>& paths, const std::string& handoff) {
  if (window_.closing()) return;
  // Both flags must be set before Update(): otherwise it would start the same hand-off again, and
  // showWaiting() would count it as waiting.
  adding_ = true;
  handingOver_ = !handoff.empty();
  Update(canAdd_);
  host_.changed();
  window_.message(Texts::tr("Adding photos…"));

  auto [ctx, cancel] = base::WithCancel(window_.ctx);
  stopAdding_ = cancel;
  // Held by the intake: the window may take up another account meanwhile.
  window_.run([this, account = host_.account(), ctx = ctx, cancel = cancel, paths, handoff] {
    account::AddOutcome added = account->AddPhotos(ctx, paths, account::AddTarget::Chosen());
    const account::IntakeOutcome& outcome = added.intake;
    // A hand-off is done with once its photos are in, or the user stopped it; after a
    // failed write its request stays for the next start.
    const bool done = !added.refusal || outcome.Cancelled;
    // The account changed since the window last showed it.
    const bool refused = added.refusal && !outcome.Err;
    window_.dispatch([this, outcome, handoff, done, refused] {
      if (window_.closing()) return;
      adding_ = false;
      stopAdding_ = nullptr;
      // The front is still this hand-off: new ones join at the back and dropWaiting() spares it.
      // It leaves the queue even after a failure, so it is not retried at once, but only a
      // finished one is reported through handedOver().
      if (handingOver_) {
        handingOver_ = false;
        handoffs_.pop_front();
        if (done) host_.handedOver(handoff);
      }
      // Comes before changed(), which may start the next hand-off; that one's message then
      // replaces this result.
      window_.message(refused ? Texts::tr("Connect your account and choose a gallery first.")
                              : intakeResultText(outcome));
      host_.added();
      host_.changed();
    });
    // Releases the context; the outcome was already settled, so this does not turn it into a
    // cancelled one.
    cancel();
  });
}

}  // namespace brenvale::ui
