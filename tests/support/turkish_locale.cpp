/*
 * Compiles the Turkish locale once per process and switches to it through LOCPATH and setlocale;
 * destruction restores LOCPATH, then the earlier locale. Both settings are process-wide, so other
 * threads see the change.
 */
#include "support/turkish_locale.h"

#include <spawn.h>
#include <sys/wait.h>
#include <clocale>
#include <cstdlib>
#include <optional>

#include "support/temp_dir.h"

extern char** environ;

namespace brenvale::testing {

namespace {

constexpr const char* kName = "tr_TR.UTF-8";

// The folder holding the compiled locale, made on first use; "" when localedef failed.
const std::string& compiledLocales() {
  // Static, so the compiled locale outlives the first caller; declared before made, whose
  // initialiser uses it.
  static TempDir dir;
  static const std::string made = [] {
    std::string out = dir / kName;
    const char* argv[] = {"localedef", "-i", "tr_TR", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      return std::string();
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return std::string();
    }
    return dir.path();
  }();
  return made;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// A null locale only queries. The result is copied because a later setlocale may overwrite it.
TurkishLocale::TurkishLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
  const std::string& dir = compiledLocales();
  if (dir.empty()) {
    failure_ = "localedef could not compile tr_TR.UTF-8 (Debian package: locales)";
    return;
  }
  locpath_ = environment("LOCPATH");
  // Tells a LOCPATH that must be unset again from one never touched because compiling failed.
  changedLocpath_ = true;
  ::setenv("LOCPATH", dir.c_str(), 1);
  if (std::setlocale(LC_ALL, kName) == nullptr) failure_ = "setlocale(tr_TR.UTF-8) failed";
}

TurkishLocale::~TurkishLocale() {
  if (locpath_) {
    ::setenv("LOCPATH", locpath_->c_str(), 1);
  } else if (changedLocpath_) {
    ::unsetenv("LOCPATH");
  }
  std::setlocale(LC_ALL, previous_.c_str());
}

}  // namespace brenvale::testing
