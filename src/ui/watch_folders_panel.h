// The watch folders in the window: a line under the destination that says what each
// folder does (watching, paused, checked on a timer and why, waiting for its account,
// gone) and which photos in it stayed incomplete, and the "Watch folders" dialog (from
// the Settings menu) that lists them with "Add folder", "Pause"/"Resume" and "Remove".
// A folder added there uploads into the gallery and scene chosen in the window at that
// moment.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "account/snapshot.h"
#include "account/watches.h"
#include "base/result.h"
#include "ui/window_services.h"

class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace brenvale::ui {

// What a watch is doing, as the window says it.
QString watchStateText(const account::WatchState& state);
// The main window's line for one watch: its folder's name, its state, and how many of its
// photos are incomplete.
QString watchLine(const account::WatchState& state);
// The tray's line for all watches: how many photos they added since the start; empty
// without watches.
QString watchTrayLine(const std::vector<account::WatchState>& states);

class WatchFoldersPanel : public QObject {
 public:
  struct Host {
    std::function<base::Result<std::string>(QWidget*, const std::string&)> chooseFolder;
    // The account as the window shows it: a new watch is for its destination.
    std::function<const account::Snapshot&()> shown;
    // What the tray says changed.
    std::function<void()> changed;
    // A watch added photos: the list reads them.
    std::function<void()> added;
  };

  // The dialog's section is made when the dialog first opens, and then kept hidden on
  // the window while no dialog shows it.
  WatchFoldersPanel(WindowServices window, Host host);

  // Shows and edits watches from now on (nothing: the window has none).
  void Use(account::Watches* watches);

  // The line under the destination, made once in parent for the window to place.
  QWidget* MakeLine(QWidget* parent);
  QWidget* line() const { return line_; }
  // Opens the dialog over the window, or raises it when it is open.
  void Open();

  // Reads the watches again; called when they or the account changed.
  void Refresh();
  // Follows the account shown: whether a folder can be added, and where to.
  void Update() { updateButtons(); }
  const std::vector<account::WatchState>& Shown() const { return states_; }

  // ---- Seen by tests; they make the dialog's section ----
  QListWidget* list() {
    makeSection();
    return list_;
  }
  QPushButton* addButton() {
    makeSection();
    return add_;
  }
  QPushButton* pauseButton() {
    makeSection();
    return pause_;
  }
  QPushButton* removeButton() {
    makeSection();
    return remove_;
  }

 private:
  void add();
  void pauseSelected();
  void removeSelected();
  // Runs change on a background task; a failure goes on the status line.
  void change(std::function<base::Error(account::Watches&)> change, QString failure);
  const account::WatchState* selected() const;
  void updateButtons();
  // The dialog's section, made once.
  void makeSection();
  // The dialog's list from the watches as last read, keeping current selected.
  void fillList(const std::string& current);
  // The line follows the watches as last read.
  void showLine();

  WindowServices window_;
  Host host_;
  account::Watches* watches_ = nullptr;
  std::vector<account::WatchState> states_;
  bool busy_ = false;  // a change runs
  int64_t added_ = 0;  // photos the watches had added at the last refresh

  QWidget* line_ = nullptr;
  QLabel* lineText_ = nullptr;
  QWidget* holder_ = nullptr;   // keeps the section while no dialog shows it
  QWidget* section_ = nullptr;  // the dialog's content
  QPointer<QDialog> dialog_;
  QListWidget* list_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace brenvale::ui
