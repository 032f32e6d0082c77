// The intake's scan in batches and its outcome, and photos dropped onto the window.
#include "ui/intake.h"

#include <QMimeData>
#include <QUrl>

#include "ui/intake_panel.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui/window.h"

namespace brenvale::ui {

// Turns chosen, handed-over or dropped paths into journal jobs and a status text. The scan emits
// candidates one at a time into a buffer that is written whenever it is full, and the rest follows
// after a scan without error: 250 candidates are written as 100, 100 and 50. Batches written
// before an error stay counted in the outcome, which the status text then reports. Drops on the
// main window are reduced to local file paths and passed to its hook.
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

// Cancellation matters only together with an error: an intake that finished before the stop took
// effect gets the normal summary.
std::string intakeResult(const IntakeOutcome& outcome) {
  if (!outcome.Err) return intakeSummary(outcome.Added, outcome.Summary);
  if (outcome.Cancelled) return "Stopped adding photos. " + photos(outcome.Added) + " added.";
  return "Added " + photos(outcome.Added) +
         ". Could not add the remaining files. Check free space and folder access.";
}

void Window::AddPaths(const std::vector<std::string>& paths) { intake_->Add(paths); }

void Window::HandOver(Handoff handoff) {
  // Checked before Show, so a late hand-off does not bring a closing window back.
  if (closing_) return;
  Show();
  intake_->HandOver(std::move(handoff));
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

// Uses the same test as entering and dropping, so a drag without local files is not accepted at
// any stage.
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
