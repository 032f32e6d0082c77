// The intake panel: "Choose photo", "Choose folder" and "Stop adding", the refusals of
// adding photos, and the intake itself as a counted background task that reports its
// outcome on the status line.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "account/snapshot.h"
#include "base/context.h"
#include "base/result.h"
#include "journal/store.h"
#include "ui/window_services.h"

class QPushButton;
class QWidget;

namespace brenvale::ui {

class IntakePanel : public QObject {
 public:
  // What the panel uses of the window besides its services.
  struct Host {
    // The choosers; an empty path means the user dismissed it.
    std::function<base::Result<std::string>(QWidget*)> choosePhoto;
    std::function<base::Result<std::string>(QWidget*)> chooseFolder;
    // Photos are asked to be added: the panel reads the account as the window shows it
    // and whether its scene is unavailable.
    std::function<const account::Snapshot&()> shown;
    std::function<bool()> sceneUnavailable;
    // An intake started or ended: the window's controls follow.
    std::function<void()> changed;
    // An intake ended: its photos are in the journal.
    std::function<void()> added;
  };

  IntakePanel(WindowServices window, Host host);

  // The buttons in a row, made once, for the window to place.
  QWidget* controls() const { return controls_; }
  QPushButton* choosePhotoButton() const { return choose_; }
  QPushButton* chooseFolderButton() const { return folder_; }

  // Adds photos from files and folders, or says on the status line why not.
  void Add(const std::vector<std::string>& paths);
  bool Adding() const { return adding_; }
  // The choosers are offered while photos may be added; "Stop adding" while they are.
  void Update(bool canAdd);

 private:
  void choose(const std::function<base::Result<std::string>(QWidget*)>& chooser,
              const char* failure);

  WindowServices window_;
  Host host_;
  QWidget* controls_ = nullptr;
  QPushButton* choose_ = nullptr;
  QPushButton* folder_ = nullptr;
  QPushButton* stop_ = nullptr;
  bool adding_ = false;
  std::function<void()> stopAdding_;
};

}  // namespace brenvale::ui
