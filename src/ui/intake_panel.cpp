// Adding photos: the choosers, the refusals and the intake as a counted background task.
#include "ui/intake_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

#include "ui/intake.h"
#include "ui/texts.h"

namespace brenvale::ui {

namespace {

// A theme icon, or the style's own picture where the desktop has no icon theme.
QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

}  // namespace

IntakePanel::IntakePanel(WindowServices window, Host host)
    : window_(std::move(window)), host_(std::move(host)) {
  controls_ = new QWidget;
  auto* row = new QHBoxLayout(controls_);
  row->setContentsMargins(0, 0, 0, 0);
  choose_ = new QPushButton(themeIcon("document-open", QStyle::SP_DirOpenIcon), "Choose photo");
  choose_->setProperty("importance", "high");
  choose_->setDefault(true);
  folder_ = new QPushButton("Choose folder");
  stop_ = new QPushButton("Stop adding");
  stop_->hide();
  row->addWidget(choose_);
  row->addWidget(folder_);
  row->addWidget(stop_);
  QObject::connect(choose_, &QPushButton::clicked, this, [this] {
    choose(host_.choosePhoto, "Could not open this photo. Try choosing it again.");
  });
  QObject::connect(folder_, &QPushButton::clicked, this, [this] {
    choose(host_.chooseFolder, "Could not open this folder. Check its permissions and try again.");
  });
  QObject::connect(stop_, &QPushButton::clicked, this, [this] {
    if (stopAdding_) stopAdding_();
  });
}

void IntakePanel::Update(bool canAdd) {
  choose_->setEnabled(canAdd && !adding_);
  folder_->setEnabled(canAdd && !adding_);
  stop_->setVisible(adding_);
}

void IntakePanel::choose(const std::function<base::Result<std::string>(QWidget*)>& chooser,
                         const char* failure) {
  auto chosen = chooser(window_.window);
  if (!chosen.ok()) {
    window_.message(failure);
    return;
  }
  if (!chosen->empty()) Add({*chosen});
}

void IntakePanel::Add(const std::vector<std::string>& paths) {
  if (host_.sceneUnavailable()) {
    window_.message("Choose an available scene before adding photos.");
    return;
  }
  const account::Snapshot& now = host_.shown();
  if (!now.CanAddPhotos()) {
    window_.message("Connect your account and choose a gallery first.");
    return;
  }
  if (adding_) {
    window_.message("Photos are still being added. Wait a moment before adding more.");
    return;
  }
  if (window_.closing()) return;
  adding_ = true;
  Update(false);
  host_.changed();
  window_.message("Adding photos…");

  auto [ctx, cancel] = base::WithCancel(window_.ctx);
  stopAdding_ = cancel;
  const platform::Destination& d = now.destination;
  const journal::Destination destination{d.Gallery, d.Scene,
                                         destinationName(d.Name, d.Gallery, d.SceneName)};
  window_.run([this, ctx = ctx, cancel = cancel, paths, destination, account = now.accountID,
             origin = now.origin] {
    IntakeOutcome outcome =
        RunIntake(ctx, paths, [&](const std::vector<journal::Candidate>& batch) {
          return window_.store->AcceptUploads(ctx, batch, destination, account, origin);
        });
    window_.dispatch([this, text = intakeResult(outcome)] {
      if (window_.closing()) return;
      adding_ = false;
      stopAdding_ = nullptr;
      host_.changed();
      host_.added();
      window_.message(text);
    });
    cancel();
  });
}

}  // namespace brenvale::ui
