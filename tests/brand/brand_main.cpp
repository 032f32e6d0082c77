// One QApplication for the theme and image tests, on the offscreen platform unless the
// caller chose another, themed as the program is.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "brand/theme.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  brenvale::brand::InstallTheme(app);
  return RUN_ALL_TESTS();
}
