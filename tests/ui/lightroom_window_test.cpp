// The bridge's callbacks against a window connected to a scripted service: an update
// waits for the engine and the window's own work, and a busy or quitting window neither
// holds the bridge nor leaves it answering.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "account/lightroom_glue.h"
#include "api/fakes.h"
#include "lightroom/server.h"
#include "queue/engine.h"
#include "ui/scripted_service.h"
#include "ui/ui_fixture.h"
#include "ui/uploads_panel.h"
#include "ui/window_fixture.h"

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

class LightroomWindowTest : public WindowFixture {
 protected:
  // A started window, connected once the service confirms the saved token.
  ui::Window& start() {
    credentials_ = std::make_shared<api::testing::MemoryCredentials>();
    (void)credentials_->Save(service_.origin(), ScriptedService::Token());
    auto client = api::Client::New(service_.origin());
    EXPECT_TRUE(client.ok());
    connection_ = std::make_shared<api::Connection>(*client, credentials_);
    ui::Window& w = make();
    w.ConfigureConnection(connection_);
    w.Start();
    options_ = account::LightroomOptions(w.Account(), *store_);
    EXPECT_TRUE(WaitUntil([&] { return shows("Connected to Ana"); }));
    return w;
  }

  ScriptedService service_;
  std::shared_ptr<api::testing::MemoryCredentials> credentials_;
  std::shared_ptr<api::Connection> connection_;
  lightroom::Options options_;
};

// An update that is ready while uploads run lets the install go ahead only once the
// engine has stopped and the window's own background work has ended.
TEST_F(LightroomWindowTest, AnUpdateWaitsForTheEngineAndTheWindowsWork) {
  ui::Window& w = start();
  std::shared_ptr<queue::Engine> engine = w.Account().Now().engine;
  ASSERT_NE(engine, nullptr);
  // A list read that is held until the test lets it finish.
  auto held = std::make_shared<Gate>();
  auto reading = std::make_shared<std::atomic<bool>>(false);
  auto read = w.uploads().CurrentListRead();
  w.uploads().UseListRead([held, reading, read](const base::Context& ctx,
                                                const std::string& account,
                                                const std::string& origin) {
    *reading = true;
    held->Wait();
    return read(ctx, account, origin);
  });
  w.uploads().Reload();
  ASSERT_TRUE(WaitUntil([&] { return reading->load(); }));

  int resumed = 0;
  bool engineStopped = false;
  w.PrepareUpdate([&] {
    ++resumed;
    // A stopped engine refuses commands with its own cancellation.
    engineStopped = engine->Command("any", "pause").Is(base::Canceled);
  });
  EXPECT_FALSE(WaitUntil([&] { return resumed > 0; }, 300)) << "the held read still runs";
  held->Open();
  ASSERT_TRUE(WaitUntil([&] { return resumed == 1; }));
  EXPECT_TRUE(engineStopped);
  EXPECT_EQ(quits_, 0) << "the updater continues instead of the quit";
}

TEST_F(LightroomWindowTest, ABusyWindowDoesNotHoldTheBridgeAndAQuitClosesIt) {
  ui::Window& w = start();
  // This thread does not serve the window while the callback runs, as when the window
  // is busy; the bridge reads the account without it.
  auto answered =
      std::async(std::launch::async, [&] { return options_.Session(base::Context::Background()); });
  ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
  auto session = answered.get();
  ASSERT_TRUE(session.ok()) << session.error().Message();
  EXPECT_EQ(session->AccountName, "Ana");

  w.Quit();
  auto closing =
      std::async(std::launch::async, [&] { return options_.Session(base::Context::Background()); });
  ASSERT_EQ(closing.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(closing.get().error().Message(), "uploader is closing");
}

}  // namespace
}  // namespace brenvale::testing
