// The gallery picker: a dialog over the main window that searches the account's
// galleries, pages through them and sets the chosen one as the upload destination.
// Pages load in the background; a typing pause, a generation counter, cancellation of
// superseded requests and the set of cursors seen keep stale or looping answers out
// of the list. A picker stays tied to the session it was opened in and ignores
// everything once the account's session changed.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/galleries.h"
#include "base/clock.h"
#include "base/result.h"
#include "ui/window_services.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;

namespace brenvale::ui {

class GalleryPicker : public std::enable_shared_from_this<GalleryPicker> {
 public:
  // What the picker uses of the panel that opened it.
  struct Host {
    WindowServices window;
    base::Clock* searchClock = &base::SystemClock();  // times the typing pause
    base::Duration pageLimit = std::chrono::seconds(30);
    // Whether the picker may still act: nothing blocks the panel and the account is
    // still in the session the picker was opened in.
    std::function<bool()> usable;
    // The gallery the user chose; the panel takes it and lets go of the picker.
    std::function<void(const api::GalleryDestination&)> chosen;
    // The dialog was closed by the user; the panel lets go of the picker.
    std::function<void()> dismissed;
  };

  GalleryPicker(Host host, std::shared_ptr<api::Client> client, std::string token);
  ~GalleryPicker();
  GalleryPicker(const GalleryPicker&) = delete;
  GalleryPicker& operator=(const GalleryPicker&) = delete;

  // Builds and shows the dialog and asks for the first page.
  void open();
  // Forgets every request and hides the dialog; the window has already let go of it.
  void close();

  // ---- Seen by tests ----
  QDialog* dialog() const { return dialog_; }
  bool loading() const { return loading_; }

 private:
  void build();
  // Asks for a page: the first one of the search when reset, else the next one.
  void load(bool reset, bool debounce);
  void applyAnswer(int64_t generation, const std::string& sentCursor,
                   base::Result<api::GalleryPage> answer);
  void apply();
  void clearRows();
  void selectionChanged();
  void showRows();
  bool current() const;

  Host host_;
  std::shared_ptr<api::Client> client_;
  std::string token_;
  bool closed_ = false;  // the panel has let go of the picker

  QPointer<QDialog> dialog_;
  QLineEdit* search_ = nullptr;
  QListView* list_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* more_ = nullptr;
  QPushButton* choose_ = nullptr;

  std::vector<api::GalleryDestination> rows_;
  std::string cursor_;
  std::string selected_;
  std::set<std::string> seen_;
  int64_t generation_ = 0;
  std::function<void()> cancel_;
  bool loading_ = false;
  bool replace_ = false;
};

}  // namespace brenvale::ui
