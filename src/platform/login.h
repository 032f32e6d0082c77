// Start at login through the desktop's autostart folder, and the dock icon (the
// taskbar entry follows the window, so there is nothing to switch). Only an installed
// program (one whose desktop entry sits in its installation prefix) may register
// itself, so a run from a build folder never touches the user's autostart entries.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace brenvale::platform {

// Values match the login item states the settings screen knows.
enum LoginState : int {
  LoginDisabled = 0,
  LoginEnabled = 1,
  LoginRequiresApproval = 2,  // never reported on this desktop
  LoginUnavailable = 3,
};

inline const base::Error ErrLoginNeedsInstall =
    base::Error::New("Start at login requires an installed application bundle");
inline const base::Error ErrLoginItemsNeedInstall =
    base::Error::New("Login Items requires an installed application bundle");
inline const base::Error ErrLoginNotChanged =
    base::Error::New("Login setting could not be changed");
inline const base::Error ErrLoginItemsNotOpened =
    base::Error::New("Login Items could not be opened");

// The name of the desktop entry, installed under <prefix>/share/applications and
// written into the autostart folder.
inline constexpr char kDesktopEntryName[] = "com.brenvale.uploader.desktop";

struct Installation {
  std::string executable;   // the installed program, <prefix>/bin/…
  std::string desktopFile;  // <prefix>/share/applications/com.brenvale.uploader.desktop
};

// The installation executable belongs to, or none when it is not <prefix>/bin/<name>
// beside an installed desktop entry.
std::optional<Installation> InstallationOf(const std::string& executable);

// What the login item depends on outside the process. Tests replace it.
struct LoginEnvironment {
  // The installation of the running program (default: InstallationOf the program's
  // own path).
  std::function<std::optional<Installation>()> installation;
  // Shows a folder to the user (default: the desktop's opener, not waited for).
  std::function<base::Error(const std::string& folder)> openFolder;
};
// Replaces the environment; empty members fall back to the defaults.
void SetLoginEnvironment(LoginEnvironment environment);

// $XDG_CONFIG_HOME/autostart (or ~/.config/autostart).
std::string AutostartFolder();

base::Result<LoginState> LoginStatus();
// The error's message is ErrLoginNeedsInstall's or ErrLoginNotChanged's text.
base::Error SetStartAtLogin(bool enabled);
// Shows the autostart folder, where the user manages what starts at login.
base::Error OpenLoginSettings();
void SetDockVisible(bool visible);

}  // namespace brenvale::platform
