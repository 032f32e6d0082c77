/*
 * Builds the QApplication and gives it its identity, theme and translations, in a setup step that
 * also works on an application made elsewhere.
 */
#include "app/new_app.h"

#include "brand/icons.h"
#include "brand/theme.h"
#include "ui/translation.h"

namespace brenvale::app {

std::unique_ptr<QApplication> newApp(int& argc, char** argv) {
  auto app = std::make_unique<QApplication>(argc, argv);
  setUpApp(*app);
  return app;
}

void setUpApp(QApplication& app) {
  // The preference store is QSettings' INI file BRENVALE/Uploader.conf in the
  // user's configuration folder.
  QApplication::setOrganizationName("BRENVALE");
  QApplication::setApplicationName("Uploader");
  QApplication::setApplicationDisplayName("BRENVALE Uploader");
  QGuiApplication::setDesktopFileName("com.brenvale.uploader");
  QApplication::setWindowIcon(brand::AppIcon());
  // Closing the last window leaves the event loop running; it takes an explicit quit() to end it.
  QApplication::setQuitOnLastWindowClosed(false);
  brand::InstallTheme(app);
  ui::InstallTranslations(app, QLocale::system());
}

}  // namespace brenvale::app
