// The launch command line: the three options, the service origin they settle on and
// the list of photos and upload links to hand to the running copy.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace brenvale::app {

struct LaunchOptions {
  std::string DataDir;
  std::string URL;
  std::string AppURL;
  std::vector<std::string> Positional;  // photos, folders and links, in order
};

// What the parser decided. On Help and Error the text for standard error is in
// Output and the process ends with ExitCode (0 for help, 2 for a parse error), the
// way a standard flag parser ends it.
struct ParseOutcome {
  enum class Kind { Run, Help, Error };
  Kind Outcome = Kind::Run;
  LaunchOptions Options;
  std::string Output;
  int ExitCode = 0;
};

// Parses args (without the program name). Options are written as "-name value",
// "--name value", "-name=value" or "--name=value"; parsing stops at the first
// argument that is not an option or after "--". app_url_env is the value of
// BRENVALE_UPLOADER_APP_URL (nullopt when unset); it is the app-url default when not
// empty.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args, const std::string& program,
                              const std::string& default_data_dir,
                              const std::optional<std::string>& app_url_env,
                              const std::string& production_origin);

// A release build always talks to the production service; a development build to the
// app-url value.
std::string SettleOrigin(const LaunchOptions& options, bool is_release,
                         const std::string& production_origin);

// The url option first (when set), then the positional arguments in their order.
std::vector<std::string> LinkList(const LaunchOptions& options);

// The user's configuration folder joined with BRENVALE/Uploader: $XDG_CONFIG_HOME
// when it is an absolute path, else $HOME/.config. An error when neither is usable.
base::Result<std::string> DefaultDataDirectory(const std::optional<std::string>& xdg_config_home,
                                               const std::optional<std::string>& home);

// The data folder as every launch spells it, however it was named: absolute (against
// workingDir), without "." or ".." parts or repeated or trailing "/", and with the
// links among its existing parts resolved. Paths under it, such as the copies that
// commands hand over, then compare as text between copies of the program. A folder
// that cannot be examined keeps its cleaned spelling.
std::string NormalDataDirectory(const std::string& dir, const std::string& workingDir);

}  // namespace brenvale::app
