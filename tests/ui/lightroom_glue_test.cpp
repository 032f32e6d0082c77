// The bridge's callbacks into the window, called from other threads as the bridge
// calls them, against a window connected to a scripted service: what a disconnected
// or busy window answers, account checks, publication proofs, the one disconnection
// when the service says the token is dead, and a quit while a callback waits.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "account/lightroom_glue.h"
#include "api/errors.h"
#include "api/fakes.h"
#include "journal/errors.h"
#include "journal/sqlite.h"
#include "lightroom/bridge_fixture.h"
#include "lightroom/server.h"
#include "ui/scripted_service.h"
#include "ui/ui_fixture.h"
#include "ui/uploads_panel.h"
#include "ui/window_fixture.h"

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

// Counts removals of saved connections on top of the in-memory store.
class CountingCredentials : public api::testing::MemoryCredentials {
 public:
  base::Error Delete(const base::Context& ctx, const std::string& key) override {
    ++deletes;
    return MemoryCredentials::Delete(ctx, key);
  }
  std::atomic<int> deletes{0};
};

class LightroomGlueTest : public WindowFixture {
 protected:
  // A started window; connected when the service confirms the saved token (waited for
  // unless settle is false).
  ui::Window& start(bool saveToken = true, bool settle = true) {
    credentials_ = std::make_shared<CountingCredentials>();
    if (saveToken) (void)credentials_->Save(service_.origin(), ScriptedService::Token());
    auto client = api::Client::New(service_.origin());
    EXPECT_TRUE(client.ok());
    connection_ = std::make_shared<api::Connection>(*client, credentials_);
    ui::Window& w = make();
    // The engines the account starts are kept, so a test can see that one stopped.
    w.UseAccount(std::make_shared<account::Account>(
        *store_, connection_,
        [this](const base::Context& ctx, journal::Store& store, api::Remote& remote,
               const std::string& account, const std::string& origin, const std::string& token,
               queue::Engine::Changed changed) {
          std::shared_ptr<queue::Engine> engine =
              queue::Engine::Start(ctx, store, remote, account, origin, token, std::move(changed));
          std::lock_guard lock(engineMu_);
          engine_ = engine;
          return engine;
        }));
    w.Start();
    options_ = account::LightroomOptions(w.Account(), *store_);
    if (settle) {
      EXPECT_TRUE(
          WaitUntil([&] { return shows(saveToken ? "Connected to Ana" : "Not connected"); }));
    }
    return w;
  }

  std::shared_ptr<queue::Engine> lastEngine() {
    std::lock_guard lock(engineMu_);
    return engine_;
  }

  // Runs fn on another thread, as the bridge does, while this thread serves the window.
  template <typename F>
  auto call(F fn) {
    auto future = std::async(std::launch::async, fn);
    EXPECT_TRUE(WaitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
    return future.get();
  }

  lightroom::Session expected() const { return {"acct-1", "Ana", service_.origin()}; }

  journal::Job jobOf(const std::string& account, const std::string& uploadID) {
    journal::Candidate c;
    c.Filename = "photo-" + account + ".jpg";
    c.Path = dir_.WriteFile(c.Filename, std::string(16, 'x'));
    c.Bytes = 16;
    c.ModTime = base::Time::Now();
    auto added = store_->AcceptUploads(base::Context::Background(), {c},
                                       {.GalleryID = "g1", .SceneID = "", .Name = "Weddings"},
                                       account, service_.origin());
    EXPECT_TRUE(added.ok());
    auto jobs = store_->Uploads(base::Context::Background(), account, service_.origin());
    EXPECT_TRUE(jobs.ok() && !jobs->empty());
    journal::Job job = jobs->back();
    job.UploadID = uploadID;
    return job;
  }

  ScriptedService service_;
  std::shared_ptr<CountingCredentials> credentials_;
  std::shared_ptr<api::Connection> connection_;
  lightroom::Options options_;
  std::mutex engineMu_;
  std::shared_ptr<queue::Engine> engine_;  // the last one started; guarded by engineMu_
};

TEST_F(LightroomGlueTest, NothingIsAnsweredForAWindowWithoutAUsableSession) {
  start(/*saveToken=*/false);
  auto session = call([&] { return options_.Session(base::Context::Background()); });
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().Message(), "connect the uploader first");
  base::Error cancel = call([&] { return options_.CancelJob(base::Context::Background(), "x"); });
  EXPECT_EQ(cancel.Message(), "connect the uploader first");

  // A caller whose own time is up gets its own error back.
  auto [ended, end] = base::WithCancel(base::Context::Background());
  end();
  EXPECT_TRUE(options_.Session(ended).error().Is(base::Canceled));
}

