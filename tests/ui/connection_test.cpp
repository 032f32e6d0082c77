// The account line and button: pairing against the development service, cancelling,
// disconnecting, restoring the saved connection, and resolving upload links into a
// destination (the newest link winning, an expired session cleaned up); and the saved
// connection in a keyring that never answers, or without any.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QStyle>
#include <cctype>

#include "brand/theme.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "platform/keychain.h"
#include "ui/keyring_bus.h"
#include "ui/service_fixture.h"

namespace brenvale::ui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Answer;
using testing::FindButton;
using testing::GalleryJson;
using testing::Gate;
using testing::HandoffJson;
using testing::HandoffLink;
using testing::KeyringBus;
using testing::PageJson;
using testing::ScriptedService;
using testing::WaitUntil;

using ConnectionTest = testing::ServiceWindowTest;

// The start of the account line while pairing; the code of the request follows it directly.
constexpr char kApprove[] = "Approve this device in your browser · Code ";
constexpr char kCancelled[] = "Connection cancelled. You can try again when ready.";
constexpr char kHandoffFailed[] =
    "Could not open this gallery. Return to BRENVALE and choose Open uploader again, or use the "
    "gallery picker.";

// Goes the way a user would, through the menu action and the button in the dialog. trigger()
// returns with the dialog open, so the button can be clicked from here. The disconnect itself is
// still running on return, and callers wait for its outcome.
void openSettingsAndDisconnect(Window& w) {
  for (auto* action : w.window()->findChildren<QAction*>()) {
    if (action->text() == "Settings…") {
      action->trigger();
      break;
    }
  }
  QWidget* settings = testing::VisibleWindow("Settings");
  ASSERT_NE(settings, nullptr);
  FindButton(settings, "Disconnect account")->click();
}

// Takes a window from no account to a chosen gallery: pairing opens the browser, the service
// approves, the token is saved and an engine starts, after which a link picks the gallery and
// scene.
TEST_F(ConnectionTest, PairingApprovedByTheServiceConnectsAndOpensAnUploadLink) {
  e2e::DevServiceProcess dev({"--auto-approve", "--poll-interval", "1"});
  ASSERT_FALSE(dev.origin().empty());
  auto conn = connection(dev.origin());
  // A borrowed pointer: conn owns the credentials and keeps them alive for the whole test.
  auto* saved = static_cast<api::testing::MemoryCredentials*>(conn->Credentials.get());
  Window& w = make();
  w.ConfigureConnection(conn);
  w.Start();
  ASSERT_TRUE(WaitUntil([&] { return shows("Not connected"); }));
  // Finding nothing saved is an ordinary start, so no status message appears.
  EXPECT_TRUE(status()->isHidden());

  FindButton(w.window(), "Connect account")->click();
  ASSERT_TRUE(WaitUntil([&] { return shows("Connected to Hale & Rowan Studio"); }));
  ASSERT_EQ(openedURLs_.size(), 1u);
  const std::string prefix = dev.origin() + "/uploader/connect?request=";
  // rfind with position 0 tests whether the address begins with the prefix. What follows is the
  // request ID of 64 characters, checked by length on the next line since its value differs from
  // run to run.
  ASSERT_EQ(openedURLs_[0].rfind(prefix, 0), 0u) << openedURLs_[0];
  EXPECT_EQ(openedURLs_[0].size(), prefix.size() + 64);
  EXPECT_FALSE(w.window()->findChild<QPushButton*>("connect")->isVisibleTo(w.window()))
      << "the button hides";
  EXPECT_TRUE(w.hasEngine());
  EXPECT_TRUE(saved->Has(dev.origin()));
  EXPECT_TRUE(status()->isHidden());

  // A link from the service's gallery page, naming a scene.
  e2e::ServiceHttp http(dev.origin());
  w.Activate("brenvale-uploader://upload?handoff=" + http.MintHandoff("gal-0002", "sec-0002-2"));
  // The scenes arrive after the link is resolved. Waiting for the enabled state too makes sure the
  // loading is over before the items are read.
  ASSERT_TRUE(WaitUntil([&] { return sceneItems().size() == 3 && scenes()->isEnabled(); }));
  EXPECT_EQ(galleryButton()->text(), "Quarry Open Day 2022");
  // The gallery's two scenes, followed by an entry the window adds for uploading without one.
  EXPECT_EQ(sceneItems(), QStringList({"Part 1", "Part 2", "No scene"}));
  // The link named sec-0002-2, so the second scene is selected rather than the first.
  EXPECT_EQ(scenes()->currentText(), "Part 2");
  EXPECT_TRUE(FindButton(w.window(), "Choose photo")->isEnabled());

  testing::SaveScreenshot(w.window(), "connected_destination_light");
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  testing::SaveScreenshot(w.window(), "connected_destination_dark");
  // The theme belongs to the application object that other tests in this process share, so it is
  // put back.
  brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());
}

