// Reaches the states the list and intake tests start from without a service: the
// window shown as connected with a chosen gallery, an engine of the test's own.
#pragma once

#include <QListView>
#include <QMainWindow>
#include <memory>
#include <string>
#include <utility>

#include "api/connection.h"
#include "queue/engine.h"
#include "ui/destination_panel.h"
#include "ui/uploads_panel.h"
#include "ui/window.h"

namespace brenvale::ui {

struct WindowTestAccess {
  // A configured, connected account listing (account, origin) with a chosen gallery.
  static void connectWithGallery(Window& w, std::shared_ptr<api::Connection> connection,
                                 const std::string& account, platform::Destination gallery) {
    const std::string origin = connection->Client->Origin();
    w.ConfigureConnection(std::move(connection));
    w.shown_.state = account::State::kConnected;
    w.shown_.accountID = account;
    w.shown_.accountName = "Ana";
    w.shown_.origin = origin;
    chooseGallery(w, std::move(gallery));
  }
  // The window shows gallery as chosen, offering no scene of it: a scene the
  // destination names is then unavailable.
  static void chooseGallery(Window& w, platform::Destination gallery) {
    const account::Snapshot before = w.shown_;
    w.shown_.destination = std::move(gallery);
    w.shown_.destinationChosen = true;
    ++w.shown_.choice;
    const std::vector<api::GalleryScene> noScenes;
    w.destination_->Show(w.shown_, before, false, &noScenes);
    w.updateControls();
    w.uploads_->Reload();
  }
  static void setSceneUnavailable(Window& w, bool unavailable) {
    platform::Destination destination = w.shown_.destination;
    destination.Scene = unavailable ? "gone" : "";
    chooseGallery(w, destination);
  }
  static void setConnectionBusy(Window& w, bool busy) {
    w.shown_.state = busy ? account::State::kDisconnecting : account::State::kConnected;
    w.updateControls();
  }
  // A real engine for account over remote, which the window then shows.
  static void startEngine(Window& w, api::Remote& remote, const std::string& token,
                          const std::string& account) {
    w.shown_.accountID = account;
    w.shown_.engine = queue::Engine::Start(
        base::Context::Background(), w.store_, remote, account, w.shown_.origin, token,
        [&w] { w.ops_.dispatch([&w] { w.uploads_->Reload(); }); });
    w.uploads_->Show(w.shown_);
  }
  static void useEngine(Window& w, std::shared_ptr<queue::Engine> engine) {
    w.shown_.engine = std::move(engine);
    w.uploads_->Show(w.shown_);
  }
  static void message(Window& w, const std::string& text) { w.message(text); }
  static bool scanning(Window& w) { return w.scanning_; }
};

}  // namespace brenvale::ui
