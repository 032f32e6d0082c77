#include "app/run_uploader.h"

#include <QTimer>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include "account/account.h"
#include "account/lightroom_glue.h"
#include "account/watches.h"
#include "app/command_service.h"
#include "app/signal_watcher.h"
#include "base/task_group.h"
#include "journal/store.h"
#include "lightroom/server.h"
#include "platform/command_channel.h"
#include "platform/handoff_spool.h"
#include "platform/keychain.h"
#include "platform/login.h"
#include "platform/updater.h"
#include "ui/dispatch.h"
#include "ui/texts.h"
#include "ui/window.h"

namespace brenvale::app {

namespace {

constexpr auto kBridgeCloseLimit = std::chrono::seconds(3);

// The photos of a spooled hand-off request, read off the UI thread (the paths may be
// on slow mounts); nothing when the request is gone or damaged, or when a command
// settled its destination (the command service adds those).
std::optional<ui::Handoff> readHandoff(const std::string& dataDir, const std::string& id) {
  auto request = platform::ReadHandoff(dataDir, id);
  if (!request.ok() || request->Destination) return std::nullopt;
  ui::Handoff handoff{id, std::move(request->Paths), 0};
  for (const auto& path : handoff.paths) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) ++handoff.folders;
  }
  return handoff;
}

// What the run phase fills once and reads until it ends. UI thread only, except
// bridge, which the bridge closer reads after it was set. The account outlives the
// window and the bridge that work for it.
struct RunState {
  std::unique_ptr<journal::Store> store;
  std::shared_ptr<account::Account> account;
  std::unique_ptr<account::Watches> watches;
  std::unique_ptr<ui::Window> view;
  std::unique_ptr<lightroom::Server> bridge;
  std::unique_ptr<CommandService> commandService;
  std::unique_ptr<platform::command::Server> commands;
  std::optional<platform::UpdateState> updateState;
  std::unique_ptr<ui::QueueStartup> startup;
};

// The command channel for scripts, served on the account and the journal; the window
// is told what the commands added.
void startCommands(RunState& state, const std::string& dataDir, QObject& anchor) {
  CommandService::Hooks hooks;
  hooks.added = [&state, &anchor](const account::IntakeOutcome& outcome) {
    ui::PostTo(&anchor, [&state, outcome] {
      if (state.view) state.view->Added(ui::intakeResultText(outcome));
    });
  };
  state.commandService = std::make_unique<CommandService>(*state.account, *state.store, dataDir,
                                                          std::move(hooks), state.watches.get());
  auto server = platform::command::Server::Listen(
      dataDir + "/" + platform::command::kSocketName,
      [service = state.commandService.get()](const std::string& request,
                                             platform::command::Connection& connection) {
        service->Serve(request, connection);
      },
      CommandService::FailedAnswer());
  if (server.ok()) {
    state.commands = std::move(*server);
  } else {
    std::fprintf(stderr, "%s\n", kCommandsFailedText);
  }
}

// How long a watched photo must stay unchanged before it is taken.
watch::Options watchOptions(const ui::Preferences& preferences) {
  watch::Options options;
  options.settle = std::chrono::seconds(preferences.Get(ui::preference::kWatchSettleSeconds));
  return options;
}

}  // namespace