// The code shown lets the user compare the window with the page in the browser, so it must come
// from the very request that was opened.
TEST_F(ConnectionTest, PairingShowsTheCodeOfTheRequestAndCancelEndsIt) {
  e2e::DevServiceProcess dev;  // nobody approves
  ASSERT_FALSE(dev.origin().empty());
  Window& w = make();
  w.ConfigureConnection(connection(dev.origin()));
  w.Start();
  ASSERT_TRUE(WaitUntil([&] { return shows("Not connected"); }));

  FindButton(w.window(), "Connect account")->click();
  // The code shows and the browser opens in two steps that reach the window one after
  // the other.
  ASSERT_TRUE(WaitUntil(
      [&] { return named("account")->text().startsWith(kApprove) && !openedURLs_.empty(); }));
  ASSERT_EQ(openedURLs_.size(), 1u);
  // Skips the 8 characters of "request=" and takes the next 8. A request beginning a1b2c3d4 is
  // shown as A1B2C3D4.
  std::string code = openedURLs_[0].substr(openedURLs_[0].find("request=") + 8, 8);
  // toupper is undefined for negative values, which a plain char can have, hence the step through
  // unsigned char.
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(named("account")->text().toStdString(), kApprove + code);
  EXPECT_TRUE(FindButton(w.window(), "Cancel")->isEnabled());
  EXPECT_FALSE(galleryButton()->isEnabled());

  testing::SaveScreenshot(w.window(), "pairing_light");
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  testing::SaveScreenshot(w.window(), "pairing_dark");
  brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());

  FindButton(w.window(), "Cancel")->click();
  ASSERT_TRUE(WaitUntil([&] { return shows(kCancelled); }));
  EXPECT_TRUE(shows("Not connected"));
  EXPECT_TRUE(FindButton(w.window(), "Connect account")->isVisibleTo(w.window()));
  // Cancelling before an approval leaves nothing behind to upload with.
  EXPECT_FALSE(w.hasEngine());
}

// Without a browser the user cannot approve anything, so the pairing must end at once instead of
// polling until it expires.
TEST_F(ConnectionTest, ABrowserThatCannotBeOpenedEndsThePairing) {
  e2e::DevServiceProcess dev({"--auto-approve"});
  ASSERT_FALSE(dev.origin().empty());
  auto ops = fakeOperations(true);
  int asked = 0;
  ops.openURL = [&](const std::string&) {
    ++asked;
    return base::Error::New("no browser");
  };
  // The window is created directly because the failing openURL has to be in its operations from
  // the beginning.
  window_ = Window::New(*qApp, *store_, ops);
  Window& w = *window_;
  w.ConfigureConnection(connection(dev.origin()));
  w.Start();
  ASSERT_TRUE(WaitUntil([&] { return shows("Not connected"); }));

  FindButton(w.window(), "Connect account")->click();
  ASSERT_TRUE(WaitUntil([&] {
    return shows("Could not connect your account. Choose Connect account to try again.");
  }));
  // The browser is tried once; trying again is left to the user, as the message says.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(shows("Not connected"));
  EXPECT_TRUE(FindButton(w.window(), "Connect account")->isVisibleTo(w.window()));
}

