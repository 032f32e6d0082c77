// The account's life without a window: restore, pairing and its cancel, disconnect and
// its cancel, upload links with the newest winning, an expired session, the engine per
// account and the Lightroom callbacks' refusals.
#include "account/account.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "account/account_fixture.h"
#include "account/lightroom_glue.h"
#include "base/signal.h"
#include "e2e/devservice_process.h"
#include "queue/engine.h"
#include "ui/scripted_service.h"

namespace brenvale::account {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::Gate;
using testing::HandoffJson;
using testing::HandoffLink;
using testing::ScriptedService;

// Runs an account against a scripted HTTP service or a local service process and watches it from
// outside. Actions such as Restore and Disconnect finish later, so a test calls one, waits with
// Until or UntilState, then reads a snapshot from Now(). Gates inside the service's handlers hold
// an answer back, which keeps a passing state such as opening or disconnecting in place long
// enough to check. The recording starter runs real engines, notes the account id at each start and
// shares the latest engine, so a test can count starts and question an engine the account has let
// go of.
class AccountLifeTest : public testing::AccountTest {
 protected:
  // Engines the account started, by account id; the last one is kept.
  Account::EngineStarter recordingStarter() {
    return [this](const base::Context& ctx, journal::Store& store, api::Remote& remote,
                  const std::string& account, const std::string& origin, const std::string& token,
                  queue::Engine::Changed changed) {
      started_.push_back(account);
      std::shared_ptr<queue::Engine> engine =
          queue::Engine::Start(ctx, store, remote, account, origin, token, std::move(changed));
      lastEngine_ = engine;
      return engine;
    };
  }
  Account& connected(ScriptedService& service) {
    Account& a = make(service.origin(), ScriptedService::Token(), recordingStarter());
    // The service is a local of the test body and is destroyed before the fixture that owns the
    // account, so the account has to be dropped from this hook, while the service is still there.
    service.beforeStop = [this] { drop(); };
    a.Restore();
    EXPECT_TRUE(UntilState(State::kConnected));
    return a;
  }
  std::vector<std::string> started_;
  // Sharing ownership keeps the engine object valid after the account has dropped it, so a test
  // can still send it a command and see Canceled.
  std::shared_ptr<queue::Engine> lastEngine_;
};

TEST_F(AccountLifeTest, RestoreEndsConnectedOrSignedOutAsTheSavedTokenAllows) {
  struct Case {
    const char* name;
    bool saveToken;
    int sessionStatus;  // the service's answer to the token's check
    State state;
    const char* line;
    bool keepsToken;
  };
  const Case cases[] = {
      {"a live token", true, 200, State::kConnected, "Connected to Ana", true},
      {"no saved token", false, 200, State::kSignedOut, "Not connected", false},
      {"a refused token", true, 401, State::kSignedOut, "Not connected", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    // A row with 200 keeps the service's default answers. Otherwise both checks refuse, so the
    // restore meets the 401 whichever of them it asks.
    if (c.sessionStatus != 200) {
      auto refuse = [&c](const httplib::Request&, httplib::Response& res) {
        Answer(res, {{"error", "expired"}}, c.sessionStatus);
      };
      service.Confirm(refuse);
      service.Session(refuse);
    }
    Account& a =
        make(service.origin(), c.saveToken ? ScriptedService::Token() : "", recordingStarter());
    service.beforeStop = [this] { drop(); };
    // Holds for every row, even with a token saved: making the account does not connect it,
    // Restore does.
    EXPECT_EQ(a.Now().state, State::kSignedOut);
    a.Restore();
    ASSERT_TRUE(UntilState(c.state));
    const Snapshot now = a.Now();
    EXPECT_EQ(now.Line(), c.line);
    EXPECT_EQ(now.engine != 0, c.state == State::kConnected);
    EXPECT_EQ(saved(service.origin()), c.keepsToken);
    EXPECT_EQ(started_.size(), c.state == State::kConnected ? 1u : 0u);
    EXPECT_EQ(now.accountID, c.state == State::kConnected ? "acct-1" : "");
    // started_ belongs to the fixture and would add up over the rows: the live token leaves one
    // entry, and the next row expects none.
    drop();
    started_.clear();
  }
}

TEST_F(AccountLifeTest, PairingShowsItsCodeAndCancelEndsIt) {
  e2e::DevServiceProcess dev({"--poll-interval", "1"});
  ASSERT_FALSE(dev.origin().empty());
  Account& a = make(dev.origin());
  std::atomic<int> asked{0};
  std::string address;
  a.UseBrowser([&](const base::Context&, const std::string& url) {
    address = url;
    // Raised after address is written. The test loads asked before it reads address, so the plain
    // string is complete by then even if the callback ran on another thread.
    ++asked;
    return base::Error();
  });
  a.Connect();
  ASSERT_TRUE(Until([](const Snapshot& s) { return !s.pairingCode.empty(); }));
  Snapshot pairing = a.Now();
  EXPECT_EQ(pairing.state, State::kPairing);
  EXPECT_TRUE(pairing.Busy());
  EXPECT_EQ(pairing.Line(), "Approve this device in your browser · Code " + pairing.pairingCode);
  EXPECT_EQ(pairing.pairingCode.size(), 8u);

  // Nobody approves: Cancel ends the wait at once.
  a.Cancel();
  ASSERT_TRUE(UntilState(State::kSignedOut));
  EXPECT_EQ(a.Now().notice.text, "Connection cancelled. You can try again when ready.");
  EXPECT_EQ(asked.load(), 1);
  EXPECT_NE(address.find("/uploader/connect?request="), std::string::npos);
  EXPECT_FALSE(saved(dev.origin()));
}

TEST_F(AccountLifeTest, ADisconnectCanBeCancelledAndOtherwiseEndsTheSession) {
  ScriptedService service;
  Gate held;
  std::atomic<bool> hold{true};
  service.Disconnect([&](const httplib::Request&, httplib::Response& res) {
    // While hold is true the request blocks here, so the account stays in kDisconnecting until the
    // test cancels.
    if (hold) held.Wait();
    Answer(res, json::object());
  });
  Account& a = connected(service);
  // A second owner is needed because the restart after Cancel overwrites lastEngine_ with the new
  // engine.
  std::shared_ptr<queue::Engine> first = lastEngine_;
  const int64_t firstNumber = a.Now().engine;

  a.Disconnect();
  ASSERT_TRUE(UntilState(State::kDisconnecting));
  EXPECT_EQ(a.Now().engine, 0) << "no engine while the connection changes";
  EXPECT_EQ(a.PauseAll().code, VerbCode::kNotConnected);
  EXPECT_EQ(a.Now().Line(), "Connected to Ana");
  a.Cancel();
  ASSERT_TRUE(UntilState(State::kConnected));
  EXPECT_EQ(a.Now().notice.text, "Connection cancelled. You can try again when ready.");
  EXPECT_TRUE(saved(service.origin()));
  EXPECT_TRUE(first->Command("any", "pause").Is(base::Canceled)) << "the old engine stopped";
  EXPECT_NE(a.Now().engine, 0) << "a new engine runs for the kept session";
  EXPECT_NE(a.Now().engine, firstNumber) << "and it has a number of its own";
  EXPECT_EQ(a.PauseJob("any", firstNumber).code, VerbCode::kChanged)
      << "what was meant for the old engine does not reach the new one";

  // Lowering hold first lets the second disconnect pass without the gate. Opening the gate then
  // releases the handler that may still be waiting from the cancelled one.
  hold = false;
  held.Open();
  a.Disconnect();
  ASSERT_TRUE(UntilState(State::kSignedOut));
  const Snapshot now = a.Now();
  EXPECT_EQ(now.notice.text, "Account disconnected.");
  EXPECT_EQ(now.engine, 0);
  EXPECT_TRUE(now.accountID.empty());
  EXPECT_FALSE(saved(service.origin()));
  // One start for the restore and one for the cancelled disconnect. The completed disconnect adds
  // none.
  EXPECT_EQ(started_, std::vector<std::string>({"acct-1", "acct-1"}));
}

TEST_F(AccountLifeTest, LinksWaitForTheConnectionAndTheNewestWins) {
  ScriptedService service;
  Gate first;
  // The hand-off made of 2s waits at the gate and gives g2. Any other is named by its first digit,
  // so the one made of 3s gives g3 with the scene s1.
  service.Destination([&](const httplib::Request& req, httplib::Response& res) {
    const std::string code = json::parse(req.body)["handoff"];
    if (code == std::string(64, '2')) {
      first.Wait();
      return Answer(res, HandoffJson("g2", "Second"));
    }
    Answer(res, HandoffJson("g" + code.substr(0, 1), "Gallery " + code.substr(0, 1), "s1", "One"));
  });
  Account& a = make(service.origin(), ScriptedService::Token());
  service.beforeStop = [this] { drop(); };

  // Before connecting only the newest link is kept.
  a.Open(HandoffLink('1'));
  // Replaces the link made of 1s. The list of hand-offs asked for, checked below, shows that the
  // service was not asked about the replaced one.
  a.Open(HandoffLink('2'));
  EXPECT_EQ(a.Now().notice.text, "Connect your account to open this gallery.");
  EXPECT_EQ(a.Now().pendingHandoff, std::string(64, '2'));
  a.Restore();
  // The gate still holds the answer for the second link, so this state cannot pass before the test
  // sees it.
  ASSERT_TRUE(UntilState(State::kOpening));
  EXPECT_EQ(a.Now().notice.text, "Opening gallery…");

  // A link arriving while another is resolved is resolved next, and wins.
  a.Open(HandoffLink('3'));
  first.Open();
  // Waiting for the connected state alone could stop at g2, the result of the link resolved first,
  // so the gallery is part of the condition.
  ASSERT_TRUE(Until([](const Snapshot& s) {
    return s.state == State::kConnected && s.destination.Gallery == "g3";
  }));
  EXPECT_EQ(service.HandoffsAsked(),
            std::vector<std::string>({std::string(64, '2'), std::string(64, '3')}));
  const Snapshot now = a.Now();
  EXPECT_TRUE(now.CanAddPhotos());
  EXPECT_EQ(now.destination.Scene, "s1");
  EXPECT_EQ(now.destination.SceneName, "One");
  EXPECT_TRUE(now.pendingHandoff.empty());

  a.Open("brenvale-uploader://upload?handoff=nothex");
  EXPECT_EQ(a.Now().notice.text,
            "Could not open this gallery. Return to BRENVALE and choose Open uploader again, or "
            "use the gallery picker.");
  EXPECT_EQ(a.Now().destination.Gallery, "g3") << "a bad link changes nothing";
}

TEST_F(AccountLifeTest, AnExpiredSessionStopsItsEngineAndForgetsTheToken) {
  ScriptedService service;
  service.Destination([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "expired"}}, 401);
  });
  Account& a = connected(service);
  // Set only once connected, because the restore needs a live session. From here on both the link
  // and the session check are answered with 401, and opening a link ends in kExpired.
  service.Session([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "expired"}}, 401);
  });
  std::shared_ptr<queue::Engine> engine = lastEngine_;
  const int64_t generation = a.Now().generation;

  a.Open(HandoffLink('4'));
  ASSERT_TRUE(UntilState(State::kExpired));
  const Snapshot now = a.Now();
  EXPECT_EQ(now.Line(), "Sign in again to continue.");
  EXPECT_EQ(now.engine, 0);
  EXPECT_TRUE(engine->Command("any", "pause").Is(base::Canceled));
  EXPECT_EQ(a.CheckSession(base::Context::Background(), Account::kAnySession).code,
            VerbCode::kNotConnected)
      << "the session's token is not used again";
  EXPECT_GT(now.generation, generation);
  EXPECT_FALSE(now.destinationChosen);
  EXPECT_FALSE(saved(service.origin()));
}

