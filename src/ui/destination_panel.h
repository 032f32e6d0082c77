// The destination panel at the top of the window: the gallery button with its picker,
// the scene select and its Refresh. The chosen gallery and scene are the account's;
// the panel offers the choices, shows what the account holds and tells the window
// when photos may not be added because the chosen scene is gone.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/account.h"
#include "api/galleries.h"
#include "base/clock.h"
#include "base/context.h"
#include "ui/window_services.h"

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace brenvale::ui {

class GalleryPicker;

class DestinationPanel : public QObject {
 public:
  // What the panel uses of the window besides its services.
  struct Host {
    std::function<account::Account&()> account;  // the window's account now
    // A gallery chosen in the picker (with its scenes), or the scene choice changed.
    std::function<void(const std::vector<api::GalleryScene>*)> chosen;
  };

  // The panel's widget is made in parent.
  DestinationPanel(WindowServices window, Host host, QWidget* parent);
  ~DestinationPanel() override;

  // The panel's widget, made once.
  QWidget* widget() const { return widget_; }

  // Shows the account as now; blocked while photos are added or the window closes.
  // A gallery newly chosen by a link has its scenes loaded; one from the picker
  // brings them (pickedScenes).
  void Show(const account::Snapshot& now, const account::Snapshot& before, bool blocked,
            const std::vector<api::GalleryScene>* pickedScenes);
  // Enables and closes what the state allows, without new choices.
  void Update(const account::Snapshot& now, bool blocked);
  // The chosen scene is no longer offered: photos wait for another choice.
  bool SceneUnavailable() const { return sceneUnavailable_; }
  void ClosePicker();
  void RefreshIcons();

  GalleryPicker* picker() const { return picker_.get(); }
  void SetSearchClock(base::Clock& clock) { searchClock_ = &clock; }
  void SetPageLimit(base::Duration limit) { pageLimit_ = limit; }

 private:
  void build(QWidget* parent);
  void openPicker();
  void resetScenes();
  void seedSceneChoice();
  void setSceneChoices(const std::vector<api::GalleryScene>& scenes);
  void selectScene(const std::string& label);
  void refreshScenes();
  void attachSceneHandler();
  void detachSceneHandler();
  void updateGallery();
  void updateScenes();

  WindowServices window_;
  Host host_;
  account::Snapshot now_;  // as last shown
  bool blocked_ = false;

  std::shared_ptr<GalleryPicker> picker_;
  base::Clock* searchClock_ = &base::SystemClock();
  base::Duration pageLimit_ = std::chrono::seconds(30);

  bool sceneLoading_ = false;
  bool sceneUnavailable_ = false;
  int64_t sceneGeneration_ = 0;
  // Scene choices as offered (the last is always "No scene") and their labels.
  std::vector<api::GalleryScene> sceneChoices_;
  std::vector<std::string> sceneLabels_;
  std::function<void()> sceneCancel_;
  QMetaObject::Connection sceneHandler_;

  QWidget* widget_ = nullptr;
  QLabel* destinationLabel_ = nullptr;
  QPushButton* galleryButton_ = nullptr;
  QLabel* galleryArrow_ = nullptr;
  QComboBox* scenePicker_ = nullptr;
  QPushButton* sceneRefresh_ = nullptr;
};

}  // namespace brenvale::ui
