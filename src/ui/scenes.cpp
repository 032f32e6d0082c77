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
        // The box reports -1 when nothing is selected, which is not a choice.
        if (index < 0) return;
        selectScene(scenePicker_->itemText(index).toStdString());
      });
}

void Window::detachSceneHandler() { QObject::disconnect(sceneHandler_); }

void Window::updateSceneControls() {
  if (!scenePicker_) return;
  const bool available = shown_.CanAddPhotos() && !closing_;
  // The select also needs choices, while Refresh works without them, so an empty list can still be
  // loaded.
  scenePicker_->setEnabled(available && !scanning_ && !sceneLoading_ && !sceneChoices_.empty());
  sceneRefresh_->setEnabled(available && !scanning_ && !sceneLoading_);
}

void Window::resetScenes() {
  if (sceneCancel_) sceneCancel_();
  sceneCancel_ = nullptr;
  // A cancelled request may still have its answer on the way; the new number makes refreshScenes()
  // drop it. That answer then never clears sceneLoading_, so it is cleared here.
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
  // Sections Beach, Beach, one without a title and one called No scene become Beach, Beach (2),
  // Untitled scene and No scene (2); the added last entry stays No scene. selectScene() finds a
  // choice by its label, so with two equal labels the second could not be chosen.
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
    // A destination without a scene has an empty ID and so matches the added last entry; an ID
    // missing from the list leaves -1.
    if (selected < 0 && choice.ID == shown_.destination.Scene) selected = static_cast<int>(i);
  }

  detachSceneHandler();
  scenePicker_->clear();
  for (const auto& label : sceneLabels_) scenePicker_->addItem(q(label));
  // Adding to an empty box selects its first item, so the selection is set even when it is -1.
  scenePicker_->setCurrentIndex(selected);
  attachSceneHandler();
  sceneUnavailable_ = selected < 0;
}

// Fills the select without asking the service: a known scene gives that entry at index 0 followed
// by No scene, and otherwise No scene stands alone.
void Window::seedSceneChoice() {
  const platform::Destination& d = shown_.destination;
  if (d.Scene.empty()) {
    setSceneChoices({});
  } else {
    setSceneChoices({{d.Scene, d.SceneName}});
  }
}

void Window::selectScene(const std::string& label) {
  if (!shown_.CanAddPhotos() || scanning_ || sceneLoading_ || closing_) return;
  for (size_t i = 0; i < sceneLabels_.size(); ++i) {
    if (sceneLabels_[i] != label) continue;
    // The labels and choices are filled in the same order, so the label's index finds the ID.
    if (!account_->ChooseScene(sceneChoices_[i].ID, sceneChoices_[i].Name)) return;
    shown_.destination = account_->Now().destination;
    sceneUnavailable_ = false;
    message("");
    updateControls();
    return;
  }
}

void Window::refreshScenes() {
  if (!shown_.CanAddPhotos() || !shown_.client || sceneLoading_ || scanning_ || closing_) return;
  // The request works on copies taken here, so a later change of shown_ cannot alter it; the
  // answer is compared with them.
  const std::string gallery = shown_.destination.Gallery;
  const std::string token = shown_.token;
  const std::shared_ptr<api::Client> client = shown_.client;
  const int64_t session = shown_.generation;

  const int64_t generation = ++sceneGeneration_;
  sceneLoading_ = true;
  updateControls();

  auto [ctx, cancel] = base::WithTimeout(ctx_, kSceneRefreshLimit);
  sceneCancel_ = cancel;
  run([this, ctx = ctx, cancel = cancel, generation, gallery, token, client, session] {
    auto answer = client->Gallery(ctx, token, gallery);
    ops_.dispatch([this, generation, gallery, session, answer = std::move(answer)] {
      // An outdated answer must leave before touching sceneLoading_ and sceneCancel_, which by
      // then were reset or belong to a newer refresh.
      if (closing_ || generation != sceneGeneration_) return;
      sceneLoading_ = false;
      sceneCancel_ = nullptr;
      // The loading state ends either way, but the scenes are used only if gallery and session are
      // still those asked for.
      const bool stillWanted = shown_.CanAddPhotos() && shown_.destination.Gallery == gallery &&
                               shown_.generation == session;
      if (stillWanted) {
        if (!answer.ok()) {
          message("Could not refresh scenes. Choose Refresh to try again.");
        } else {
          setSceneChoices(answer->Scenes);
          // A section renamed on the service passes its new title to account_ and to the shown
          // destination.
          for (const auto& scene : answer->Scenes) {
            if (scene.ID == shown_.destination.Scene) {
              account_->NameScene(gallery, scene.ID, scene.Name);
              shown_.destination.SceneName = scene.Name;
            }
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
