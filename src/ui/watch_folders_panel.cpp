// The watch folders' line in the window and their section in Settings.
#include "ui/watch_folders_panel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "account/intake.h"
#include "ui/panel.h"
#include "ui/qt_text.h"

namespace brenvale::ui {

namespace {

std::string folderName(const std::string& folder) {
  std::string name = std::filesystem::path(folder).filename();
  return name.empty() ? folder : name;
}

std::string incompletePhotos(size_t count) {
  return count == 1 ? "1 incomplete photo"
                    : account::formatCount(int64_t(count)) + " incomplete photos";
}

// The folder as its owner knows it: the home folder as "~".
std::string shownPath(const std::string& folder) {
  const std::string home = QDir::homePath().toStdString();
  if (folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 &&
      folder[home.size()] == '/') {
    return "~" + folder.substr(home.size());
  }
  return folder;
}

}  // namespace

std::string watchStateText(const account::WatchState& state) {
  using State = account::WatchState::State;
  switch (state.state) {
    case State::kWatching:
      return "Watching";
    case State::kPolled:
      if (state.reason == "network folder")
        return "Checked every minute: changes on network folders are not reported";
      if (state.reason == "no inotify watch left")
        return "Checked every minute: the system’s limit of watched folders is reached";
      if (state.reason == "no events") return "Checked every minute: changes are not reported";
      return "Checked every minute";
    case State::kPaused:
      return "Paused";
    case State::kWaiting:
      return "Waits for its account to be connected";
    case State::kGone:
      return "Folder not found";
  }
  return "";
}

std::string watchLine(const account::WatchState& state) {
  std::string line = folderName(state.watch.Folder) + ": " + watchStateText(state);
  if (state.added > 0) line += " · " + account::photos(state.added) + " added";
  if (!state.incomplete.empty()) line += " · " + incompletePhotos(state.incomplete.size());
  return line;
}

std::string watchTrayLine(const std::vector<account::WatchState>& states) {
  if (states.empty()) return "";
  int64_t added = 0;
  for (const auto& state : states) added += state.added;
  return "Watch folders: " + account::photos(added) + " added";
}

WatchFoldersPanel::WatchFoldersPanel(WindowServices window, Host host)
    : window_(std::move(window)), host_(std::move(host)) {
  line_ = new QWidget;
  auto* lineLayout = new QHBoxLayout(line_);
  lineLayout->setContentsMargins(0, 0, 0, 0);
  lineText_ = mutedText(new QLabel);
  lineText_->setObjectName("watchFolders");
  lineText_->setWordWrap(true);
  lineLayout->addWidget(lineText_, 1);
  line_->hide();

  // Kept in a hidden holder until a dialog takes it, so it keeps its state between
  // dialogs.
  holder_ = new QWidget(window_.window);
  holder_->hide();
  section_ = new QWidget(holder_);
  auto* layout = new QVBoxLayout(section_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* intro =
      new QLabel("Photos saved into these folders or their sub-folders upload by themselves.");
  intro->setWordWrap(true);
  layout->addWidget(intro);
  list_ = new QListWidget;
  list_->setAccessibleName("Watch folders");
  list_->setMinimumHeight(96);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  add_ = new QPushButton("Add folder");
  pause_ = new QPushButton("Pause");
  remove_ = new QPushButton("Remove");
  buttons->addWidget(add_);
  buttons->addWidget(pause_);
  buttons->addWidget(remove_);
  buttons->addStretch();
  layout->addLayout(buttons);
  note_ = mutedText(new QLabel);
  note_->setObjectName("watchFoldersNote");
  note_->setWordWrap(true);
  layout->addWidget(note_);

  QObject::connect(add_, &QPushButton::clicked, this, [this] { add(); });
  QObject::connect(pause_, &QPushButton::clicked, this, [this] { pauseSelected(); });
  QObject::connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
  QObject::connect(list_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
  Refresh();
}

void WatchFoldersPanel::Open() {
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    return;
  }
  auto* dialog = new QDialog(window_.window);
  dialog->setWindowTitle("Watch folders");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->resize(460, 360);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(section_, 1);
  section_->show();
  auto* buttons = new QDialogButtonBox;
  QObject::connect(buttons->addButton("Done", QDialogButtonBox::AcceptRole), &QPushButton::clicked,
                   dialog, &QDialog::accept);
  layout->addWidget(buttons);
  // The section outlives the dialog: it goes back to the holder when it closes.
  QObject::connect(dialog, &QDialog::finished, this, [this] {
    section_->setParent(holder_);
    dialog_ = nullptr;
  });
  dialog_ = dialog;
  updateButtons();
  dialog->open();
}

void WatchFoldersPanel::Use(account::Watches* watches) {
  watches_ = watches;
  Refresh();
}

void WatchFoldersPanel::Refresh() {
  const std::string current = selected() ? selected()->watch.ID : "";
  states_ = watches_ ? watches_->List() : std::vector<account::WatchState>{};

  std::string lines;
  std::string incomplete;
  for (const auto& state : states_) {
    lines += (lines.empty() ? "" : "\n") + watchLine(state);
    for (const auto& path : state.incomplete) {
      incomplete += (incomplete.empty() ? "" : "\n") + shownPath(path);
    }
  }
  lineText_->setText(q(lines));
  lineText_->setToolTip(incomplete.empty() ? QString()
                                           : q("Incomplete, not uploaded:\n" + incomplete));
  line_->setVisible(!states_.empty());

  {
    QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto& state : states_) {
      std::string text = shownPath(state.watch.Folder) + "\n" + state.watch.Destination.Name +
                         " · " + watchStateText(state);
      if (!state.incomplete.empty()) text += " · " + incompletePhotos(state.incomplete.size());
      auto* item = new QListWidgetItem(q(text), list_);
      item->setData(Qt::UserRole, q(state.watch.ID));
      std::string names;
      for (const auto& path : state.incomplete) names += "\n" + shownPath(path);
      if (!names.empty()) item->setToolTip(q("Incomplete, not uploaded:" + names));
      if (state.watch.ID == current) list_->setCurrentItem(item);
    }
  }
  updateButtons();
  int64_t added = 0;
  for (const auto& state : states_) added += state.added;
  if (added > added_ && host_.added) host_.added();
  added_ = added;
  if (host_.changed) host_.changed();
}

const account::WatchState* WatchFoldersPanel::selected() const {
  if (!list_) return nullptr;
  const QListWidgetItem* item = list_->currentItem();
  if (!item) return nullptr;
  const std::string id = item->data(Qt::UserRole).toString().toStdString();
  for (const auto& state : states_) {
    if (state.watch.ID == id) return &state;
  }
  return nullptr;
}

void WatchFoldersPanel::updateButtons() {
  const account::Snapshot& now = host_.shown();
  const bool canAdd = watches_ && now.CanAddPhotos();
  add_->setEnabled(canAdd && !busy_);
  if (!watches_) {
    note_->setText("");
  } else if (!now.SignedIn()) {
    note_->setText("Connect your account to add a watch folder.");
  } else if (!now.destinationChosen) {
    note_->setText("Choose a gallery in the window to add a watch folder.");
  } else {
    note_->setText(q("Photos saved into a new watch folder upload to " +
                     account::destinationName(now.destination.Name, now.destination.Gallery,
                                              now.destination.SceneName) +
                     "."));
  }
  const account::WatchState* chosen = selected();
  const bool paused = chosen && chosen->watch.Paused;
  pause_->setText(paused ? "Resume" : "Pause");
  pause_->setEnabled(chosen && !busy_ &&
                     (paused || chosen->state != account::WatchState::State::kWaiting));
  remove_->setEnabled(chosen && !busy_);
}

void WatchFoldersPanel::add() {
  if (!watches_ || busy_) return;
  const account::Snapshot& now = host_.shown();
  if (!now.CanAddPhotos()) return;
  auto chosen = host_.chooseFolder(section_->window(), QDir::homePath().toStdString());
  if (!chosen.ok()) {
    window_.message("Could not open this folder. Check its permissions and try again.");
    return;
  }
  if (chosen->empty()) return;
  const journal::Destination destination{
      now.destination.Gallery, now.destination.Scene,
      account::destinationName(now.destination.Name, now.destination.Gallery,
                               now.destination.SceneName)};
  const std::string folder = *chosen;
  change(
      [folder, destination](account::Watches& watches) {
        auto added = watches.Add(folder, destination);
        return added.ok() ? base::Error() : added.error();
      },
      "Could not add the watch folder. Try again.");
}

void WatchFoldersPanel::pauseSelected() {
  const account::WatchState* chosen = selected();
  if (!chosen) return;
  const std::string id = chosen->watch.ID;
  const bool pause = !chosen->watch.Paused;
  change([id, pause](account::Watches& watches) { return watches.Pause(id, pause); },
         "Could not change the watch folder. Try again.");
}

void WatchFoldersPanel::removeSelected() {
  const account::WatchState* chosen = selected();
  if (!chosen) return;
  const std::string id = chosen->watch.ID;
  change([id](account::Watches& watches) { return watches.Remove(id); },
         "Could not remove the watch folder. Try again.");
}

void WatchFoldersPanel::change(std::function<base::Error(account::Watches&)> change,
                               std::string failure) {
  busy_ = true;
  updateButtons();
  account::Watches* watches = watches_;
  window_.run([this, watches, change = std::move(change), failure = std::move(failure)] {
    base::Error err = change(*watches);
    window_.dispatch([this, err, failure] {
      if (window_.closing()) return;
      busy_ = false;
      if (err.Is(journal::ErrWatchedAlready)) {
        window_.message("This folder is already watched for this gallery.");
      } else if (err) {
        window_.message(failure);
      }
      Refresh();
    });
  });
}

}  // namespace brenvale::ui