TEST_F(LightroomGlueTest, TheConnectedSessionAndItsAccountChecks) {
  start();
  auto session = call([&] { return options_.Session(base::Context::Background()); });
  ASSERT_TRUE(session.ok()) << session.error().Message();
  EXPECT_EQ(*session, expected());

  lightroom::Session other = expected();
  other.AccountID = "acct-2";
  base::Error changed = call(
      [&] { return options_.ValidateDestination(base::Context::Background(), other, "g1", ""); });
  EXPECT_EQ(changed.Message(), "account changed");

  // Another account's job: the journal does not know it for this account, and no
  // command reaches the engine.
  journal::Job foreign = jobOf("acct-2", "up-2");
  base::Error cancel =
      call([&] { return options_.CancelJob(base::Context::Background(), foreign.ID); });
  EXPECT_TRUE(cancel.Is(journal::ErrNoRows)) << cancel.Message();
  auto after = store_->Upload(base::Context::Background(), foreign.ID, "acct-2", service_.origin());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->Control, "");

  auto proof = call(
      [&] { return options_.VerifyPublication(base::Context::Background(), expected(), foreign); });
  ASSERT_FALSE(proof.ok());
  EXPECT_EQ(proof.error().Message(), "account changed");
  EXPECT_TRUE(service_.Requests("/api/gallery-uploader/uploads").empty()) << "no service call";
}

TEST_F(LightroomGlueTest, APublicationProofOnlyForACompletedUpload) {
  start();
  std::string status = "processing";
  service_.server().Route("GET", "/api/gallery-uploader/uploads/up-1",
                          [&](const httplib::Request&, httplib::Response& res) {
                            nlohmann::json view{
                                {"uploadId", "up-1"},  {"status", status},
                                {"partSize", 8388608}, {"parts", nlohmann::json::array()},
                                {"errorCode", ""},     {"versionId", "v-1"}};
                            if (status == "complete") {
                              view["photoId"] = "photo-1";
                              view["publicationCurrent"] = true;
                            }
                            Answer(res, view);
                          });
  journal::Job job = jobOf("acct-1", "up-1");

  auto pending = call(
      [&] { return options_.VerifyPublication(base::Context::Background(), expected(), job); });
  ASSERT_TRUE(pending.ok()) << pending.error().Message();
  EXPECT_TRUE(pending->PhotoID.empty());

  status = "complete";
  auto proof = call(
      [&] { return options_.VerifyPublication(base::Context::Background(), expected(), job); });
  ASSERT_TRUE(proof.ok()) << proof.error().Message();
  EXPECT_EQ(proof->UploadID, "up-1");
  EXPECT_EQ(proof->PhotoID, "photo-1");
  EXPECT_EQ(proof->VersionID, "v-1");
  EXPECT_EQ(proof->Current, std::optional<bool>(true));
}

TEST_F(LightroomGlueTest, ADeadTokenDisconnectsOnceHoweverManyRequestsSeeIt) {
  start();
  auto unauthorized = [](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "unauthorized"}}, 401);
  };
  service_.Galleries(unauthorized);
  service_.Session(unauthorized);

  std::vector<std::future<base::Error>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      return options_.ValidateDestination(base::Context::Background(), expected(), "g1", "");
    }));
  }
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& c : calls) {
      if (c.wait_for(0s) != std::future_status::ready) return false;
    }
    return true;
  }));
  for (auto& c : calls) {
    base::Error err = c.get();
    // A call that came after the disconnection began finds no session at all.
    EXPECT_TRUE(err.Is(lightroom::ErrConnectionRequired) ||
                err.Message() == "connect the uploader first")
        << err.Message();
  }
  ASSERT_TRUE(WaitUntil([&] { return shows("Not connected"); }));
  EXPECT_EQ(status()->text(),
            "Your uploader connection is no longer active. Choose Connect account to continue.");
  EXPECT_EQ(credentials_->deletes.load(), 1);
  EXPECT_FALSE(credentials_->Has(service_.origin()));
}

TEST_F(LightroomGlueTest, ARejectionTheSessionCheckDoesNotConfirmChangesNothing) {
  start();
  service_.Galleries([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "unauthorized"}}, 401);
  });
  base::Error err = call([&] {
    return options_.ValidateDestination(base::Context::Background(), expected(), "g1", "");
  });
  EXPECT_TRUE(err.Is(api::ErrUnauthorized)) << err.Message();
  EXPECT_TRUE(shows("Connected to Ana"));
  EXPECT_EQ(credentials_->deletes.load(), 0);
}

TEST_F(LightroomGlueTest, ABusyConnectionAnswersLikeNoConnection) {
  // The saved token's check waits until the test lets it answer.
  // Handlers may outlive this test's body; they share the gates they wait on.
  auto confirm = std::make_shared<Gate>();
  service_.Confirm([confirm](const httplib::Request&, httplib::Response& res) {
    confirm->Wait();
    Answer(res, ScriptedService::LiveSession());
  });
  start(/*saveToken=*/true, /*settle=*/false);
  ASSERT_TRUE(
      WaitUntil([&] { return !service_.Requests("/api/gallery-uploader/confirm").empty(); }));

  auto session = call([&] { return options_.Session(base::Context::Background()); });
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().Message(), "connect the uploader first");

  confirm->Open();
  ASSERT_TRUE(WaitUntil([&] { return shows("Connected to Ana"); }));
  EXPECT_TRUE(call([&] { return options_.Session(base::Context::Background()); }).ok());
}

