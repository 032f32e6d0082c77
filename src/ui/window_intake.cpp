// Photos added through the window's operations and dropped onto it.
#include <QMimeData>
#include <QUrl>

#include "ui/intake_panel.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui/uploads_panel.h"
#include "ui/window.h"

namespace brenvale::ui {

void Window::AddPaths(const std::vector<std::string>& paths) { intake_->Add(paths); }

// Reloads the list before the summary appears on the status line; once the window is closing, both
// are skipped.
void Window::Added(const QString& summary) {
  if (closing_) return;
  uploads_->Reload();
  message(summary);
}

void Window::HandOver(Handoff handoff) {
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

// One local file is enough to accept a mixed drag; dropEvent() filters the items again and passes
// on the local ones.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

// Repeats the test because Qt lets the target accept or refuse at each move, too.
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