TEST_F(AccountLifeTest, TheDestinationIsChosenOnlyWhileConnectedAndIdle) {
  ScriptedService service;
  Account& a = make(service.origin(), ScriptedService::Token());
  service.beforeStop = [this] { drop(); };
  EXPECT_FALSE(a.ChooseGallery("g1", "Weddings")) << "not connected";
  a.Restore();
  ASSERT_TRUE(UntilState(State::kConnected));
  EXPECT_FALSE(a.ChooseScene("s1", "Ceremony")) << "no gallery yet";
  ASSERT_TRUE(a.ChooseGallery("g1", "Weddings"));
  const int64_t choice = a.Now().choice;
  ASSERT_TRUE(a.ChooseScene("s1", "Ceremony"));
  // A scene is renamed only when both ids match the chosen destination. The first call matches g1
  // and s1 and takes effect; the second has the same scene id under g2 and is ignored.
  a.NameScene("g1", "s1", "Ceremony & Vows");
  a.NameScene("g2", "s1", "Elsewhere");
  const Snapshot now = a.Now();
  EXPECT_EQ(now.destination, (platform::Destination{"Ceremony & Vows", "g1", "s1", "Weddings"}));
  EXPECT_EQ(now.choice, choice) << "a scene is no new gallery";
  // An empty scene id clears the scene, and the name passed with it is dropped rather than stored.
  ASSERT_TRUE(a.ChooseScene("", "No scene"));
  EXPECT_EQ(a.Now().destination.SceneName, "");
}