// A disconnect stops the engine first, then asks the service, and forgets the token last.
// Cancelling in between must therefore bring the engine back with the session as it was.
TEST_F(ConnectionTest, CancellingADisconnectKeepsTheSessionAndADisconnectEndsIt) {
  ScriptedService service;
  Gate answer;
  // Tells the handler whether to hold its answer. It is atomic because the handler runs on a
  // thread of the server while the test changes it.
  auto hold = std::make_shared<std::atomic<bool>>(true);
  service.Disconnect([&, hold](const httplib::Request&, httplib::Response& res) {
    if (*hold) answer.Wait();
    Answer(res, json::object());
  });
  Window& w = connectTo(service);
  ASSERT_TRUE(w.hasEngine());

  openSettingsAndDisconnect(w);
  // Cancel must come while the service is holding the request, so the test waits until the request
  // has arrived.
  ASSERT_TRUE(
      WaitUntil([&] { return !service.Requests("/api/gallery-uploader/disconnect").empty(); }));
  EXPECT_FALSE(w.hasEngine()) << "stopped before the service is asked";
  FindButton(w.window(), "Cancel")->click();
  ASSERT_TRUE(WaitUntil([&] { return shows(kCancelled); }));
  EXPECT_TRUE(shows("Connected to Ana"));
  EXPECT_TRUE(w.hasEngine()) << "started again";
  EXPECT_TRUE(credentials()->Has(service.origin()));
  // Lets the held handler finish, so it does not keep a server thread waiting.
  answer.Open();

  hold->store(false);
  openSettingsAndDisconnect(w);
  ASSERT_TRUE(WaitUntil([&] { return shows("Account disconnected."); }));
  EXPECT_TRUE(shows("Not connected"));
  EXPECT_TRUE(FindButton(w.window(), "Connect account")->isVisibleTo(w.window()));
  EXPECT_FALSE(w.hasEngine());
  // The token goes only after a disconnect that ran to its end; the cancelled one above left it in
  // place.
  EXPECT_FALSE(credentials()->Has(service.origin()));
}

// A service that is down is no reason to give up the saved connection. The window asks again after
// a wait, and the test moves the clock through those waits: attempts one and two get a 503, the
// third succeeds.
TEST_F(ConnectionTest, RestoringWaitsForTheServiceAndConnectsWhenItReturns) {
  ScriptedService service;
  auto down = std::make_shared<std::atomic<bool>>(true);
  service.Confirm([down](const httplib::Request&, httplib::Response& res) {
    if (*down) return Answer(res, {{"error", "unavailable"}}, 503);
    Answer(res, ScriptedService::LiveSession());
  });
  base::ManualClock clock;
  auto credentials = std::make_shared<api::testing::MemoryCredentials>();
  (void)credentials->Save(service.origin(), ScriptedService::Token());
  // Built by hand so that the connection's waits run on the manual clock.
  auto conn =
      std::make_shared<api::Connection>(*api::Client::New(service.origin()), credentials, clock);
  service.beforeStop = [this] { window_.reset(); };
  Window& w = make();
  w.ConfigureConnection(conn);
  w.Start();
  // How far the restore has come at this moment depends on its thread, so either message is right.
  EXPECT_TRUE(shows("Checking saved connection…") || shows("Waiting for connection…"));

  // One sleeper means the first attempt has failed and its wait has begun. Moving the clock
  // earlier would not end that wait.
  ASSERT_TRUE(WaitUntil([&] { return clock.Sleepers() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return status()->text() == "Waiting for connection…"; }));
  EXPECT_EQ(named("account")->text(), "Waiting for connection…");
  EXPECT_TRUE(FindButton(w.window(), "Cancel")->isVisibleTo(w.window()));
  clock.Advance(1s);  // still down: a second wait
  // Two sleeps begun and one still going: the second attempt has failed as well, and its wait can
  // now be ended.
  ASSERT_TRUE(WaitUntil([&] { return clock.Sleeps().size() == 2 && clock.Sleepers() == 1; }));

  // Changed before the clock moves, so the attempt that follows the wait already finds the service
  // working.
  down->store(false);
  clock.Advance(2s);
  ASSERT_TRUE(WaitUntil([&] { return shows("Connected to Ana"); }));
  EXPECT_TRUE(status()->isHidden());
  EXPECT_TRUE(w.hasEngine());
}

