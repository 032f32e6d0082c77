// brenvale-uploader: the program's entry point.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "buildinfo/buildinfo.h"

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brenvale;
  auto data_dir = app::DefaultDataDirectory(env("XDG_CONFIG_HOME"), env("HOME"));
  if (!data_dir.ok()) {
    std::fputs(
        "Could not locate your saved uploads. Check your computer’s folder access and reopen the "
        "uploader.\n",
        stderr);
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> app_url_env;
  if (!buildinfo::IsRelease()) app_url_env = env("BRENVALE_UPLOADER_APP_URL");
  auto parsed =
      app::ParseCommandLine(args, argv[0], *data_dir, app_url_env, buildinfo::ProductionOrigin());
  if (parsed.Outcome != app::ParseOutcome::Kind::Run) {
    std::fputs(parsed.Output.c_str(), stderr);
    return parsed.ExitCode;
  }
  std::string origin =
      app::SettleOrigin(parsed.Options, buildinfo::IsRelease(), buildinfo::ProductionOrigin());
  std::fprintf(stderr, "BRENVALE Uploader %s: the desktop window is not part of this build yet.\n",
               buildinfo::Version().c_str());
  (void)origin;
  return 0;
}
