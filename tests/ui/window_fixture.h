// A main window over a real journal in a temporary folder, with platform operations
// that record what the window asks of the desktop instead of doing it.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <memory>
#include <string>

#include "api/connection.h"
#include "journal/store.h"
#include "support/temp_dir.h"
#include "ui/window.h"

namespace brenvale::testing {

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Fakes every platform operation; tests change ops_ before make() to script them.
  ui::PlatformOperations fakeOperations(bool tray);
  ui::Window& make(bool tray = true);

  // A connection to origin (default: one that refuses connections) with credentials in
  // memory; no token is saved.
  std::shared_ptr<api::Connection> connection(const std::string& origin = "http://127.0.0.1:9");

  QLabel* labelWithText(const QString& text) const;
  bool shows(const QString& text) const;
  QLabel* named(const char* name) const;
  QLabel* status() const { return named("status"); }

  TempDir dir_;
  std::unique_ptr<journal::Store> store_;
  std::unique_ptr<ui::Window> window_;
  // What the fakes saw.
  bool dockVisible_ = false;
  int quits_ = 0;
  std::vector<std::string> openedURLs_;
  // The saved preferences, in memory instead of the user's file; "notify when uploads
  // finish" off so that no test reaches the desktop.
  ui::Preferences preferences_ =
      ui::Preferences::InMemory({{ui::preference::kNotifyWhenFinished.key, false}});
};

}  // namespace brenvale::testing
