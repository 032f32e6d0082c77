#include "ui/platform_operations.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QUrl>

#include "buildinfo/buildinfo.h"
#include "platform/updater.h"

namespace brenvale::ui {

namespace {

const base::Error ErrBrowser = base::Error::New("the browser could not be opened");
constexpr char kLoginConfiguredKey[] = "loginStartupConfigured";

}  // namespace

PlatformOperations WithDefaults(PlatformOperations o) {
  if (!o.setDockVisible) o.setDockVisible = platform::SetDockVisible;
  if (!o.loginStatus) o.loginStatus = platform::LoginStatus;
  if (!o.setStartAtLogin) o.setStartAtLogin = platform::SetStartAtLogin;
  if (!o.openLoginSettings) o.openLoginSettings = platform::OpenLoginSettings;
  if (!o.checkForUpdates) o.checkForUpdates = platform::CheckForUpdates;
  if (!o.setAutomaticUpdates) o.setAutomaticUpdates = platform::SetAutomaticUpdateChecks;
  if (!o.openURL) {
    o.openURL = [](const std::string& url) -> base::Error {
      if (QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) return {};
      return ErrBrowser;
    };
  }
  if (!o.trayAvailable) o.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  if (!o.isRelease) o.isRelease = buildinfo::IsRelease;
  // Ends the loop without asking windows to close: the main window refuses a close
  // (it hides instead), which would cancel a plain quit.
  if (!o.quitApplication) o.quitApplication = [] { QApplication::exit(0); };
  if (!o.loginConfigured) {
    o.loginConfigured = [] { return QSettings().value(kLoginConfiguredKey, false).toBool(); };
  }
  if (!o.setLoginConfigured) {
    o.setLoginConfigured = [] { QSettings().setValue(kLoginConfiguredKey, true); };
  }
  return o;
}

}  // namespace brenvale::ui
