// Reaches the states the list and intake tests start from without the gallery picker:
// a connected account with a chosen gallery, an engine, a held list read.
#pragma once

#include <QListView>
#include <QMainWindow>
#include <memory>
#include <string>
#include <utility>

#include "api/connection.h"
#include "queue/engine.h"
#include "ui/window.h"

namespace brenvale::ui {

struct WindowTestAccess {
  // A configured, connected account listing (account, origin) with a chosen gallery.
  static void connectWithGallery(Window& w, std::shared_ptr<api::Connection> connection,
                                 const std::string& account, platform::Destination gallery) {
    w.ConfigureConnection(std::move(connection));
    w.connected_ = true;
    w.uploadAccount_ = account;
    w.uploadOrigin_ = w.connection_->Client->Origin();
    chooseGallery(w, std::move(gallery));
  }
  // What the gallery picker does once a gallery is confirmed.
  static void chooseGallery(Window& w, platform::Destination gallery) {
    w.destination_ = std::move(gallery);
    w.verified_ = true;
    w.updateDestination();
    w.updateControls();
    w.reload();
  }
  static void setSceneUnavailable(Window& w, bool unavailable) {
    w.sceneUnavailable_ = unavailable;
    w.updateControls();
  }
  static void setConnectionBusy(Window& w, bool busy) {
    w.connectionBusy_ = busy;
    w.updateControls();
  }
  static void startEngine(Window& w, const std::string& token, const std::string& account) {
    w.startEngine(token, account);
  }
  static std::shared_ptr<queue::Engine> engine(Window& w) { return w.engine_; }
  static void useEngine(Window& w, std::shared_ptr<queue::Engine> engine) {
    w.engine_ = std::move(engine);
  }
  static void reload(Window& w) { w.reload(); }
  static void message(Window& w, const std::string& text) { w.message(text); }
  static bool scanning(Window& w) { return w.scanning_; }
  static bool listLoading(Window& w) { return w.listLoading_; }
  static void setListRead(Window& w, decltype(Window::readUploads_) read) {
    w.readUploads_ = std::move(read);
  }
  static decltype(Window::readUploads_) listRead(Window& w) { return w.readUploads_; }
  static QListView* list(Window& w) { return w.list_; }
};

}  // namespace brenvale::ui
