// The run phase of the one running copy: the start-up screen opens the journal, then
// the main window, the account connection, the Lightroom bridge, the updater hooks and
// the link pump are wired together; afterwards everything stops in order.
#pragma once

#include <QApplication>
#include <functional>
#include <memory>
#include <string>

#include "api/client.h"
#include "api/credentials.h"
#include "app/link_receiver.h"
#include "platform/instance.h"
#include "ui/platform_operations.h"
#include "ui/startup.h"

namespace brenvale::ui {
class Window;
}

namespace brenvale::app {

inline constexpr char kJournalFileName[] = "queue.sqlite";
inline constexpr char kBridgeFailedText[] =
    "Lightroom could not connect to the uploader. Reopen the uploader to try again.";
inline constexpr char kCommandsFailedText[] =
    "Commands from scripts cannot reach the uploader. Reopen the uploader to try again.";

struct RunSettings {
  std::shared_ptr<api::Client> client;
  // The budget client's part uploads share, set from the saved speed limit.
  std::shared_ptr<api::RateLimit> uploadLimit;
  // What client's requests use to choose their proxy; named in the diagnostics.
  std::shared_ptr<api::ProxyResolver> proxies;
  std::string dataDir;
  platform::Instance* instance = nullptr;
  LinkReceiver* receiver = nullptr;

  // Replaceable for tests; empty members get the real ones.
  std::shared_ptr<api::Credentials> credentials;  // the desktop's secret store
  ui::PlatformOperations windowOperations;
  ui::QueueStartup::Operations startupOperations;
  // Called on the UI thread just before the start-up screen is first shown, the first
  // moment that needs the desktop's fonts.
  std::function<void()> beforeFirstShow;
  // Called on the UI thread right after the window has started.
  std::function<void(ui::Window&)> windowStarted;
  // Called on the UI thread after the window has handled each link of the pump.
  std::function<void(const std::string& link)> activated;
};

// Runs the event loop of app until the application quits, then closes the bridge and
// the journal. The caller closes the instance afterwards.
void runUploader(QApplication& app, RunSettings settings);

}  // namespace brenvale::app