// Both cases end without a token and without an engine. They differ in the message: nothing saved
// is normal and stays silent, while a rejected token is explained.
TEST_F(ConnectionTest, RestoringWithoutAUsableSavedTokenEndsNotConnected) {
  struct Case {
    const char* name;
    bool saved;
    const char* status;  // "" when no status shows
  };
  const Case cases[] = {
      {"nothing saved", false, ""},
      {"a token the service rejects", true,
       "Could not restore your connection. Check your connection and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    // The first case never saves a token, so this answer matters to the second one.
    service.Confirm([](const httplib::Request&, httplib::Response& res) {
      Answer(res, {{"error", "revoked"}}, 401);
    });
    auto conn = connection(service.origin());
    auto* saved = static_cast<api::testing::MemoryCredentials*>(conn->Credentials.get());
    if (c.saved) (void)saved->Save(service.origin(), ScriptedService::Token());
    Window& w = make();
    w.ConfigureConnection(conn);
    w.Start();
    ASSERT_TRUE(WaitUntil([&] { return FindButton(w.window(), "Connect account") != nullptr; }));
    EXPECT_TRUE(shows("Not connected"));
    EXPECT_EQ(status()->text().toStdString(), c.status);
    EXPECT_EQ(status()->isHidden(), std::string(c.status).empty());
    // A token the service answers with 401 is deleted, so the next start does not offer it again.
    EXPECT_FALSE(saved->Has(service.origin()));
    EXPECT_FALSE(w.hasEngine());
    // The window must go before this round's service does at the end of the loop body.
    window_.reset();
  }
}

// The window keeps a single pending link. A newer one replaces it, and it is resolved once the
// account is connected.
TEST_F(ConnectionTest, LinksBeforeConnectingWaitAndOnlyTheNewestIsResolved) {
  ScriptedService service;
  service.Destination([](const httplib::Request& req, httplib::Response& res) {
    // The test links carry one digit repeated 64 times, which lets the handler tell them apart.
    const bool first = json::parse(req.body)["handoff"] == std::string(64, '1');
    Answer(res, first ? HandoffJson("g1", "First") : HandoffJson("g2", "Second"));
  });
  connection_ = connection(service.origin());
  (void)credentials()->Save(service.origin(), ScriptedService::Token());
  service.beforeStop = [this] {
    window_.reset();
    connection_.reset();
  };
  Window& w = make();
  w.ConfigureConnection(connection_);
  w.Activate(HandoffLink('1'));
  w.Activate(HandoffLink('2'));
  EXPECT_TRUE(shows("Connect your account to open this gallery."));
  // Neither link may reach the service yet, as there is no session to resolve it with.
  EXPECT_TRUE(service.HandoffsAsked().empty());

  w.Start();
  ASSERT_TRUE(WaitUntil([&] { return galleryButton()->text() == "Second"; }));
  // Shows that the first link was dropped and not merely resolved earlier and then overwritten.
  EXPECT_EQ(service.HandoffsAsked(), std::vector<std::string>({std::string(64, '2')}));
  EXPECT_EQ(w.destination().Gallery, "g2");
  EXPECT_TRUE(w.pendingHandoff().empty());
  EXPECT_TRUE(shows("Connected to Ana"));
}

// A resolution in progress is not broken off. The newer link waits as the pending one and is
// resolved afterwards, so its gallery is the one that remains.
TEST_F(ConnectionTest, ALinkArrivingWhileAnotherIsResolvedIsResolvedNextAndWins) {
  ScriptedService service;
  Gate first;
  service.Destination([&](const httplib::Request& req, httplib::Response& res) {
    if (json::parse(req.body)["handoff"] == std::string(64, '1')) {
      // Holds the answer to the first link until the second has been handed to the window.
      first.Wait();
      return Answer(res, HandoffJson("g1", "First"));
    }
    Answer(res, HandoffJson("g2", "Second"));
  });
  Window& w = connectTo(service);
  w.Activate(HandoffLink('1'));
  EXPECT_EQ(status()->text(), "Opening gallery…");
  EXPECT_FALSE(FindButton(w.window(), "Cancel")->isEnabled()) << "no cancelling a resolution";
  // The first link must be at the service already; if it were still pending, the second would
  // simply replace it, as in the test above.
  ASSERT_TRUE(WaitUntil([&] { return service.HandoffsAsked().size() == 1; }));
  w.Activate(HandoffLink('2'));
  EXPECT_EQ(w.pendingHandoff(), std::string(64, '2'));

  first.Open();
  // Two requests alone are not enough: the gallery button is enabled again once the second answer
  // has been taken in.
  ASSERT_TRUE(WaitUntil(
      [&] { return service.HandoffsAsked().size() == 2 && galleryButton()->isEnabled(); }));
  EXPECT_EQ(w.destination().Gallery, "g2");
  EXPECT_EQ(galleryButton()->text(), "Second");
}

// A 401 for a link may concern the whole session. When the session is refused too, the window
// stops the engine, forgets the token and asks the user to sign in again.
TEST_F(ConnectionTest, AnExpiredSessionWhileResolvingDisconnectsAndForgetsTheToken) {
  ScriptedService service;
  service.Destination([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "expired"}}, 401);
  });
  Window& w = connectTo(service);
  // Set once the window is connected, so the session expires under a window that is already
  // working.
  service.Session([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "expired"}}, 401);
  });
  ASSERT_TRUE(w.hasEngine());
  w.Activate(HandoffLink('3'));
  ASSERT_TRUE(WaitUntil([&] { return shows("Sign in again to continue."); }));
  EXPECT_EQ(status()->text(), kHandoffFailed);
  EXPECT_TRUE(FindButton(w.window(), "Connect account")->isVisibleTo(w.window()));
  EXPECT_EQ(galleryButton()->text(), "Choose gallery");
  EXPECT_FALSE(galleryButton()->isEnabled());
  EXPECT_FALSE(w.hasEngine()) << "a stopped engine is not left looking usable";
  EXPECT_FALSE(credentials()->Has(service.origin()));
  // The copy in memory must go along with the saved one, since the same connection object is used
  // for the next start below.
  EXPECT_TRUE(connection_->Token.empty());

  // The next start finds no saved connection and asks the service nothing.
  const size_t confirms = service.Requests("/api/gallery-uploader/confirm").size();
  window_.reset();
  Window& next = make();
  next.ConfigureConnection(connection_);
  next.Start();
  ASSERT_TRUE(WaitUntil([&] { return FindButton(next.window(), "Connect account") != nullptr; }));
  EXPECT_TRUE(shows("Not connected"));
  EXPECT_TRUE(status()->isHidden());
  EXPECT_EQ(service.Requests("/api/gallery-uploader/confirm").size(), confirms);
}

