// One application for the run-phase tests, on the offscreen platform, set up as the
// program sets up its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/new_app.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  brenvale::app::setUpApp(app);
  return RUN_ALL_TESTS();
}
