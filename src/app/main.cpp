// brenvale-uploader: the program's entry point. It settles the data folder and the
// service origin, then either hands its upload links to the copy that already runs
// for that folder and ends, or becomes that copy.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/exit_guard.h"
#include "app/fonts_ahead.h"
#include "app/journal_ahead.h"
#include "app/link_receiver.h"
#include "app/new_app.h"
#include "app/run_uploader.h"
#include "app/signal_watcher.h"
#include "app/start_copy.h"
#include "app/take_folder.h"
#include "base/files.h"
#include "base/user_text.h"
#include "buildinfo/buildinfo.h"
#include "platform/command_channel.h"
#include "platform/desktop_proxy.h"
#include "platform/instance.h"
#include "platform/login.h"
#include "platform/platform_text.h"
#include "platform/url_events.h"
#include "ui/dispatch.h"
#include "ui/startup.h"
#include "ui/translation.h"

#include <QWidget>

namespace {

using namespace brenvale;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

int gArgc = 0;
char** gArgv = nullptr;

// A window with the message and a "Quit" button, until the user quits or an interrupt
// or terminate signal comes.
void showStartupError(std::string_view message) {
  auto app = app::newApp(gArgc, gArgv);
  auto window = ui::ShowStartupError(*app, ui::shown(std::string(message)));
  platform::SetDockVisible(true);
  app::SignalWatcher stopSignals;
  stopSignals.Start([&app] { ui::PostTo(app.get(), [] { QApplication::quit(); }); });
  QApplication::exec();
  stopSignals.Stop();
}

// A command for scripts: it talks to the running copy, starting one with the same data
// folder and service when none runs, and never opens a window itself.
int runCommand(const app::LaunchOptions& options, const std::string& workingDir,
               const char* program) {
  if (!options.URL.empty()) {
    std::fprintf(stderr, "%s: -url cannot be used with a command\n%s", program,
                 app::CommandUsage().c_str());
    return app::kExitUsage;
  }
  const std::vector<std::string> words(options.Positional.begin() + 1, options.Positional.end());
  auto parsed = app::ParseCommand(options.Positional.front(), words, workingDir, program);
  if (!parsed.command) {
    std::fputs(parsed.output.c_str(), stderr);
    return parsed.exitCode;
  }
  if (base::Error err = base::PrivateDirectory(options.DataDir)) {
    std::fprintf(stderr, "The uploader’s data folder cannot be used: %s\n", err.Message().c_str());
    return app::kExitNoRunningCopy;
  }
  auto start = [&] {
    return app::StartInBackground({"-data-dir", options.DataDir, "-app-url", options.AppURL});
  };
  return app::RunCommand(*parsed.command, options.DataDir, start, stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that only the watchers see these.
  app::BlockStopSignals();
  // From here until main returns, an exit() that Qt makes when the display goes away
  // ends the process at once instead of running exit handlers under live threads.
  app::ExitGuard exitGuard;
  gArgc = argc;
  gArgv = argv;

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
  std::error_code cwdError;
  const std::string workingDir = std::filesystem::current_path(cwdError).string();
  // Once, before anything names a path under it: a command and the running copy it
  // talks to may have been given the folder in different spellings.
  app::LaunchOptions options = parsed.Options;
  options.DataDir = app::NormalDataDirectory(options.DataDir, workingDir);
  if (!options.Positional.empty() && app::IsCommand(options.Positional.front())) {
    return runCommand(options, workingDir, argv[0]);
  }

  // One budget for every part upload; the window sets it from the saved speed limit.
  auto uploadLimit = std::make_shared<api::RateLimit>();
  api::ClientOptions clientOptions;
  clientOptions.UploadLimit = uploadLimit;
  clientOptions.Proxies = std::make_shared<api::ProxyResolver>(api::ProxyResolver::Options{},
                                                               platform::DesktopProxiesFor);
  auto client = api::Client::New(
      app::SettleOrigin(options, buildinfo::IsRelease(), buildinfo::ProductionOrigin()),
      clientOptions);
  if (!client.ok()) {
    showStartupError(BRENVALE_TEXT(
        "app",
        "Could not connect to BRENVALE with these startup settings. Use the official uploader or "
        "check your development app address, then reopen it."));
    return 0;
  }

  // One receiver for the life of the process: every link, from whatever path, lands
  // here. It is installed before the single-instance step so that nothing delivered
  // during the launch is lost. Never destroyed: the link pump waits on it, and the
  // handlers that reach it live until the process ends.
  static app::LinkReceiver& receiver = *new app::LinkReceiver;
  auto handle_link = [](const std::string& link) {
    if (!receiver.receive(link)) std::fprintf(stderr, "%s\n", app::kLinkRefusedText);
  };
  platform::InstallURLHandler(handle_link);

  // Photos on the command line are written to the data folder before anything is sent,
  // so that a hand-off the running copy took is never lost.
  auto step = app::HandOverLaunch(options, workingDir,
                                  [](const std::string& link) { return receiver.receive(link); });
  if (!step.failure.empty()) {
    showStartupError(step.failure);
    return 0;
  }
  if (!step.acquired.owner) return 0;  // the running copy took the links

  {
    app::RunSettings settings;
    // The journal opens and the font configuration is read on tasks of their own while
    // the window system is set up and the start-up screen is made.
    settings.startupOperations.open = app::OpenJournalAhead(options.DataDir);
    app::FontsAhead fonts;
    auto app = app::newApp(gArgc, gArgv);
    settings.beforeFirstShow = [&fonts] { fonts.Wait(); };
    settings.client = std::move(*client);
    settings.uploadLimit = uploadLimit;
    settings.proxies = clientOptions.Proxies;
    settings.dataDir = options.DataDir;
    settings.instance = step.acquired.instance.get();
    settings.receiver = &receiver;
    app::runUploader(*app, std::move(settings));
  }
  (void)step.acquired.instance->Close();
  return 0;
}
