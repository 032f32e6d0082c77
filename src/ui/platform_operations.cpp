#include "ui/platform_operations.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSystemTrayIcon>
#include <QUrl>

#include "buildinfo/buildinfo.h"
#include "platform/updater.h"
#include "ui/translation.h"

namespace brenvale::ui {

namespace {

const base::Error ErrBrowser = base::Error::New("the browser could not be opened");
const base::Error ErrUnreadable = base::Error::New("the chosen item cannot be opened");

base::Result<std::vector<std::string>> ChoosePhotos(QWidget* parent, const std::string& startIn) {
  const QStringList chosen = QFileDialog::getOpenFileNames(
      parent, QString(), QString::fromStdString(startIn), Texts::tr("JPEG photos (*.jpg *.jpeg)"));
  // Opened and closed again at once: a single photo that cannot be read is reported
  // now; among several, the intake counts the ones it cannot read.
  if (chosen.size() == 1 && !QFile(chosen.front()).open(QIODevice::ReadOnly)) {
    return ErrUnreadable;
  }
  // A dismissed chooser leaves chosen empty, and the result is then an empty list, not an error.
  std::vector<std::string> paths;
  for (const QString& path : chosen) paths.push_back(path.toStdString());
  return paths;
}

base::Result<std::string> ChooseFolder(QWidget* parent, const std::string& startIn) {
  const QString path =
      QFileDialog::getExistingDirectory(parent, QString(), QString::fromStdString(startIn));
  // Empty means dismissed. This has to come before the check below, as QDir takes an empty path
  // for the current folder.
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
  if (!o.preferences) o.preferences = Preferences::Saved();
  if (!o.choosePhotos) o.choosePhotos = ChoosePhotos;
  if (!o.chooseFolder) o.chooseFolder = ChooseFolder;
  return o;
}

}  // namespace brenvale::ui
