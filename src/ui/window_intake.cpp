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

// A file URL's path as the file system's bytes. A name that is not UTF-8 arrives
// percent-encoded, and only the encoded form keeps its bytes: as text it would name
// another file, or none.
std::string localPath(const QUrl& url) {
  if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) {
    return url.toLocalFile().toStdString();  // a host's share: not on this computer
  }
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

// The dropped items with the scheme "file", in order, by their paths.
std::vector<std::string> droppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.scheme() != QLatin1String("file")) continue;
    // A NUL names no file: the system would take only what comes before it.
    if (std::string path = localPath(url); path.find('\0') == std::string::npos) {
      paths.push_back(std::move(path));
    }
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