// The counterpart to the expired session: a 404 concerns the link alone, so the account, the
// engine and the gallery picker stay usable.
TEST_F(ConnectionTest, AFailedResolutionLeavesTheGalleryUnchosen) {
  ScriptedService service;
  service.Destination([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "unknown"}}, 404);
  });
  Window& w = connectTo(service);
  w.Activate(HandoffLink('4'));
  ASSERT_TRUE(WaitUntil([&] { return status()->text() == kHandoffFailed; }));
  EXPECT_TRUE(shows("Connected to Ana"));
  EXPECT_EQ(galleryButton()->text(), "Choose gallery");
  EXPECT_TRUE(galleryButton()->isEnabled());
  EXPECT_TRUE(w.hasEngine());
}

// The account's saved connection in the desktop's keyring, on a bus of the test's own.
class KeyringConnectionTest : public ConnectionTest {
 protected:
  static constexpr char kNoAnswer[] =
      "Your keyring did not answer. Unlock it in your desktop’s password manager, then try "
      "again.";
  static constexpr char kNoKeyring[] =
      "No keyring is available to keep your connection. Install and start a Secret Service, "
      "such as your desktop’s keyring, then try again.";
  static constexpr char kSaving[] = "Saving the connection in your keyring…";

  // A window over a connection whose credentials are in the keyring, waiting timeout
  // for it, with a service that approves every pairing at its first poll.
  Window& start(ScriptedService& service, base::Duration timeout) {
    service.server().Route("POST", "/api/gallery-uploader/pairing/start",
                           [](const httplib::Request& req, httplib::Response& res) {
                             // The answer repeats the request ID the client made up, and the
                             // pairing stays open for 600,000 ms, ten minutes from now.
                             Answer(res, {{"requestId", json::parse(req.body)["requestId"]},
                                          {"expiresAt", base::UnixMillis() + 600'000},
                                          {"intervalSeconds", 1}});
                           });
    service.server().Route("POST", "/api/gallery-uploader/pairing/poll",
                           [](const httplib::Request&, httplib::Response& res) {
                             // The approval is a live session with the status and the token added
                             // to it.
                             json answer = ScriptedService::LiveSession();
                             answer["status"] = "approved";
                             answer["token"] = ScriptedService::Token();
                             Answer(res, answer);
                           });
    service.beforeStop = [this] { window_.reset(); };
    auto client = api::Client::New(service.origin());
    EXPECT_TRUE(client.ok());
    // The platform's own keychain takes the place of the in-memory credentials, so saving and
    // loading really go over the test's bus.
    auto conn = std::make_shared<api::Connection>(
        *client, std::make_shared<platform::Keychain>(timeout), clock_);
    Window& w = make();
    w.ConfigureConnection(conn);
    w.Start();
    return w;
  }

  // The new session was ended again: the service was told with the approved token.
  static bool sessionEnded(const ScriptedService& service) {
    // Looks through the recorded disconnect requests for one that carries the token, since a
    // session can be ended only in its own name.
    for (const auto& r : service.Requests("/api/gallery-uploader/disconnect")) {
      if (r.Header("Authorization") == "Bearer " + ScriptedService::Token()) return true;
    }
    return false;
  }

  api::testing::SteppingClock clock_;  // the pairing's poll waits pass at once
};

// The keyring asks for a prompt that stays unanswered. Reading the token and saving one must both
// give up after 300 ms with the same advice, and neither may leave a half-made connection behind.
TEST_F(KeyringConnectionTest, RestoreAndConnectSayWhenTheKeyringDoesNotAnswer) {
  KeyringBus bus(KeyringBus::Keyring::kPrompt);
  // The private bus can be set up only under certain conditions, so the test is skipped rather
  // than failed without them.
  if (!bus.ready()) GTEST_SKIP() << "needs a process of its own with dbus-daemon and python3-gi";
  ScriptedService service;
  Window& w = start(service, std::chrono::milliseconds(300));
  ASSERT_TRUE(WaitUntil([&] { return bus.calls("Prompt") == 1; }));
  EXPECT_TRUE(shows("Checking saved connection…"));

  // Restoring gives up after the time-out.
  ASSERT_TRUE(WaitUntil([&] { return shows(kNoAnswer); }));
  EXPECT_TRUE(shows("Not connected"));
  // No token was read, so there was nothing to ask the service about.
  EXPECT_TRUE(service.Requests("/api/gallery-uploader/confirm").empty());

  // So does saving an approved connection; the session it was for is ended again.
  FindButton(w.window(), "Connect account")->click();
  // The second prompt belongs to the save, which shows that the pairing itself was approved.
  ASSERT_TRUE(WaitUntil([&] { return bus.calls("Prompt") == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return shows(kNoAnswer) && shows("Not connected"); }));
  EXPECT_TRUE(FindButton(w.window(), "Connect account")->isVisibleTo(w.window()));
  // The service had already opened a session at the approval. As its token could not be kept, the
  // session is ended rather than left open with nobody using it.
  EXPECT_TRUE(sessionEnded(service));
  EXPECT_FALSE(w.hasEngine());
}

// With the long time-out, the 5-second limits below can be met only if Cancel or Quit really
// interrupts the wait.
TEST_F(KeyringConnectionTest, CancelAndQuitEndAWaitForTheKeyringAtOnce) {
  KeyringBus bus(KeyringBus::Keyring::kPrompt);
  if (!bus.ready()) GTEST_SKIP() << "needs a process of its own with dbus-daemon and python3-gi";
  ScriptedService service;
  Window& w = start(service, platform::kKeyringTimeout);  // far longer than any wait here

  // The restore waits for a prompt nobody answers; Cancel ends it.
  ASSERT_TRUE(WaitUntil([&] { return bus.calls("Prompt") == 1; }));
  FindButton(w.window(), "Cancel")->click();
  ASSERT_TRUE(WaitUntil([&] { return shows(kCancelled); }, 5000));
  EXPECT_TRUE(shows("Not connected"));

  // Saving an approved connection waits for one too, and the account line says so
  // instead of the code that was approved; Cancel ends it and the session.
  FindButton(w.window(), "Connect account")->click();
  // CreateItem marks this as the save; the restore before it only read from the keyring and
  // accounts for the first prompt.
  ASSERT_TRUE(WaitUntil([&] { return bus.calls("CreateItem") == 1 && bus.calls("Prompt") == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return named("account")->text() == kSaving; }))
      << named("account")->text().toStdString();
  EXPECT_TRUE(FindButton(w.window(), "Cancel")->isEnabled());
  FindButton(w.window(), "Cancel")->click();
  ASSERT_TRUE(WaitUntil([&] { return shows(kCancelled) && shows("Not connected"); }, 5000));
  EXPECT_TRUE(sessionEnded(service));

  // Quit while a save waits.
  FindButton(w.window(), "Connect account")->click();
  ASSERT_TRUE(WaitUntil([&] { return bus.calls("Prompt") == 3; }));
  w.Quit();
  // Quitting has to wait for the running save to end, so a save that could not be interrupted
  // would hold it up.
  EXPECT_TRUE(WaitUntil([&] { return quits_ == 1; }, 5000));
}

// An absent keyring is known at once and has a message of its own, unlike one that does not
// answer. The long time-out shows that nothing waits for it.
TEST_F(KeyringConnectionTest, WithoutAKeyringRestoreAndConnectSaySoAndQuitEnds) {
  KeyringBus bus(KeyringBus::Keyring::kNone);
  if (!bus.ready()) GTEST_SKIP() << "needs a process of its own with dbus-daemon";
  ScriptedService service;
  Window& w = start(service, platform::kKeyringTimeout);
  ASSERT_TRUE(WaitUntil([&] { return shows(kNoKeyring); }, 5000));
  EXPECT_TRUE(shows("Not connected"));
  // The general restore message would send the user to check the network, which has nothing to do
  // with this.
  EXPECT_FALSE(shows("Could not restore your connection. Check your connection and try again."));

  FindButton(w.window(), "Connect account")->click();
  // The message of the failed restore is still showing when Connect is clicked, so it cannot prove
  // that the second attempt ran. The ended session can, and it is awaited first.
  ASSERT_TRUE(WaitUntil([&] { return sessionEnded(service); }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return shows("Not connected"); }));
  EXPECT_EQ(status()->text(), kNoKeyring);

  w.Quit();
  EXPECT_TRUE(WaitUntil([&] { return quits_ == 1; }, 5000));
}

}  // namespace
}  // namespace brenvale::ui
