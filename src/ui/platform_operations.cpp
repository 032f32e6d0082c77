#include "ui/platform_operations.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QUrl>

#include "buildinfo/buildinfo.h"
#include "platform/updater.h"

namespace brenvale::ui {

namespace {

const base::Error ErrBrowser = base::Error::New("the browser could not be opened");
const base::Error ErrUnreadable = base::Error::New("the chosen item cannot be opened");
constexpr char kLoginConfiguredKey[] = "loginStartupConfigured";
constexpr char kNotifyKey[] = "notifyWhenFinished";

base::Result<std::string> ChoosePhoto(QWidget* parent) {
  const QString path =
      QFileDialog::getOpenFileName(parent, QString(), QString(), "JPEG photos (*.jpg *.jpeg)");
  if (path.isEmpty()) return std::string();
  // Opened and closed again at once: a file that cannot be read is reported now.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return ErrUnreadable;
  return path.toStdString();
}

base::Result<std::string> ChooseFolder(QWidget* parent) {
  const QString path = QFileDialog::getExistingDirectory(parent);
  if (path.isEmpty()) return std::string();
  if (!QDir(path).isReadable()) return ErrUnreadable;
  return path.toStdString();
}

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
  if (!o.notifyWhenFinished) {
    o.notifyWhenFinished = [] { return QSettings().value(kNotifyKey, true).toBool(); };
  }
  if (!o.setNotifyWhenFinished) {
    o.setNotifyWhenFinished = [](bool on) { QSettings().setValue(kNotifyKey, on); };
  }
  if (!o.choosePhoto) o.choosePhoto = ChoosePhoto;
  if (!o.chooseFolder) o.chooseFolder = ChooseFolder;
  return o;
}

}  // namespace brenvale::ui