TEST_F(AccountLifeTest, TheLightroomCallbacksRefuseWhatTheAccountCannotServe) {
  ScriptedService service;
  Gate held;
  service.Session([&](const httplib::Request&, httplib::Response& res) {
    held.Wait();
    Answer(res, ScriptedService::LiveSession());
  });
  Account& a = make(service.origin(), ScriptedService::Token());
  service.beforeStop = [this] { drop(); };
  // Built once, while signed out, and used for every step below, so the callbacks must look at the
  // account's state when they are called and not when they are made.
  lightroom::Options glue = LightroomOptions(a, *store_);
  const auto sessionError = [&] {
    auto s = glue.Session(base::Context::Background());
    return s.ok() ? std::string() : s.error().Message();
  };

  struct Step {
    const char* name;
    std::function<void()> before;
    std::string error;
  };
  // The steps build on each other and their order matters: each one starts from the state the one
  // before it left. The held session check keeps the second step in kRestoring until the third
  // opens the gate.
  const Step steps[] = {
      {"signed out", [] {}, "connect the uploader first"},
      {"restoring",
       [&] {
         a.Restore();
         // A failed ASSERT returns from this lambda only; the loop still goes on to compare the
         // error.
         ASSERT_TRUE(UntilState(State::kRestoring));
       },
       "connect the uploader first"},
      {"connected",
       [&] {
         held.Open();
         ASSERT_TRUE(UntilState(State::kConnected));
       },
       ""},
      {"closing", [&] { a.Close(); }, "uploader is closing"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    EXPECT_EQ(sessionError(), step.error);
    if (step.error.empty()) {
      const lightroom::Session other{"acct-2", "Bo", service.origin()};
      EXPECT_TRUE(glue.ValidateDestination(base::Context::Background(), other, "g1", "")
                      .Is(ErrAccountChanged));
    }
  }
}

TEST_F(AccountLifeTest, ARefusedSessionIsLetGoOfOnceAndOnlyForItsGeneration) {
  ScriptedService service;
  Account& a = connected(service);
  const int64_t generation = a.Now().generation;
  // The generation names the session that was refused. One less than the current number stands for
  // an earlier session, so a late refusal of that one must not end this one.
  a.EndRejectedSession(generation - 1);
  EXPECT_EQ(a.Now().state, State::kConnected) << "another session's refusal changes nothing";

  a.EndRejectedSession(generation);
  // Repeated before the first call is known to have finished, as two requests refused together
  // would do. The end result must be the same as for one call.
  a.EndRejectedSession(generation);
  ASSERT_TRUE(UntilState(State::kSignedOut));
  EXPECT_EQ(a.Now().notice.text,
            "Your uploader connection is no longer active. Choose Connect account to continue.");
  EXPECT_FALSE(saved(service.origin()));
  EXPECT_EQ(started_.size(), 1u) << "no engine for a session let go of";
}

}  // namespace
}  // namespace brenvale::account
