// The bridge's callbacks into the account, called from other threads as the bridge
// calls them, against an account connected to a scripted service: what an account
// without a usable session answers, account checks, publication proofs, the one
// disconnection when the service says the token is dead, and the plug-in admitted
// through the real bridge only once the account is connected.
#include "account/lightroom_glue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "account/account_fixture.h"
#include "api/errors.h"
#include "base/signal.h"
#include "journal/errors.h"
#include "lightroom/bridge_fixture.h"
#include "lightroom/server.h"
#include "ui/scripted_service.h"

namespace brenvale::account {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Gate;
using testing::ScriptedService;

// Whether signal fires within the time a service call may take.
bool Fires(const base::Signal& signal) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 30s);
  const bool fired = !signal.Wait(ctx);
  cancel();
  return fired;
}

// Counts removals of saved connections on top of the in-memory store.
class CountingCredentials : public api::testing::MemoryCredentials {
 public:
  base::Error Delete(const base::Context& ctx, const std::string& key) override {
    ++deletes;
    return MemoryCredentials::Delete(ctx, key);
  }
  std::atomic<int> deletes{0};
};

class LightroomGlueTest : public testing::AccountTest {
 protected:
  // A restored account; connected when the service confirms the saved token (waited
  // for unless settle is false).
  Account& start(bool saveToken = true, bool settle = true) {
    counting_ = std::make_shared<CountingCredentials>();
    Account& a = make(service_.origin(), saveToken ? ScriptedService::Token() : "", {}, counting_);
    service_.beforeStop = [this] { drop(); };
    a.Restore();
    options_ = LightroomOptions(a, *store_);
    if (settle) {
      EXPECT_TRUE(saveToken ? connected() : UntilState(State::kSignedOut));
    }
    return a;
  }
  bool connected() {
    return Until([](const Snapshot& s) { return s.Ready() && s.Line() == "Connected to Ana"; });
  }

  // Runs fn on another thread, as the bridge does.
  template <typename F>
  auto call(F fn) {
    auto future = std::async(std::launch::async, fn);
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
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
  std::shared_ptr<CountingCredentials> counting_;
  lightroom::Options options_;
};

TEST_F(LightroomGlueTest, NothingIsAnsweredForAnAccountWithoutAUsableSession) {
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
  for (auto& c : calls) {
    ASSERT_EQ(c.wait_for(30s), std::future_status::ready);
    base::Error err = c.get();
    // A call that came after the disconnection began finds no session at all.
    EXPECT_TRUE(err.Is(lightroom::ErrConnectionRequired) ||
                err.Message() == "connect the uploader first")
        << err.Message();
  }
  ASSERT_TRUE(Until([](const Snapshot& s) { return s.Line() == "Not connected" && !s.Busy(); }));
  EXPECT_EQ(account_->Now().notice.text,
            "Your uploader connection is no longer active. Choose Connect account to continue.");
  EXPECT_EQ(counting_->deletes.load(), 1);
  EXPECT_FALSE(counting_->Has(service_.origin()));
}

TEST_F(LightroomGlueTest, ARejectionTheSessionCheckDoesNotConfirmChangesNothing) {
  Account& a = start();
  service_.Galleries([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "unauthorized"}}, 401);
  });
  base::Error err = call([&] {
    return options_.ValidateDestination(base::Context::Background(), expected(), "g1", "");
  });
  EXPECT_TRUE(err.Is(api::ErrUnauthorized)) << err.Message();
  EXPECT_EQ(a.Now().Line(), "Connected to Ana");
  EXPECT_EQ(counting_->deletes.load(), 0);
}

TEST_F(LightroomGlueTest, ABusyConnectionAnswersLikeNoConnection) {
  // The saved token's check waits until the test lets it answer.
  // Handlers may outlive this test's body; they share the gates they wait on.
  auto confirm = std::make_shared<Gate>();
  auto asked = std::make_shared<base::Signal>();
  service_.Confirm([confirm, asked](const httplib::Request&, httplib::Response& res) {
    asked->Fire();
    confirm->Wait();
    Answer(res, ScriptedService::LiveSession());
  });
  start(/*saveToken=*/true, /*settle=*/false);
  ASSERT_TRUE(Fires(*asked));

  auto session = call([&] { return options_.Session(base::Context::Background()); });
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().Message(), "connect the uploader first");

  confirm->Open();
  ASSERT_TRUE(connected());
  EXPECT_TRUE(call([&] { return options_.Session(base::Context::Background()); }).ok());
}

