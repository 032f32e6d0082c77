// The scene choice of the destination: the gallery's sections offered in the select
// with distinct labels, the user's choice, and the refresh that reloads them from the
// service. Options are only ever set with the change handler detached, so setting
// them never looks like a choice of the user.
#include <QComboBox>
#include <QPushButton>
#include <chrono>
#include <set>

#include "api/client.h"
#include "api/errors.h"
#include "ui/qt_text.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {

constexpr auto kSceneRefreshLimit = std::chrono::seconds(30);
constexpr char kNoScene[] = "No scene";
constexpr char kUntitledScene[] = "Untitled scene";

}  // namespace

void Window::connectSceneControls() {
  QObject::connect(sceneRefresh_, &QPushButton::clicked, this, [this] { refreshScenes(); });
  attachSceneHandler();
}

void Window::attachSceneHandler() {
  sceneHandler_ =
      QObject::connect(scenePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        selectScene(scenePicker_->itemText(index).toStdString());
      });
}

void Window::detachSceneHandler() { QObject::disconnect(sceneHandler_); }

void Window::updateSceneControls() {
  if (!scenePicker_) return;
  const bool available = connected_ && verified_ && !connectionBusy_ && !closing_;
  scenePicker_->setEnabled(available && !scanning_ && !sceneLoading_ && !sceneChoices_.empty());
  sceneRefresh_->setEnabled(available && !scanning_ && !sceneLoading_);
}

void Window::resetScenes() {
  if (sceneCancel_) sceneCancel_();
  sceneCancel_ = nullptr;
  ++sceneGeneration_;
  sceneLoading_ = false;
  sceneUnavailable_ = false;
  sceneChoices_.clear();
  sceneLabels_.clear();
  detachSceneHandler();
  scenePicker_->setCurrentIndex(-1);
  scenePicker_->clear();
  attachSceneHandler();
}

void Window::setSceneChoices(const std::vector<api::GalleryScene>& scenes) {
  sceneChoices_ = scenes;
  sceneChoices_.push_back({"", kNoScene});

  // "No scene" is taken from the start, so a section of that title gets a number.
  std::set<std::string> used = {kNoScene};
  sceneLabels_.clear();
  int selected = -1;
  for (size_t i = 0; i < sceneChoices_.size(); ++i) {
    const api::GalleryScene& choice = sceneChoices_[i];
    std::string label = choice.Name;
    if (!choice.ID.empty()) {
      const std::string base = choice.Name.empty() ? kUntitledScene : choice.Name;
      label = base;
      for (int n = 2; used.count(label) > 0; ++n) label = base + " (" + std::to_string(n) + ")";
      used.insert(label);
    }
    sceneLabels_.push_back(label);
    if (selected < 0 && choice.ID == destination_.Scene) selected = static_cast<int>(i);
  }

  detachSceneHandler();
  scenePicker_->clear();
  for (const auto& label : sceneLabels_) scenePicker_->addItem(q(label));
  scenePicker_->setCurrentIndex(selected);
  attachSceneHandler();
  sceneUnavailable_ = selected < 0;
}

void Window::seedSceneChoice() {
  if (destination_.Scene.empty()) {
    setSceneChoices({});
  } else {
    setSceneChoices({{destination_.Scene, destination_.SceneName}});
  }
}

void Window::selectScene(const std::string& label) {
  if (!connected_ || !verified_ || connectionBusy_ || scanning_ || sceneLoading_ || closing_)
    return;
  for (size_t i = 0; i < sceneLabels_.size(); ++i) {
    if (sceneLabels_[i] != label) continue;
    destination_.Scene = sceneChoices_[i].ID;
    destination_.SceneName = sceneChoices_[i].ID.empty() ? "" : sceneChoices_[i].Name;
    sceneUnavailable_ = false;
    message("");
    updateControls();
    return;
  }
}

void Window::refreshScenes() {
  if (!connected_ || !verified_ || connectionBusy_ || sceneLoading_ || scanning_ || closing_)
    return;
  const std::string gallery = destination_.Gallery;
  const std::string token = connection_->Token;
  const std::shared_ptr<api::Client> client = connection_->Client;

  const int64_t generation = ++sceneGeneration_;
  sceneLoading_ = true;
  updateControls();

  auto [ctx, cancel] = base::WithTimeout(ctx_, kSceneRefreshLimit);
  sceneCancel_ = cancel;
  run([this, ctx = ctx, cancel = cancel, generation, gallery, token, client] {
    auto answer = client->Gallery(ctx, token, gallery);
    ops_.dispatch([this, generation, gallery, token, client, answer = std::move(answer)] {
      if (closing_ || generation != sceneGeneration_) return;
      sceneLoading_ = false;
      sceneCancel_ = nullptr;
      const bool stillWanted = connected_ && verified_ && !connectionBusy_ &&
                               destination_.Gallery == gallery && connection_->Client == client &&
                               connection_->Token == token;
      if (stillWanted) {
        if (!answer.ok()) {
          message("Could not refresh scenes. Choose Refresh to try again.");
        } else {
          setSceneChoices(answer->Scenes);
          for (const auto& scene : answer->Scenes) {
            if (scene.ID == destination_.Scene) destination_.SceneName = scene.Name;
          }
          message(sceneUnavailable_ ? "This scene is no longer available. Choose another scene."
                                    : "");
        }
      }
      updateControls();
    });
    cancel();
  });
}

}  // namespace brenvale::ui