void runUploader(QApplication& app, RunSettings settings) {
  RunState state;
  QObject anchor;  // receives the posts of background tasks on the UI thread
  base::TaskGroup background;
  auto [pumpCtx, stopPump] = base::WithCancel(base::Context::Background());
  SignalWatcher stopSignals;

  auto stopAccepting = [&] {
    settings.receiver->stopAccepting();
    if (settings.instance) settings.instance->StopAccepting();
    if (state.commands) state.commands->Close();
  };
  std::atomic<bool> watchesPending = false;  // a refresh of the window's watches is posted
  auto closeBridge = [&] {
    if (!state.bridge) return;
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kBridgeCloseLimit);
    (void)state.bridge->Close(ctx);
    cancel();
  };

  auto onReady = [&](std::unique_ptr<journal::Store> opened) {
    state.store = std::move(opened);
    auto credentials =
        settings.credentials ? settings.credentials : std::make_shared<platform::Keychain>();
    state.account = std::make_shared<account::Account>(
        *state.store, std::make_shared<api::Connection>(settings.client, credentials));
    if (!settings.windowOperations.preferences) {
      settings.windowOperations.preferences = ui::Preferences::Saved();
    }
    state.view = ui::Window::New(app, *state.store, settings.windowOperations);
    ui::Window& view = *state.view;
    if (settings.uploadLimit) view.UseUploadLimit(settings.uploadLimit);
    if (settings.proxies) view.UseProxies(settings.proxies, settings.client->Origin());
    view.UseAccount(state.account);
    state.watches = std::make_unique<account::Watches>(
        *state.account, *state.store, watchOptions(settings.windowOperations.preferences));
    view.UseWatches(state.watches.get());

    auto bridge = lightroom::Server::Start(settings.dataDir, *state.store,
                                           account::LightroomOptions(*state.account, *state.store));
    if (bridge.ok()) {
      state.bridge = std::move(*bridge);
    } else {
      std::fprintf(stderr, "%s\n", kBridgeFailedText);
    }
    view.OnQuit = [&] {
      stopAccepting();
      // The quit does not wait for the bridge, unless no thread can be had to close it.
      background.GoOrRunHere(closeBridge);
    };
    view.OnHandedOver = [&](const std::string& id) {
      background.GoOrRunHere([&, id] { (void)platform::RemoveHandoff(settings.dataDir, id); });
    };
    // The watches start once the window shows: their folders are scanned in the
    // background, and they wait for the account's restore.
    background.GoOrRunHere([&] {
      (void)state.watches->Start([&] {
        if (watchesPending.exchange(true)) return;
        ui::PostTo(&anchor, [&] {
          watchesPending = false;
          if (state.view) state.view->WatchesChanged();
        });
      });
    });
    view.Start();
    // Commands are served once the restore has begun, so that a command that started this
    // copy waits for the connection instead of finding none.
    startCommands(state, settings.dataDir, anchor);
    if (state.commandService) {
      background.GoOrRunHere([&, ctx = pumpCtx] {
        state.commandService->AddLeftovers(ctx);
        state.commandService->TidyCopies(ctx);
      });
    }

    if (state.updateState) view.UpdaterChanged(*state.updateState);
    if (settings.windowStarted) settings.windowStarted(view);

    // Hand-offs that a previous run had not added yet come first; links and hand-offs
    // that arrived while the journal was opening have waited in the queue and are
    // handled now, in arrival order.
    base::Error pump = background.Go([&, ctx = pumpCtx] {
      auto handOver = [&](const std::string& id) {
        auto handoff = readHandoff(settings.dataDir, id);
        if (!handoff) return;
        ui::PostTo(&anchor, [&, handoff = std::move(*handoff)]() mutable {
          if (state.view) state.view->HandOver(std::move(handoff));
        });
      };
      for (const auto& id : platform::SpooledHandoffs(settings.dataDir)) handOver(id);
      while (auto line = settings.receiver->Next(ctx)) {
        if (const std::string id = platform::HandoffLineID(*line); !id.empty()) {
          handOver(id);
        } else {
          ui::PostTo(&anchor, [&, link = *line] {
            if (!state.view) return;
            state.view->Activate(link);
          });
        }
        if (settings.activated) {
          ui::PostTo(&anchor, [&, line = *line] { settings.activated(line); });
        }
      }
    });
    // It waits for links until the quit, so it cannot run here instead.
    if (pump)
      std::fprintf(stderr, "links and hand-offs are not taken: %s\n", pump.Message().c_str());
  };
  auto onQuit = [&] {
    stopAccepting();
    QApplication::quit();
  };

  state.startup = ui::QueueStartup::NewQueueStartup(app, settings.dataDir + "/" + kJournalFileName,
                                                    onReady, onQuit, settings.startupOperations);

  QObject::connect(&app, &QGuiApplication::applicationStateChanged, &anchor,
                   [&](Qt::ApplicationState appState) {
                     if (appState != Qt::ApplicationActive) return;
                     if (!state.view) {
                       state.startup->Show();
                     } else if (!state.view->closing()) {
                       state.view->RefreshLoginState();
                     }
                   });

  QTimer::singleShot(0, &anchor, [&] {
    state.startup->Start();
    platform::StartUpdater(
        [&](platform::UpdateState update) {
          ui::PostTo(&anchor, [&, update] {
            state.updateState = update;
            if (state.view) state.view->UpdaterChanged(update);
          });
        },
        [&](std::function<void()> resume) {
          ui::PostTo(&anchor, [&, resume = std::move(resume)] {
            if (state.view) {
              state.view->PrepareUpdate(resume);
            } else {
              stopAccepting();
              state.startup->PrepareUpdate(resume);
            }
          });
        });
  });

  if (settings.beforeFirstShow) settings.beforeFirstShow();
  state.startup->Show();
  platform::SetDockVisible(true);

  stopSignals.Start([&] {
    ui::PostTo(&anchor, [&] {
      if (state.view) {
        state.view->Quit();
      } else {
        state.startup->Quit();
      }
    });
  });

  QApplication::exec();

  stopAccepting();
  stopSignals.Stop();
  // The updater must not call into the state that goes away below.
  platform::StartUpdater([](platform::UpdateState) {}, [](std::function<void()>) {});
  stopPump();
  closeBridge();
  background.Wait();
  // The watchers stop before the account, the window and the journal they use.
  if (state.view) state.view->UseWatches(nullptr);
  state.watches.reset();
  // The window stopped its engine and its work when it quit; it goes before the
  // journal it reads, as does the bridge.
  state.view.reset();
  state.bridge.reset();
  state.startup.reset();
  if (state.store) (void)state.store->Close();
}

}  // namespace brenvale::app
