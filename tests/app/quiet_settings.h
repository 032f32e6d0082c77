// Run settings for running the program in a test: a service that answers nothing, an
// in-memory credential store, and no tray, dock or login item to touch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/fakes.h"
#include "app/run_uploader.h"

namespace brenvale::testing {

inline void UseQuietSettings(app::RunSettings& settings, const std::string& dataDir,
                             app::LinkReceiver* receiver) {
  auto client = api::Client::New("http://127.0.0.1:9");
  ASSERT_TRUE(client.ok());
  settings.client = *client;
  settings.dataDir = dataDir;
  settings.receiver = receiver;
  settings.credentials = std::make_shared<api::testing::MemoryCredentials>();
  settings.windowOperations.trayAvailable = [] { return false; };
  settings.windowOperations.setDockVisible = [](bool) {};
  settings.windowOperations.loginStatus = [] {
    return base::Result<platform::LoginState>(platform::LoginUnavailable);
  };
  settings.windowOperations.preferences =
      ui::Preferences::InMemory({{ui::preference::kLoginStartupConfigured.key, true}});
}

}  // namespace brenvale::testing
