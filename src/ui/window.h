// The uploader's main window. It shows the account (its connection, destination and
// engine live in account::Account) and composes the panels that own their widgets: the
// destination, adding photos, the uploads, the account line and the Settings dialog.
// It keeps the frame, the status line, the rules that enable the controls, the menus,
// the tray, pause all and resume all, and the quit. Every field is used on the UI thread
// only, and background work reports back through dispatch.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/account.h"
#include "account/watches.h"
#include "api/connection.h"
#include "api/proxy_resolver.h"
#include "api/rate_limit.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/task_group.h"
#include "desktop/upload_conditions.h"
#include "journal/job.h"
#include "journal/store.h"
#include "platform/destination.h"
#include "platform/updater.h"
#include "ui/batch_meter.h"
#include "ui/intake_panel.h"
#include "ui/platform_operations.h"
#include "ui/run_then_apply.h"

class QApplication;
class QLabel;
class QMainWindow;
class QMenu;
class QAction;
class QSystemTrayIcon;
class QWidget;

namespace brenvale::desktop {
class WakeWatch;
}  // namespace brenvale::desktop

namespace brenvale::ui {

class MainWindow;
class GalleryPicker;
class SettingsDialog;
class ConnectionRow;
class DestinationPanel;
class UploadsPanel;
class WatchFoldersPanel;
class NetworkSettings;

class Window : public QObject {
 public:
  // Builds the window and its menus over the open journal; shows nothing yet.
  static std::unique_ptr<Window> New(QApplication& app, journal::Store& store,
                                     PlatformOperations operations = {});
  ~Window() override;

  // ---- Called by the run phase, on the UI thread ----

  // Shows and works for account from now on; called once before Start. A window
  // starts with an account that has no service to sign in to.
  void UseAccount(std::shared_ptr<account::Account> account);
  // UseAccount with a new account over connection.
  void ConfigureConnection(std::shared_ptr<api::Connection> connection);
  account::Account& Account() const { return *account_; }
  // Applies the start-at-login default, loads the list, shows the window and
  // restores the saved connection.
  void Start();
  void Show();
  void Hide();
  // Handles an upload link handed over by another launch or the desktop (empty: only
  // bring the window to the front), then shows the window.
  void Activate(const std::string& link);
  // Quits after the shutdown sequence (or at once after an update hand-off).
  void Quit();
  // The updater's reports; callable from any thread.
  void UpdaterChanged(platform::UpdateState state);
  void PrepareUpdate(std::function<void()> resume);
  void RefreshLoginState();
  // Adds photos from files and folders (the choosers and dropping use it too).
  void AddPaths(const std::vector<std::string>& paths);
  // Photos handed over by another program or a later launch: they are added into the
  // chosen destination as soon as photos may be added, then OnHandedOver names the
  // request. Shows the window.
  void HandOver(Handoff handoff);

  // Limits the uploads to the saved speed limit from now on; Settings → Network… changes
  // it.
  void UseUploadLimit(std::shared_ptr<api::RateLimit> limit);
  // Names the proxy that requests to origin use in "Copy diagnostics".
  void UseProxies(std::shared_ptr<api::ProxyResolver> proxies, std::string origin);
  // Shows and edits watches from now on; WatchesChanged tells the window they changed.
  void UseWatches(account::Watches* watches);
  void WatchesChanged();

  // Photos that were added without the window's help (by a command): the list shows them
  // and the status line says what was added.
  void Added(const QString& summary);

  // Called once at the start of shutdown.
  std::function<void()> OnQuit;
  // A hand-off's photos are in the journal or the user dropped them.
  std::function<void(const std::string& id)> OnHandedOver;

  // ---- Seen by tests ----
  QMainWindow* window() const;
  QMenu* trayMenu() const { return trayMenu_; }
  QSystemTrayIcon* tray() const { return tray_; }
  bool closing() const { return closing_; }
  // The account as the window last showed it, and the gallery picker.
  const std::string& pendingHandoff() const { return shown_.pendingHandoff; }
  bool hasEngine() const { return shown_.engine != nullptr; }
  const platform::Destination& destination() const { return shown_.destination; }
  GalleryPicker* galleryPicker() const;
  // The clock the gallery search waits its typing pause on.
  void SetSearchClock(base::Clock& clock);
  // How long the picker waits for one page of galleries (30 seconds).
  void SetGalleryPageLimit(base::Duration limit);
  UploadsPanel& uploads() const { return *uploads_; }
  WatchFoldersPanel& watchFolders() const { return *watchFolders_; }
  NetworkSettings& network() const { return *network_; }
  // Sends finished notices over the D-Bus at address instead of the session bus.
  void UseNotificationBus(const std::string& address);
  // Hears logind's wake and NetworkManager's return on the D-Bus at address instead of
  // the system bus.
  void WatchWakingOnBus(const std::string& address);
  // Hears the connection's and the power's conditions on the D-Bus at address instead of
  // the system bus.
  void WatchConditionsOnBus(const std::string& address);
  // Why uploads wait for the desktop's conditions ("metered connection", "battery
  // power", "power saver"); empty when they do not.
  const std::string& waitReason() const { return waitReason_; }
  // "Uploads wait: metered connection." in the user's language; empty when they go.
  QString waitText() const;

