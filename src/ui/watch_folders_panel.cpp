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
#include "ui/dialog_size.h"
#include "ui/panel.h"
#include "ui/qt_text.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace brenvale::ui {

namespace {

// /data/photos gives "photos". A path that ends in a slash, or is just "/", has no last component,
// so the whole path is shown instead of an empty name.
QString folderName(const std::string& folder) {
  std::string name = std::filesystem::path(folder).filename();
  return q(name.empty() ? folder : name);
}

QString incompletePhotos(size_t count) {
  return Texts::tr("%Ln incomplete photo(s)", nullptr, static_cast<int>(count));
}

QString misnamedPhotos(size_t count) {
  return Texts::tr("%Ln photo(s) with names that are not valid text", nullptr,
                   static_cast<int>(count));
}

QString misnamedHeading() {
  return Texts::tr("Name not valid text, not uploaded. Rename to upload:");
}

// The folder as its owner knows it: the home folder as "~".
std::string shownPath(const std::string& folder) {
  const std::string home = QDir::homePath().toStdString();
  // With the home /home/me, /home/me/Pics becomes ~/Pics, while /home/me2/Pics fails the slash
  // test and stays whole. The home folder itself also stays whole: the strict size test keeps the
  // index below within the string.
  if (folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 &&
      folder[home.size()] == '/') {
    return "~" + folder.substr(home.size());
  }
  return folder;
}

}  // namespace

QString watchStateText(const account::WatchState& state) {
  using State = account::WatchState::State;
  switch (state.state) {
    case State::kWatching:
      return Texts::tr("Watching");
    case State::kPolled:
      // The reason is compared as exact text, so a reworded or new one falls through to the plain
      // "Checked every minute" below.
      if (state.reason == "network folder") {
        return Texts::tr("Checked every minute: changes on network folders are not reported");
      }
      if (state.reason == "no inotify watch left") {
        return Texts::tr("Checked every minute: the system’s limit of watched folders is reached");
      }
      if (state.reason == "no events") {
        return Texts::tr("Checked every minute: changes are not reported");
      }
      return Texts::tr("Checked every minute");
    case State::kPaused:
      return Texts::tr("Paused");
    case State::kWaiting:
      return Texts::tr("Waits for its account to be connected");
    case State::kGone:
      return Texts::tr("Folder not found");
  }
  return {};
}

QString watchLine(const account::WatchState& state) {
  QString line = Texts::tr("%1: %2", "folder: state")
                     .arg(folderName(state.watch.Folder), watchStateText(state));
  // Parts with a zero count are left out, so a folder with nothing to report reads just "Pics:
  // Watching".
  if (state.added > 0) {
    line += QStringLiteral(" · ") + Texts::tr("%1 added").arg(photosText(state.added));
  }
  if (!state.incomplete.empty()) {
    line += QStringLiteral(" · ") + incompletePhotos(state.incomplete.size());
  }
  if (!state.misnamed.empty()) {
    line += QStringLiteral(" · ") + misnamedPhotos(state.misnamed.size());
  }
  return line;
}

QString watchTrayLine(const std::vector<account::WatchState>& states) {
  // Only having no watches gives an empty line; watches that have added nothing still report their
  // zero.
  if (states.empty()) return {};
  int64_t added = 0;
  for (const auto& state : states) added += state.added;
  return Texts::tr("Watch folders: %1 added").arg(photosText(added));
}

WatchFoldersPanel::WatchFoldersPanel(WindowServices window, Host host)
    : window_(std::move(window)), host_(std::move(host)) {
  // No widgets or watches exist yet, so showLine, fillList and updateButtons return at once. What
  // remains is host_.changed, which therefore has to cope with being called before this
  // constructor returns.
  Refresh();
}

