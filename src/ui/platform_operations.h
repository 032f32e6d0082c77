// What the window asks of the desktop and the platform, as one struct of replaceable
// functions so that tests pass fakes. Empty members get the real operations.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/login.h"
#include "ui/preferences.h"

class QWidget;

namespace brenvale::ui {

struct PlatformOperations {
  // Runs a function on the UI thread (default: queued to the window's thread).
  std::function<void(std::function<void()>)> dispatch;
  std::function<void(bool)> setDockVisible;
  std::function<base::Result<platform::LoginState>()> loginStatus;
  std::function<base::Error(bool)> setStartAtLogin;
  std::function<base::Error()> openLoginSettings;
  std::function<base::Error()> checkForUpdates;
  std::function<base::Error(bool)> setAutomaticUpdates;
  // Opens an address in the default browser.
  std::function<base::Error(const std::string& url)> openURL;
  // Whether the desktop offers a system tray now.
  std::function<bool()> trayAvailable;
  // Whether this is a release build.
  std::function<bool()> isRelease;
  // Ends the application's event loop.
  std::function<void()> quitApplication;
  // The saved preferences (default: the user's preference file).
  Preferences preferences;
  // The file and folder choosers over parent, opened in startIn: the chosen photos (one
  // or more) or folder, nothing when dismissed, an error when the chooser or a single
  // chosen item cannot be opened.
  std::function<base::Result<std::vector<std::string>>(QWidget* parent, const std::string& startIn)>
      choosePhotos;
  std::function<base::Result<std::string>(QWidget* parent, const std::string& startIn)>
      chooseFolder;
};

// operations with every empty member filled with the real operation; dispatch is
// left empty for the window to fill.
PlatformOperations WithDefaults(PlatformOperations operations);

}  // namespace brenvale::ui
