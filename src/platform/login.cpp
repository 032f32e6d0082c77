/*
 * Switches start at login by writing or removing one desktop entry in the user's autostart folder,
 * and reads that entry back to tell the current state. Status, change and folder display first ask
 * environment() for an installation and stop when there is none. The setting lives in the file and
 * is looked up afresh on each call; the state shared in memory is the replaceable environment
 * behind envMu. Details of a file error go to standard error, while the caller gets one of the
 * fixed errors.
 */
#include "platform/login.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/files.h"
#include "platform/spawn.h"

namespace brenvale::platform {
namespace {

std::mutex envMu;
std::optional<LoginEnvironment> currentEnv;  // guarded by envMu; none means the defaults

std::optional<Installation> ownInstallation() {
  char path[PATH_MAX];
  // readlink does not add a terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return std::nullopt;
  return InstallationOf(std::string(path, static_cast<size_t>(n)));
}

// Hands the folder to xdg-open through a shell that leaves it running in the
// background, so a file manager that stays in the foreground cannot block the caller.
// The folder travels as an argument, never as part of the script.
base::Error openWithDesktop(const std::string& folder) {
  static const char kScript[] =
      "command -v xdg-open >/dev/null 2>&1 || exit 127\n"
      "xdg-open \"$1\" >/dev/null 2>&1 </dev/null &\n";
  // After -c the shell takes the next word as $0, so name fills that place and the folder arrives
  // as $1.
  std::string sh = "/bin/sh", dashC = "-c", script = kScript, name = "sh", arg = folder;
  char* argv[] = {sh.data(), dashC.data(), script.data(), name.data(), arg.data(), nullptr};
  pid_t pid = -1;
  if (SpawnProgram(&pid, "/bin/sh", argv) != 0) {
    return ErrLoginItemsNotOpened;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // This is the shell's status, not the opener's: 127 means xdg-open was not found, while an
  // opener that was started in the background leaves 0 whatever it does later.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ErrLoginItemsNotOpened;
  return {};
}

// Fills the empty members in a copy taken under the lock. The callbacks therefore run with envMu
// released and may themselves call SetLoginEnvironment without a deadlock.
LoginEnvironment environment() {
  LoginEnvironment env;
  {
    std::lock_guard lock(envMu);
    if (currentEnv) env = *currentEnv;
  }
  if (!env.installation) env.installation = ownInstallation;
  if (!env.openFolder) env.openFolder = openWithDesktop;
  return env;
}

// stat follows symbolic links, so a link to a regular file counts, while a dangling link or a
// folder does not.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One argument of an Exec line: quoted when it holds anything the desktop entry
// format treats specially, with the characters that stay special inside quotes
// escaped (and every backslash doubled once more for the string value itself).
std::string execArgument(const std::string& arg) {
  // An empty argument has to be quoted, or it would vanish from the line.
  bool plain = !arg.empty();
  for (char c : arg) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' ||
          c == '_' || c == '+' || c == ',' || c == ':' || c == '@')) {
      plain = false;
    }
  }
  if (plain) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '\\') {
      // Four backslashes are written for one: reading the string value halves them to two, and
      // removing the quotes leaves one. By the same two layers a$b is written as "a\\$b".
      out += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    if (c == '%') {
      // A single percent sign begins a field code in an Exec line, so a%b is written as "a%%b".
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string autostartEntry(const Installation& install) {
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=BRENVALE Uploader\n"
      << "Exec=" << execArgument(install.executable) << "\n"
      << "Icon=com.brenvale.uploader\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
  return out.str();
}

// An autostart entry counts unless the user's desktop switched it off in place.
bool entryEnabled(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  bool inMain = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Keys count in the main group only; another group may carry the same key without switching
      // the entry off.
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

std::string entryPath() { return AutostartFolder() + "/" + kDesktopEntryName; }

}  // namespace

std::optional<Installation> InstallationOf(const std::string& executable) {
  char resolved[PATH_MAX];
  // Links are resolved first, so the prefix is that of the real file. For /opt/up/bin/uploader the
  // folder is named bin, the prefix is /opt/up and the entry is looked for in
  // /opt/up/share/applications.
  if (!::realpath(executable.c_str(), resolved)) return std::nullopt;
  std::string exe = resolved;
  std::string bin = base::DirName(exe);
  if (base::BaseName(bin) != "bin") return std::nullopt;
  std::string desktop = base::DirName(bin) + "/share/applications/" + kDesktopEntryName;
  if (!isRegularFile(desktop)) return std::nullopt;
  return Installation{exe, desktop};
}

void SetLoginEnvironment(LoginEnvironment env) {
  std::lock_guard lock(envMu);
  currentEnv = std::move(env);
}

std::string AutostartFolder() {
  const char* config = ::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored, because it would make the folder depend on the working directory.
  if (config && config[0] == '/') return std::string(config) + "/autostart";
  const char* home = ::getenv("HOME");
  std::string homeDir = home && home[0] ? home : "";
  if (homeDir.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid())) homeDir = pw->pw_dir;
  }
  return homeDir + "/.config/autostart";
}

base::Result<LoginState> LoginStatus() {
  if (!environment().installation()) return LoginUnavailable;
  std::string path = entryPath();
  if (!isRegularFile(path)) return LoginDisabled;
  return entryEnabled(path) ? LoginEnabled : LoginDisabled;
}

base::Error SetStartAtLogin(bool enabled) {
  auto install = environment().installation();
  if (!install) return ErrLoginNeedsInstall;
  std::string path = entryPath();
  base::Error err;
  if (enabled && install->executable.find_first_of("\r\n") != std::string::npos) {
    // An Exec line cannot hold a line break.
    err = base::ErrnoError("write", path, EINVAL);
  } else if (enabled) {
    // The folder may not exist yet for a new user, so it is made before the entry is written.
    err = base::MakeDirectories(AutostartFolder());
    if (!err) err = base::WriteFileDurable(path, autostartEntry(*install), 0600);
  } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    // ENOENT does not get here: without an entry the setting is already off, so switching it off
    // twice succeeds.
    err = base::ErrnoError("remove", path, errno);
  }
  if (err) {
    std::fprintf(stderr, "start at login: %s\n", err.Message().c_str());
    return ErrLoginNotChanged;
  }
  return {};
}

base::Error OpenLoginSettings() {
  LoginEnvironment env = environment();
  if (!env.installation()) return ErrLoginItemsNeedInstall;
  std::string folder = AutostartFolder();
  // Makes the folder first so that the opener has something to show even if start at login was
  // never switched on.
  if (base::Error err = base::MakeDirectories(folder)) {
    std::fprintf(stderr, "login items: %s\n", err.Message().c_str());
    return ErrLoginItemsNotOpened;
  }
  return env.openFolder(folder);
}

void SetDockVisible(bool) {}

}  // namespace brenvale::platform
