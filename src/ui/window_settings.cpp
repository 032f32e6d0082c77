// The window's side of Settings: the dialog's callbacks, the login state, the update
// controls and the check for updates.
#include <QMainWindow>
#include <QMessageBox>

#include "platform/updater.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui/translation.h"
#include "ui/window.h"

namespace brenvale::ui {

void Window::createSettings() {
  settings_ = new SettingsDialog(window_, ops_,
                                 {.checkUpdates = [this] { checkUpdates(); },
                                  .copyDiagnostics = [this] { copyDiagnostics(); },
                                  .disconnect =
                                      [this] {
                                        account_->Disconnect();
                                        accountChanged();
                                      },
                                  .canDisconnect = [this] { return shown_.Ready(); }});
}

void Window::showSettings() {
  Show();
  settings_->Open();
}

void Window::RefreshLoginState() {
  if (!closing_) settings_->ShowLoginState("");
}

// The dialog and the tray menu are refreshed together from the same updateState_, so it must be
// stored before this call, as UpdaterChanged() does.
void Window::updateUpdateControls() {
  settings_->ShowUpdateState(updateState_, closing_);
  updateTrayMenu();
}

// Reached from the tray menu as well as the dialog, so the window is shown first.
void Window::checkUpdates() {
  Show();
  base::Error err = ops_.checkForUpdates();
  // A check that is already running is no failure, so it raises no box.
  if (!err || err.Is(platform::ErrUpdateInProgress)) return;
  auto* box = new QMessageBox(QMessageBox::Information, Texts::tr("Could not check for updates"),
                              Texts::tr("Reopen BRENVALE Uploader and try again."), QMessageBox::Ok,
                              window_);
  // open() returns at once, so the box lives on the heap and deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace brenvale::ui