// The session the proof was asked for must still be the one connected when the answer
// arrives: here the connection was taken down and set up again meanwhile (a disconnect
// cancelled before the service answered starts a new engine).
TEST_F(LightroomGlueTest, AConnectionChangedWhileTheServiceAnswersIsNoProof) {
  ui::Window& w = start();
  auto upload = std::make_shared<Gate>();
  auto disconnect = std::make_shared<Gate>();
  service_.server().Route("GET", "/api/gallery-uploader/uploads/up-1",
                          [upload](const httplib::Request&, httplib::Response& res) {
                            upload->Wait();
                            Answer(res, {{"uploadId", "up-1"},
                                         {"status", "complete"},
                                         {"partSize", 8388608},
                                         {"parts", nlohmann::json::array()},
                                         {"errorCode", ""},
                                         {"photoId", "photo-1"},
                                         {"versionId", "v-1"}});
                          });
  service_.Disconnect([disconnect](const httplib::Request&, httplib::Response& res) {
    disconnect->Wait();
    Answer(res, nlohmann::json::object());
  });
  journal::Job job = jobOf("acct-1", "up-1");
  auto proof = std::async(std::launch::async, [&] {
    return options_.VerifyPublication(base::Context::Background(), expected(), job);
  });
  ASSERT_TRUE(
      WaitUntil([&] { return !service_.Requests("/api/gallery-uploader/uploads").empty(); }));

  w.window()->findChild<QAction*>("settingsAction")->trigger();
  QWidget* settings = VisibleWindow("Settings");
  ASSERT_NE(settings, nullptr);
  FindButton(settings, "Disconnect account")->click();
  ASSERT_TRUE(
      WaitUntil([&] { return !service_.Requests("/api/gallery-uploader/disconnect").empty(); }));
  FindButton(w.window(), "Cancel")->click();
  // The account line reads "Connected to Ana" all along; the cancelled text comes with the
  // window taking its engine back.
  ASSERT_TRUE(WaitUntil([&] {
    return shows("Connection cancelled. You can try again when ready.") &&
           shows("Connected to Ana");
  }));

  upload->Open();
  ASSERT_TRUE(WaitUntil([&] { return proof.wait_for(0s) == std::future_status::ready; }));
  auto answer = proof.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().Message(), "account changed");
  disconnect->Open();
}

// The plug-in's view, through the real bridge over loopback: refused while the window
// has no account, admitted once it is connected.
TEST_F(LightroomGlueTest, TheBridgeAdmitsThePlugInOnlyForAConnectedWindow) {
  service_.Confirm([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "unauthorized"}}, 401);
  });
  ui::Window& w = start(/*saveToken=*/true, /*settle=*/false);
  ASSERT_TRUE(WaitUntil([&] { return shows("Not connected"); }));
  auto bridge = lightroom::Server::Start(dir_.path(), *store_,
                                         account::LightroomOptions(w.Account(), *store_));
  ASSERT_TRUE(bridge.ok()) << bridge.error().Message();
  lightroom::testing::PluginClient plugin(dir_.path());

  auto refused = call([&] { return plugin.Get("/v1/lightroom/runs/run-1"); });
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.Error(), "Connect your account in the uploader first.");

  // The same window once the service takes its token again.
  service_.Confirm([](const httplib::Request&, httplib::Response& res) {
    Answer(res, ScriptedService::LiveSession());
  });
  (void)(*bridge)->Close(base::Context::Background());
  window_.reset();
  ui::Window& again = start();
  auto reopened = lightroom::Server::Start(dir_.path(), *store_,
                                           account::LightroomOptions(again.Account(), *store_));
  ASSERT_TRUE(reopened.ok()) << reopened.error().Message();
  lightroom::testing::PluginClient plugin2(dir_.path());
  auto admitted = call([&] { return plugin2.Get("/v1/lightroom/runs/run-1"); });
  EXPECT_EQ(admitted.status, 404) << admitted.text << " (an unknown run of an admitted plug-in)";
  (void)(*reopened)->Close(base::Context::Background());
}

// An update that is ready while uploads run lets the install go ahead only once the
// engine has stopped and the window's own background work has ended.
TEST_F(LightroomGlueTest, AnUpdateWaitsForTheEngineAndTheWindowsWork) {
  ui::Window& w = start();
  ASSERT_NE(w.Account().Now().engine, 0);
  std::shared_ptr<queue::Engine> engine = lastEngine();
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

TEST_F(LightroomGlueTest, ABusyWindowDoesNotHoldTheBridgeAndAQuitClosesIt) {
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