// The session the proof was asked for must still be the one connected when the answer
// arrives: here the connection was taken down and set up again meanwhile (a disconnect
// cancelled before the service answered starts a new engine).
TEST_F(LightroomGlueTest, AConnectionChangedWhileTheServiceAnswersIsNoProof) {
  Account& a = start();
  auto upload = std::make_shared<Gate>();
  auto disconnect = std::make_shared<Gate>();
  auto uploadAsked = std::make_shared<base::Signal>();
  auto disconnectAsked = std::make_shared<base::Signal>();
  service_.server().Route("GET", "/api/gallery-uploader/uploads/up-1",
                          [upload, uploadAsked](const httplib::Request&, httplib::Response& res) {
                            uploadAsked->Fire();
                            upload->Wait();
                            Answer(res, {{"uploadId", "up-1"},
                                         {"status", "complete"},
                                         {"partSize", 8388608},
                                         {"parts", nlohmann::json::array()},
                                         {"errorCode", ""},
                                         {"photoId", "photo-1"},
                                         {"versionId", "v-1"}});
                          });
  service_.Disconnect(
      [disconnect, disconnectAsked](const httplib::Request&, httplib::Response& res) {
        disconnectAsked->Fire();
        disconnect->Wait();
        Answer(res, nlohmann::json::object());
      });
  journal::Job job = jobOf("acct-1", "up-1");
  auto proof = std::async(std::launch::async, [&] {
    return options_.VerifyPublication(base::Context::Background(), expected(), job);
  });
  ASSERT_TRUE(Fires(*uploadAsked));

  a.Disconnect();
  ASSERT_TRUE(Fires(*disconnectAsked));
  a.Cancel();
  // The account line reads "Connected to Ana" all along; the cancelled text comes with the
  // account's new engine.
  ASSERT_TRUE(Until([](const Snapshot& s) {
    return s.notice.text == "Connection cancelled. You can try again when ready." &&
           s.Line() == "Connected to Ana" && s.engine;
  }));

  upload->Open();
  ASSERT_EQ(proof.wait_for(30s), std::future_status::ready);
  auto answer = proof.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().Message(), "account changed");
  disconnect->Open();
}

// The plug-in's view, through the real bridge over loopback: refused while the account
// has no session, admitted once it is connected.
TEST_F(LightroomGlueTest, TheBridgeAdmitsThePlugInOnlyForAConnectedAccount) {
  service_.Confirm([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "unauthorized"}}, 401);
  });
  Account& a = start(/*saveToken=*/true, /*settle=*/false);
  ASSERT_TRUE(UntilState(State::kSignedOut));
  auto bridge = lightroom::Server::Start(dir_.path(), *store_, LightroomOptions(a, *store_));
  ASSERT_TRUE(bridge.ok()) << bridge.error().Message();
  lightroom::testing::PluginClient plugin(dir_.path());

  auto refused = call([&] { return plugin.Get("/v1/lightroom/runs/run-1"); });
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.Error(), "Connect your account in the uploader first.");

  // The same journal once the service takes its token again.
  service_.Confirm([](const httplib::Request&, httplib::Response& res) {
    Answer(res, ScriptedService::LiveSession());
  });
  (void)(*bridge)->Close(base::Context::Background());
  drop();
  Account& again = start();
  auto reopened = lightroom::Server::Start(dir_.path(), *store_, LightroomOptions(again, *store_));
  ASSERT_TRUE(reopened.ok()) << reopened.error().Message();
  lightroom::testing::PluginClient plugin2(dir_.path());
  auto admitted = call([&] { return plugin2.Get("/v1/lightroom/runs/run-1"); });
  EXPECT_EQ(admitted.status, 404) << admitted.text << " (an unknown run of an admitted plug-in)";
  (void)(*reopened)->Close(base::Context::Background());
}

}  // namespace
}  // namespace brenvale::account