 private:
  Window(QApplication& app, journal::Store& store, PlatformOperations operations);

  // window.cpp: layout, control rules, showing the account, status, background work.
  void build();
  void run(std::function<void()> work);
  // work on a worker, then apply(its result) on the UI thread unless the window closes
  // first.
  template <typename Work, typename Apply>
  void runThenApply(Work work, Apply apply) {
    RunThenApply([this](std::function<void()> task) { run(std::move(task)); }, ops_.dispatch,
                 [this] { return closing_; }, std::move(work), std::move(apply));
  }
  void message(const QString& text);
  // The one pass over the rules that enable and show the window's controls.
  void updateControls();
  // Shows the account as it is now. A gallery just chosen in the picker brings its
  // scenes; one chosen by a link has its scenes loaded.
  void accountChanged(const std::vector<api::GalleryScene>* pickedScenes = nullptr);
  void closeRequested();

  // window_menus.cpp: the menu bar, the tray and the About box.
  void installMenus();
  void updateTrayMenu();
  // The tray's tooltip: the title, the uploads' progress and the watch folders.
  void updateTrayTip();
  void refreshThemedIcons();
  void showAbout();
  void showSettings();

  // window_quit.cpp: the shutdown sequence and the update hand-off.
  void shutdown();
  void finishShutdown();

  // bulk_controls.cpp: pause all, resume all, and waiting uploads going at once.
  void setUpBulkControls();
  void watchWaking();
  void pauseAll();
  void resumeAll();
  void bulkControl(bool pause);
  void updateBulkActions();
  // The network came back or the machine woke: waiting uploads go at once.
  void retryWaitingNow();

  // connection.cpp: the pairing's browser.
  // Opens the pairing's approval page from the UI thread.
  base::Error openBrowser(const base::Context& ctx, const std::string& address);

  // window_conditions.cpp: uploads that wait on a metered connection or battery power,
  // the line that says so and "Upload anyway".
  QWidget* buildWaitRow(QWidget* parent);
  void conditionsChanged();
  void uploadAnyway();

  // window_settings.cpp: the Settings dialog's callbacks and the update controls.
  void createSettings();
  void updateUpdateControls();
  void checkUpdates();
  // window_diagnostics.cpp.
  void copyDiagnostics();

  // ---- State (UI thread only) ----
  QApplication& app_;
  journal::Store& store_;
  PlatformOperations ops_;

  base::Context ctx_ = base::Context::Background();
  std::function<void()> cancel_;
  base::TaskGroup workers_;
  std::thread shutdownTask_;  // uncounted: waits for the account and the workers
  bool shutdownStarted_ = false;
  bool closing_ = false;

  // Updates.
  bool updatePrepared_ = false;
  std::function<void()> updateResume_;
  platform::UpdateState updateState_;

  // The account, and what the window last showed of it.
  std::shared_ptr<account::Account> account_;
  int64_t accountWatch_ = 0;
  std::atomic<bool> accountPending_ = false;  // a pass showing the account is posted
  int64_t uploadsWatch_ = 0;
  account::Snapshot shown_;

  // Bulk controls.
  bool bulkBusy_ = false;                    // a pause all or resume all runs
  desktop::WakeWatch* wakeWatch_ = nullptr;  // owned by window_

  // Widgets, owned by the Qt object tree under window_.
  MainWindow* window_ = nullptr;
  DestinationPanel* destination_ = nullptr;    // owned by this
  UploadsPanel* uploads_ = nullptr;            // owned by this
  IntakePanel* intake_ = nullptr;              // owned by this
  ConnectionRow* connection_ = nullptr;        // owned by this
  WatchFoldersPanel* watchFolders_ = nullptr;  // owned by this
  QLabel* status_ = nullptr;
  QAction* pauseAll_ = nullptr;
  QAction* resumeAll_ = nullptr;
  SettingsDialog* settings_ = nullptr;  // owned by window_
  NetworkSettings* network_ = nullptr;  // owned by window_

  // Tray.
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QString progressLine_;  // the uploads' progress, for the tray's tooltip

  // Uploads waiting for the desktop's conditions.
  desktop::UploadConditions* conditions_ = nullptr;  // owned by window_
  QWidget* waitRow_ = nullptr;
  QLabel* waitText_ = nullptr;
  bool overridden_ = false;  // "Upload anyway" holds while the conditions stay as they were
  desktop::Conditions overriddenAt_;
  std::string waitReason_;

  std::shared_ptr<api::ProxyResolver> proxies_;
  std::string proxiedOrigin_;
};

}  // namespace brenvale::ui
