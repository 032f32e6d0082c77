// The intake panel: "Choose photo", "Choose folder" and "Stop adding", the refusals of
// adding photos, photos handed over by other programs (waiting, with the reason, until
// they can be added), and the intake itself as a counted background task that reports
// its outcome on the status line.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "account/account.h"
#include "account/snapshot.h"
#include "base/result.h"
#include "ui/window_services.h"

class QLabel;
class QPushButton;
class QWidget;

namespace brenvale::ui {

// Photos another program or a later launch handed over, under the id of its request.
struct Handoff {
  std::string id;
  std::vector<std::string> paths;
  int64_t folders = 0;  // how many of the paths are folders
};

class IntakePanel : public QObject {
 public:
  // What the panel uses of the window besides its services.
  struct Host {
    // The choosers, opened in a folder; nothing chosen means the user dismissed it.
    std::function<base::Result<std::vector<std::string>>(QWidget*, const std::string&)>
        choosePhotos;
    std::function<base::Result<std::string>(QWidget*, const std::string&)> chooseFolder;
    // Photos are asked to be added: the panel reads the account as the window shows it
    // and whether its scene is unavailable.
    std::function<const account::Snapshot&()> shown;
    // The account the photos are added to.
    std::function<std::shared_ptr<account::Account>()> account;
    std::function<bool()> sceneUnavailable;
    // An intake started or ended: the window's controls follow.
    std::function<void()> changed;
    // An intake ended: its photos are in the journal.
    std::function<void()> added;
    // A hand-off's photos are in the journal, or the user dropped them: its request is
    // done with.
    std::function<void(const std::string& id)> handedOver;
  };

  // The buttons are made in controlsParent, the waiting line in waitingParent.
  IntakePanel(WindowServices window, Host host, QWidget* controlsParent, QWidget* waitingParent);

  // Made once, for the window to place: the buttons in a row, and the line that says
  // what handed-over photos wait for.
  QWidget* controls() const { return controls_; }
  QWidget* waiting() const { return waiting_; }
  QPushButton* choosePhotoButton() const { return choose_; }
  QPushButton* chooseFolderButton() const { return folder_; }
  QPushButton* stopButton() const { return stop_; }

  // Adds photos from files and folders, or says on the status line why not.
  void Add(const std::vector<std::string>& paths);
  // Adds handed-over photos as soon as photos may be added and no other intake runs.
  // A request already taken is not taken again.
  void HandOver(Handoff handoff);
  bool Adding() const { return adding_; }
  // The choosers are offered while photos may be added; "Stop adding" while they are.
  // Handed-over photos that waited start now if they may.
  void Update(bool canAdd);

 private:
  void choosePhotos();
  void chooseFolder();
  // Where the choosers open: the folder last chosen, else the desktop's Pictures folder.
  std::string startIn() const;
  void start(const std::vector<std::string>& paths, const std::string& handoff);
  void showWaiting();
  void dropWaiting();

  WindowServices window_;
  Host host_;
  QWidget* controls_ = nullptr;
  QPushButton* choose_ = nullptr;
  QPushButton* folder_ = nullptr;
  QPushButton* stop_ = nullptr;
  QWidget* waiting_ = nullptr;
  QLabel* waitingText_ = nullptr;
  bool adding_ = false;
  bool canAdd_ = false;
  std::function<void()> stopAdding_;
  std::string lastFolder_;  // of the last photos or folder chosen
  // Hand-offs in arrival order; the first one is being added while handingOver_.
  std::deque<Handoff> handoffs_;
  bool handingOver_ = false;
};

}  // namespace brenvale::ui
