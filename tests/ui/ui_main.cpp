// One QApplication for every window test, on the offscreen platform unless the caller
// chose another, themed as the program is.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "brand/theme.h"
#include "ui/translation.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  brenvale::brand::InstallTheme(app);
  // The window's English, whatever the machine's language: the texts are checked as written.
  brenvale::ui::InstallTranslations(app, QLocale(QLocale::English, QLocale::UnitedStates));
  return RUN_ALL_TESTS();
}
