// Adding photos: the choosers, dropping onto the window, the refusals and the intake
// as a counted background task.
#include "ui/intake.h"

#include <QListView>
#include <QMimeData>
#include <QUrl>

#include "ui/destination_panel.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui/uploads_panel.h"
#include "ui/window.h"

namespace brenvale::ui {

IntakeOutcome RunIntake(const base::Context& ctx, const std::vector<std::string>& paths,
                        const AcceptBatch& accept, const ScanPaths& scan) {
  IntakeOutcome outcome;
  std::vector<journal::Candidate> batch;
  batch.reserve(IntakeBatch);
  auto flush = [&]() -> base::Error {
    auto added = accept(batch);
    if (!added.ok()) return added.error();
    outcome.Added += *added;
    batch.clear();
    return {};
  };
  auto [summary, err] = scan(ctx, paths, [&](journal::Candidate candidate) -> base::Error {
    batch.push_back(std::move(candidate));
    if (batch.size() >= IntakeBatch) return flush();
    return {};
  });
  if (!err && !batch.empty()) err = flush();
  outcome.Summary = summary;
  outcome.Err = err;
  outcome.Cancelled = ctx.Done();
  return outcome;
}

std::string intakeResult(const IntakeOutcome& outcome) {
  if (!outcome.Err) return intakeSummary(outcome.Added, outcome.Summary);
  if (outcome.Cancelled) return "Stopped adding photos. " + photos(outcome.Added) + " added.";
  return "Added " + photos(outcome.Added) +
         ". Could not add the remaining files. Check free space and folder access.";
}

void Window::AddPaths(const std::vector<std::string>& paths) {
  if (destination_->SceneUnavailable()) {
    message("Choose an available scene before adding photos.");
    return;
  }
  if (!shown_.CanAddPhotos()) {
    message("Connect your account and choose a gallery first.");
    return;
  }
  if (scanning_) {
    message("Photos are still being added. Wait a moment before adding more.");
    return;
  }
  if (closing_) return;
  scanning_ = true;
  updateControls();
  uploads_->RepaintRows();
  message("Adding photos…");

  auto [ctx, cancel] = base::WithCancel(ctx_);
  scanCancel_ = cancel;
  const platform::Destination& d = shown_.destination;
  const journal::Destination destination{d.Gallery, d.Scene,
                                         destinationName(d.Name, d.Gallery, d.SceneName)};
  run([this, ctx = ctx, cancel = cancel, paths, destination, account = shown_.accountID,
       origin = shown_.origin] {
    IntakeOutcome outcome =
        RunIntake(ctx, paths, [&](const std::vector<journal::Candidate>& batch) {
          return store_.AcceptUploads(ctx, batch, destination, account, origin);
        });
    ops_.dispatch([this, text = intakeResult(outcome)] {
      if (closing_) return;
      scanning_ = false;
      scanCancel_ = nullptr;
      updateControls();
      uploads_->Reload();
      message(text);
    });
    cancel();
  });
}

void Window::choosePhoto() {
  auto chosen = ops_.choosePhoto(window_);
  if (!chosen.ok()) {
    message("Could not open this photo. Try choosing it again.");
    return;
  }
  if (!chosen->empty()) AddPaths({*chosen});
}

void Window::chooseFolder() {
  auto chosen = ops_.chooseFolder(window_);
  if (!chosen.ok()) {
    message("Could not open this folder. Check its permissions and try again.");
    return;
  }
  if (!chosen->empty()) AddPaths({*chosen});
}

namespace {

// The dropped items with the scheme "file", in order, by their paths.
std::vector<std::string> droppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.scheme() == QLatin1String("file")) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!droppedPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const auto paths = droppedPaths(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  hooks_.dropped(paths);
}

}  // namespace brenvale::ui
