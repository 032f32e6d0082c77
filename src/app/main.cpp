// brenvale-uploader: the program's entry point. It settles the data folder and the
// service origin, then either hands its upload links to the copy that already runs
// for that folder and ends, or becomes that copy.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "app/command_line.h"
#include "app/link_receiver.h"
#include "buildinfo/buildinfo.h"
#include "platform/instance.h"
#include "platform/platform_text.h"
#include "platform/url_events.h"

namespace {

using namespace brenvale;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Until the desktop window lands, a start-up failure is reported on standard error.
void showStartupError(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace

int main(int argc, char** argv) {
  auto data_dir = app::DefaultDataDirectory(env("XDG_CONFIG_HOME"), env("HOME"));
  if (!data_dir.ok()) {
    showStartupError(platform::Text(platform::PlatformText::kSavedUploadsUnreachable));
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
  const app::LaunchOptions& options = parsed.Options;

  auto client = api::Client::New(
      app::SettleOrigin(options, buildinfo::IsRelease(), buildinfo::ProductionOrigin()));
  if (!client.ok()) {
    showStartupError(
        "Could not connect to BRENVALE with these startup settings. Use the official uploader or "
        "check your development app address, then reopen it.");
    return 0;
  }

  // One receiver for the life of the process: every link, from whatever path, lands
  // here. It is installed before the single-instance step so that nothing delivered
  // during the launch is lost.
  static app::LinkReceiver receiver;
  auto handle_link = [](const std::string& link) {
    if (!receiver.receive(link)) std::fprintf(stderr, "%s\n", app::kLinkRefusedText);
  };
  platform::InstallURLHandler(handle_link);

  auto acquired = platform::AcquireInstance(
      base::Context::Background(), options.DataDir, app::LinkList(options),
      [](const std::string& link) { return receiver.receive(link); });
  if (!acquired.ok()) {
    showStartupError(
        "Could not open the uploader. Quit any other copy of BRENVALE Uploader, check folder "
        "access, and reopen it.");
    return 0;
  }
  if (!acquired->owner) return 0;  // the running copy took the links

  std::fprintf(stderr,
               "BRENVALE Uploader %s owns %s and talks to %s; the desktop window is not part of "
               "this build yet.\n",
               buildinfo::Version().c_str(), options.DataDir.c_str(), (*client)->Origin().c_str());
  receiver.stopAccepting();
  acquired->instance->StopAccepting();
  (void)acquired->instance->Close();
  return 0;
}
