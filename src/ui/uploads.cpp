// The upload engine of the connected account and the list that follows it.
#include <QLabel>
#include <QListView>
#include <QStackedLayout>

#include "queue/engine.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {
constexpr auto kEngineStopLimit = std::chrono::seconds(10);
}

void Window::startEngine(const std::string& token, const std::string& account) {
  if (token.empty() || closing_) return;
  uploadAccount_ = account;
  uploadOrigin_ = connection_->Client->Origin();
  engine_ = queue::Engine::Start(ctx_, store_, *connection_->Client, account, uploadOrigin_, token,
                                 [this] {
                                   // Engine tasks call this; the list reloads on the UI thread.
                                   ops_.dispatch([this] {
                                     if (!closing_) reload();
                                   });
                                 });
  reload();
}

base::Error Window::stopEngine(queue::Engine* engine) {
  if (!engine) return {};
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kEngineStopLimit);
  base::Error err = engine->Stop(ctx);
  cancel();
  return err;
}

void Window::reload() {
  const int64_t generation = ++reloadGeneration_;
  run([this, generation, account = uploadAccount_, origin = uploadOrigin_] {
    auto jobs = store_.VisibleUploads(ctx_, account, origin);
    ops_.dispatch([this, generation, jobs = std::move(jobs)]() mutable {
      if (closing_ || generation != reloadGeneration_) return;
      if (!jobs.ok()) {
        message("Could not load your uploads. Check free space and reopen the uploader.");
        return;
      }
      applyJobs(std::move(*jobs));
    });
  });
}

void Window::applyJobs(std::vector<journal::Job> jobs) {
  uploadJobs_ = std::move(jobs);
  finishedCount_ = 0;
  int64_t ready = 0;
  for (const auto& job : uploadJobs_) {
    if (job.CanDismiss()) ++finishedCount_;
    if (job.State == "complete") ++ready;
  }
  const bool any = !uploadJobs_.empty();
  auto* stack = static_cast<QStackedLayout*>(list_->parentWidget()->layout());
  stack->setCurrentWidget(any ? static_cast<QWidget*>(list_) : empty_);
  countLabel_->setText(QString::fromStdString(std::to_string(ready) + " of " +
                                              photos(static_cast<int64_t>(uploadJobs_.size())) +
                                              " ready"));
  countLabel_->setVisible(any);
  updateControls();
  if (engine_ && engine_->Err()) {
    message(
        "Uploads stopped because progress could not be saved. Check free space and reopen the "
        "uploader.");
  }
}

}  // namespace brenvale::ui