void WatchFoldersPanel::makeSection() {
  // Open and the test accessors all come through here, so whichever is first builds the widgets
  // and the later calls keep them.
  if (section_) return;
  // Kept in a hidden holder until a dialog takes it, so it keeps its state between
  // dialogs.
  holder_ = new QWidget(window_.window);
  holder_->hide();
  section_ = new QWidget(holder_);
  auto* layout = new QVBoxLayout(section_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* intro =
      new QLabel(Texts::tr("Photos saved into these folders or their sub-folders upload by "
                           "themselves."),
                 section_);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  list_ = new QListWidget(section_);
  list_->setAccessibleName(Texts::tr("Watch folders"));
  list_->setMinimumHeight(96);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  add_ = new QPushButton(Texts::tr("Add folder"), section_);
  pause_ = new QPushButton(Texts::tr("Pause"), section_);
  remove_ = new QPushButton(Texts::tr("Remove"), section_);
  buttons->addWidget(add_);
  buttons->addWidget(pause_);
  buttons->addWidget(remove_);
  buttons->addStretch();
  layout->addLayout(buttons);
  note_ = mutedText(new QLabel(section_));
  note_->setObjectName("watchFoldersNote");
  note_->setWordWrap(true);
  layout->addWidget(note_);

  // The widgets belong to the window, not to the panel. With this as the context object the
  // connections end with the panel, even if the widgets live longer.
  QObject::connect(add_, &QPushButton::clicked, this, [this] { add(); });
  QObject::connect(pause_, &QPushButton::clicked, this, [this] { pauseSelected(); });
  QObject::connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
  QObject::connect(list_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
  // Earlier refreshes skipped the list and buttons because they did not exist, so they catch up
  // here from states_, with no earlier selection to restore.
  fillList("");
  updateButtons();
}

QWidget* WatchFoldersPanel::MakeLine(QWidget* parent) {
  line_ = new QWidget(parent);
  auto* lineLayout = new QHBoxLayout(line_);
  lineLayout->setContentsMargins(0, 0, 0, 0);
  lineText_ = mutedText(new QLabel(line_));
  lineText_->setObjectName("watchFolders");
  lineText_->setWordWrap(true);
  lineLayout->addWidget(lineText_, 1);
  line_->hide();
  // The watches may have been read before the line was placed; this fills in their text and shows
  // the line if there are any.
  showLine();
  return line_;
}

void WatchFoldersPanel::Open() {
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    return;
  }
  makeSection();
  auto* dialog = new QDialog(window_.window);
  dialog->setWindowTitle(Texts::tr("Watch folders"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->resize(460, 360);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(section_, 1);
  // Changing a widget's parent hides it, and adding the section to the dialog's layout does that,
  // so it has to be shown explicitly.
  section_->show();
  auto* buttons = new QDialogButtonBox;
  QObject::connect(buttons->addButton(Texts::tr("Done"), QDialogButtonBox::AcceptRole),
                   &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(buttons);
  // The section outlives the dialog: it goes back to the holder when it closes.
  QObject::connect(dialog, &QDialog::finished, this, [this] {
    // The dialog deletes itself with its children on closing, so without this move list_, note_
    // and the buttons would dangle. Clearing dialog_ lets the next Open build a new dialog instead
    // of raising the closed one.
    section_->setParent(holder_);
    dialog_ = nullptr;
  });
  dialog_ = dialog;
  updateButtons();
  growToFit(dialog);
  dialog->open();
}

// The panel keeps only the pointer and does not own the watches. Refreshing at once replaces
// states_, so no rows of the previous watches remain; null leaves it empty and hides the line.
void WatchFoldersPanel::Use(account::Watches* watches) {
  watches_ = watches;
  Refresh();
}

void WatchFoldersPanel::showLine() {
  if (!line_) return;  // the window has not placed it yet
  QStringList lines;
  QStringList incomplete, misnamed;
  for (const auto& state : states_) {
    lines << watchLine(state);
    // The line has one row for each folder, but the tooltip pools the paths of all folders and
    // groups them by problem.
    for (const auto& path : state.incomplete) incomplete << q(shownPath(path));
    for (const auto& path : state.misnamed) misnamed << q(shownPath(path));
  }
  lineText_->setText(lines.join(QLatin1Char('\n')));
  QStringList tip;
  if (!incomplete.empty()) {
    tip << Texts::tr("Incomplete, not uploaded:") + QLatin1Char('\n') + incomplete.join('\n');
  }
  if (!misnamed.empty()) tip << misnamedHeading() + QLatin1Char('\n') + misnamed.join('\n');
  lineText_->setToolTip(tip.join(QStringLiteral("\n\n")));
  line_->setVisible(!states_.empty());
}

void WatchFoldersPanel::Refresh() {
  // Copied as a string because selected() points into states_, which the next line replaces.
  const std::string current = selected() ? selected()->watch.ID : "";
  states_ = watches_ ? watches_->List() : std::vector<account::WatchState>{};
  showLine();
  fillList(current);
  updateButtons();
  int64_t added = 0;
  for (const auto& state : states_) added += state.added;
  // Compares totals over all watches: going from 5 to 8 calls added once. A fall from 8 to 2 calls
  // nothing but still lowers the mark, so a later rise to 3 counts as new.
  if (added > added_ && host_.added) host_.added();
  added_ = added;
  if (host_.changed) host_.changed();
}

void WatchFoldersPanel::fillList(const std::string& current) {
  if (!list_) return;  // the dialog has never been opened
  {
    // Clearing the list and restoring the selection would emit currentRowChanged and run
    // updateButtons on a half-filled list. Callers run updateButtons themselves afterwards.
    QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto& state : states_) {
      QString text = q(shownPath(state.watch.Folder) + "\n" + state.watch.Destination.Name) +
                     QStringLiteral(" · ") + watchStateText(state);
      if (!state.incomplete.empty()) {
        text += QStringLiteral(" · ") + incompletePhotos(state.incomplete.size());
      }
      if (!state.misnamed.empty()) {
        text += QStringLiteral(" · ") + misnamedPhotos(state.misnamed.size());
      }
      auto* item = new QListWidgetItem(text, list_);
      // The row carries the watch's ID, which is how selected() finds its state again without
      // relying on row order.
      item->setData(Qt::UserRole, q(state.watch.ID));
      QString names;
      for (const auto& path : state.incomplete) names += QLatin1Char('\n') + q(shownPath(path));
      QString tip = names.isEmpty() ? QString() : Texts::tr("Incomplete, not uploaded:") + names;
      names.clear();
      for (const auto& path : state.misnamed) names += QLatin1Char('\n') + q(shownPath(path));
      if (!names.isEmpty()) {
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n\n")) + misnamedHeading() + names;
      }
      if (!tip.isEmpty()) item->setToolTip(tip);
      // If the watch is no longer among the states, no row matches and the selection is not
      // restored.
      if (state.watch.ID == current) list_->setCurrentItem(item);
    }
  }
}

// The pointer leads into states_ and is good only until the next Refresh, so anything needed later
// must be copied. Null means no section yet, no current row, or an ID no longer in states_.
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
  if (!section_) return;
  const account::Snapshot& now = host_.shown();
  const bool canAdd = watches_ && now.CanAddPhotos();
  add_->setEnabled(canAdd && !busy_);
  // The note names the first thing missing, sign-in before gallery, and only when both are there
  // says where a new folder would upload.
  if (!watches_) {
    note_->setText({});
  } else if (!now.SignedIn()) {
    note_->setText(Texts::tr("Connect your account to add a watch folder."));
  } else if (!now.destinationChosen) {
    note_->setText(Texts::tr("Choose a gallery in the window to add a watch folder."));
  } else {
    note_->setText(
        Texts::tr("Photos saved into a new watch folder upload to %1.")
            .arg(q(account::destinationName(now.destination.Name, now.destination.Gallery,
                                            now.destination.SceneName))));
  }
  const account::WatchState* chosen = selected();
  const bool paused = chosen && chosen->watch.Paused;
  pause_->setText(paused ? Texts::tr("Resume") : Texts::tr("Pause"));
  // A paused watch can be resumed even while its account is away; one that is not paused cannot be
  // paused while it waits for its account.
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
    window_.message(Texts::tr("Could not open this folder. Check its permissions and try again."));
    return;
  }
  // An empty path means no folder was chosen, which ends quietly; only an error result gets a
  // message.
  if (chosen->empty()) return;
  // Folder and destination are captured by value, so the background task does not depend on the
  // window's snapshot, which can change meanwhile.
  const journal::Destination destination{
      now.destination.Gallery, now.destination.Scene,
      account::destinationName(now.destination.Name, now.destination.Gallery,
                               now.destination.SceneName)};
  const std::string folder = *chosen;
  change(
      [folder, destination](account::Watches& watches) {
        // Add returns a result, but change() expects only an error, so success is turned into an
        // empty one.
        auto added = watches.Add(folder, destination);
        return added.ok() ? base::Error() : added.error();
      },
      Texts::tr("Could not add the watch folder. Try again."));
}

void WatchFoldersPanel::pauseSelected() {
  const account::WatchState* chosen = selected();
  if (!chosen) return;
  // The ID and the wanted state are fixed at the click. A Refresh before the task runs can replace
  // states_, so the task must not hold the chosen pointer.
  const std::string id = chosen->watch.ID;
  const bool pause = !chosen->watch.Paused;
  change([id, pause](account::Watches& watches) { return watches.Pause(id, pause); },
         Texts::tr("Could not change the watch folder. Try again."));
}

void WatchFoldersPanel::removeSelected() {
  const account::WatchState* chosen = selected();
  if (!chosen) return;
  const std::string id = chosen->watch.ID;
  // Once List no longer returns this ID, the Refresh that ends change() restores no selection.
  change([id](account::Watches& watches) { return watches.Remove(id); },
         Texts::tr("Could not remove the watch folder. Try again."));
}

void WatchFoldersPanel::change(std::function<base::Error(account::Watches&)> change,
                               QString failure) {
  // Set before updateButtons so that Add, Pause and Remove are disabled until the task reports
  // back, which keeps changes from the buttons to one at a time.
  busy_ = true;
  updateButtons();
  // Read here so the background task uses the watches current at the click and does not touch the
  // panel's member.
  account::Watches* watches = watches_;
  window_.runThenApply(
      [watches, change = std::move(change)] { return change(*watches); },
      [this, failure = std::move(failure)](const base::Error& err) {
        // Must come before Refresh, whose updateButtons would otherwise leave the buttons
        // disabled.
        busy_ = false;
        // A folder already watched for the same gallery gets its own message, since the caller's
        // "Try again" would not help.
        if (err.Is(journal::ErrWatchedAlready)) {
          window_.message(Texts::tr("This folder is already watched for this gallery."));
        } else if (err) {
          window_.message(failure);
        }
        // Runs after a failure too, so the list and buttons again follow what the watches report.
        Refresh();
      });
}

}  // namespace brenvale::ui
