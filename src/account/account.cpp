// Every change of the connection (restore, pairing, disconnect, the clean-up after a
// refused session) takes the engine out of use, stops it, runs in the background and
// then rebuilds the connected state from what the connection holds afterwards.
#include "account/account.h"

#include <chrono>
#include <utility>

#include "account/texts.h"
#include "api/errors.h"
#include "platform/keychain.h"
#include "platform/platform_text.h"
#include "platform/url.h"

namespace brenvale::account {

namespace {

constexpr auto kEngineStopLimit = std::chrono::seconds(10);

// A keyring that did not answer, or none at all, is named as such: the operation's
// own text would send the user to the network.
std::string failureFor(const base::Error& err, const std::string& failureText) {
  if (err.Is(platform::ErrKeyringNoAnswer)) {
    return std::string(platform::Text(platform::PlatformText::kKeyringNoAnswer));
  }
  if (err.Is(platform::ErrNoKeyring)) {
    return std::string(platform::Text(platform::PlatformText::kNoKeyring));
  }
  return failureText;
}

// The short code the approval page shows too: the request's first eight characters.
std::string pairingCode(const std::string& requestID) {
  // An id shorter than eight characters is taken whole. Just ASCII letters change: "ab12-cd34ef"
  // gives "AB12-CD3".
  std::string code = requestID.substr(0, 8);
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

// The number goes up even when the text is the same or empty, so a reader of the snapshot can tell
// a repeated notice from one it has already seen. Caller holds mu_ when s is now_.
void say(Snapshot& s, std::string text) {
  ++s.notice.seq;
  s.notice.text = std::move(text);
}

// pendingHandoff is left alone on purpose of order: a link that arrived before the account
// connected must still be there when a later pairing succeeds.
void signOut(Snapshot& s) {
  s.client.reset();
  s.token.clear();
  s.accountID.clear();
  s.accountName.clear();
  s.destination = {};
  s.destinationChosen = false;
}

// The rule for a session the service has ended: nothing of it may be used again, and
// the next start must not find its token.
void forgetSession(api::Connection& connection, const base::Context& ctx) {
  // connectionWork reads an empty Token as signed out, so clearing it here is what moves the
  // account out of the connected state. The stored token is filed under the service's origin.
  connection.Token.clear();
  connection.Current = {};
  if (connection.Credentials)
    (void)connection.Credentials->Delete(ctx, connection.Client->Origin());
}

}  // namespace

Account::Account(journal::Store& store, std::shared_ptr<api::Connection> connection,
                 EngineStarter startEngine)
    : store_(store), connection_(std::move(connection)), startEngine_(std::move(startEngine)) {
  // The context of each connection work derives from ctx_, and engines and link lookups receive
  // ctx_ itself, so the one cancelAll_ in Close reaches them all.
  std::tie(ctx_, cancelAll_) = base::WithCancel(base::Context::Background());
  if (!startEngine_) {
    startEngine_ = [](const base::Context& ctx, journal::Store& store, api::Remote& remote,
                      const std::string& account, const std::string& origin,
                      const std::string& token, queue::Engine::Changed changed) {
      return queue::Engine::Start(ctx, store, remote, account, origin, token, std::move(changed));
    };
  }
  if (connection_) {
    now_.state = State::kSignedOut;
    now_.configured = true;
    now_.origin = connection_->Client->Origin();
  }
}

Account::~Account() { Shutdown(); }

Snapshot Account::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

int64_t Account::Watch(Changed changed) {
  std::lock_guard lock(watchMu_);
  // Both lists draw their ids from one counter, starting at 1, so an id names one callback across
  // the two and Unwatch can search both without being told the kind.
  watchers_.emplace_back(++nextWatch_, std::move(changed));
  return nextWatch_;
}

int64_t Account::WatchUploads(Changed changed) {
  std::lock_guard lock(watchMu_);
  uploadWatchers_.emplace_back(++nextWatch_, std::move(changed));
  return nextWatch_;
}

void Account::Unwatch(int64_t id) {
  // notify and notifyUploads hold this same mutex while they call out, so taking it here waits for
  // a callback running on another thread to return.
  std::lock_guard lock(watchMu_);
  const auto matches = [id](const auto& w) { return w.first == id; };
  std::erase_if(watchers_, matches);
  std::erase_if(uploadWatchers_, matches);
}

void Account::UseBrowser(Browser browser) {
  std::lock_guard lock(mu_);
  browser_ = std::move(browser);
}

void Account::notify() {
  std::lock_guard lock(watchMu_);
  for (const auto& [id, changed] : watchers_) changed();
}

void Account::notifyUploads() {
  std::lock_guard lock(watchMu_);
  for (const auto& [id, changed] : uploadWatchers_) changed();
}

// edit runs under mu_, which is not recursive, so it must not call back into methods that lock it.
// The watchers are told after the lock is released, because they read Now() from the callback.
void Account::change(const std::function<void(Snapshot&)>& edit) {
  {
    std::lock_guard lock(mu_);
    edit(now_);
  }
  notify();
}

// ---- The connection ----

void Account::Restore() {
  auto connection = connection_;
  if (!connection) return;
  connectionWork(
      State::kRestoring, -1,
      [this, connection](const base::Context& ctx) {
        return connection->RestoreWithRetry(ctx, [this] {
          change([](Snapshot& s) {
            // Close may have changed the state since the restore began; a late report must not put
            // a waiting notice over it.
            if (s.state != State::kRestoring) return;
            s.waitingForService = true;
            say(s, kWaitingForConnection);
          });
        });
      },
      kRestoreFailed);
}

void Account::Connect() {
  auto connection = connection_;
  if (!connection) return;
  connectionWork(
      State::kPairing, -1,
      [this, connection](const base::Context& ctx) {
        return connection->Pair(
            ctx,
            [this, connection, ctx](const api::Pairing& pairing) {
              const std::string address =
                  connection->Client->Origin() + "/uploader/connect?request=" + pairing.RequestID;
              Browser browser;
              {
                // The code and the browser are handled under the lock, but the browser is called
                // after it is released: showing the page may take time, and other threads need the
                // snapshot meanwhile.
                std::lock_guard lock(mu_);
                if (now_.state == State::kPairing)
                  now_.pairingCode = pairingCode(pairing.RequestID);
                browser = browser_;
              }
              notify();
              if (!browser) return base::Canceled;
              return browser(ctx, address);
            },
            [this] {
              // The keyring may take its time (a password prompt): the code is of no use now.
              change([](Snapshot& s) {
                if (s.state == State::kPairing) s.savingConnection = true;
              });
            });
      },
      kConnectFailed);
}

void Account::Disconnect() {
  auto connection = connection_;
  // This check keeps a disconnect from starting without a usable session; connectionWork checks
  // again under its own lock, since the state can change between the two.
  if (!connection || !Now().Ready()) return;
  connectionWork(
      State::kDisconnecting, -1,
      [connection](const base::Context& ctx) { return connection->Disconnect(ctx); },
      kDisconnectFailed);
}

void Account::EndRejectedSession(int64_t generation) {
  auto connection = connection_;
  if (!connection) return;
  // Returning an error after the clean-up is intended: with the token gone the account becomes
  // signed out, and the error makes the notice say kSessionEnded instead of kDisconnected.
  connectionWork(
      State::kEnding, generation,
      [connection](const base::Context& ctx) {
        forgetSession(*connection, ctx);
        return api::ErrUnauthorized;
      },
      kSessionEnded);
}

void Account::Cancel() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    // Copied out so that the cancel runs without mu_ held. It is empty when no connection work
    // runs, and the call then does nothing.
    cancel = cancel_;
  }
  if (cancel) cancel();
}

void Account::connectionWork(State busy, int64_t generation,
                             std::function<base::Error(const base::Context&)> work,
                             std::string failureText) {
  std::shared_ptr<queue::Engine> taken;
  base::Context ctx = base::Context::Background();
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    // Checking the state and setting the busy one happen under the same lock, so of two
    // simultaneous calls one proceeds and the other returns without a notice.
    if (now_.Busy() || now_.state == State::kClosing || now_.state == State::kUnconfigured) return;
    // A negative generation means any session. Otherwise, if two requests of generation 4 are
    // refused, the first starts the clean-up; the second finds the state no longer kConnected, or
    // later the generation at 5, and returns.
    if (generation >= 0 && (now_.generation != generation || now_.state != State::kConnected)) {
      return;  // only the session that was refused is let go of, and only once
    }
    std::tie(ctx, cancel) = base::WithCancel(ctx_);
    cancel_ = cancel;
    // From here the snapshot offers no engine, while taken keeps it alive until finish has stopped
    // it.
    taken = std::move(now_.engine);
    now_.engine.reset();
    now_.state = busy;
    now_.waitingForService = false;
    now_.pairingCode.clear();
    now_.savingConnection = false;
  }
  notify();

  auto connection = connection_;
  // Runs on the background task, or on the caller's thread when no task could be started. It
  // captures its own copies, as connectionWork has usually returned by then.
  auto finish = [this, ctx = ctx, cancel = cancel, taken, failureText = std::move(failureText),
                 connection](const std::function<base::Error(const base::Context&)>& work) {
    base::Error err = stopEngine(taken.get());
    const bool stopped = !err;
    // The work replaces or removes the token the engine was started with, so it is skipped when
    // the engine did not stop; the stop's error is then reported as the failure.
    if (stopped) err = work(ctx);
    // Read before the cancel() at the end of finish, after which the context would count as done
    // whatever had happened.
    const bool cancelled = ctx.Done();
    // The outcome is judged by the token the connection holds now, not by err: a failed disconnect
    // that keeps its token leaves the account connected, with a new engine.
    const std::string token = connection->Token;
    const api::Session session = connection->Current;
    const bool connected = !token.empty();

    // The new engine starts before the state says connected, so a connected account
    // always has one.
    std::shared_ptr<queue::Engine> started;
    if (connected && stopped && !ctx_.Done()) {
      started = startEngine(token, session.AccountID, connection->Client->Origin());
    }
    bool resolve = false;
    {
      std::lock_guard lock(mu_);
      cancel_ = nullptr;
      if (now_.state != State::kClosing) {
        // Raised even if the same session goes on, so a refusal of a request taken before this
        // work can no longer end what came after it.
        ++now_.generation;
        // An engine that did not stop in time goes back into use, as no new one was started beside
        // it.
        now_.engine = stopped ? started : taken;
        if (connected) {
          now_.state = State::kConnected;
          now_.client = connection->Client;
          now_.token = token;
          now_.accountID = session.AccountID;
          now_.accountName = session.AccountName;
        } else {
          now_.state = State::kSignedOut;
          signOut(now_);
        }
        // ErrNoCredential gives no notice. A cancelled work is named as such before failureFor
        // looks for a keyring cause, and success without a token is reported as a disconnect.
        if (err && !err.Is(api::ErrNoCredential)) {
          say(now_, cancelled ? std::string(kConnectionCancelled) : failureFor(err, failureText));
        } else if (!err && !connected) {
          say(now_, kDisconnected);
        } else if (!err && now_.pendingHandoff.empty()) {
          say(now_, "");
        }
        // Decided under the lock but acted on after it, since resolveHandoff takes mu_ itself.
        resolve = connected && !now_.pendingHandoff.empty();
        // now_.engine holds its own reference by now. Letting go here marks the engine as handed
        // over, so the check below stops just one that Closing left without an owner.
        started.reset();
      }
    }
    // Closing came first: the engine started meanwhile stops here.
    if (started) (void)stopEngine(started.get());
    notify();
    if (resolve) resolveHandoff();
    cancel();
  };
  if (base::Error err = tasks_.Go([finish, work = std::move(work)] { finish(work); })) {
    // No thread for the work: it fails here at once, and the account goes on as it was.
    finish([err](const base::Context&) { return err; });
  }
}

// ---- Upload links ----

void Account::Open(const std::string& link) {
  auto handoff = platform::ParseURL(link);
  bool resolve = false;
  {
    std::lock_guard lock(mu_);
    if (now_.state == State::kClosing) return;
    if (!handoff.ok()) {
      say(now_, kHandoffFailed);
    } else {
      // Replaces a link still waiting. resolveHandoff goes ahead just from kConnected, so a link
      // that comes while another is being opened stays here until that one's finish picks it up.
      now_.pendingHandoff = *handoff;
      resolve = now_.SignedIn();
      if (!resolve) say(now_, kConnectToOpen);
    }
  }
  notify();
  if (resolve) resolveHandoff();
}

void Account::resolveHandoff() {
  auto connection = connection_;
  std::string handoff;
  std::shared_ptr<queue::Engine> engine;
  {
    std::lock_guard lock(mu_);
    if (!connection || now_.state != State::kConnected || now_.pendingHandoff.empty()) return;
    handoff = std::move(now_.pendingHandoff);
    now_.pendingHandoff.clear();
    now_.state = State::kOpening;
    // The earlier choice is dropped before the lookup and is not restored if it fails, so photos
    // cannot silently go to the old gallery after a bad link.
    now_.destination = {};
    now_.destinationChosen = false;
    say(now_, kOpeningGallery);
    engine = now_.engine;
  }
  notify();

  auto finish = [this, handoff, connection, engine](base::Result<api::Destination> resolved) {
    // Just ErrUnauthorized ends the session; after another error the account returns to kConnected
    // with its engine and token untouched.
    const bool expired = !resolved.ok() && resolved.error().Is(api::ErrUnauthorized);
    if (expired) {
      // The session is over: no uploads of it may continue.
      (void)stopEngine(engine.get());
      forgetSession(*connection, ctx_);
    }
    bool again = false;
    {
      std::lock_guard lock(mu_);
      if (now_.state == State::kClosing) return;
      now_.state = State::kConnected;
      if (!resolved.ok()) {
        if (expired) {
          // The rows of the account stay listed, without actions, until it connects.
          now_.state = State::kExpired;
          // Marks the session as over for requests still holding the old generation;
          // EndRejectedSession for it then returns without doing anything.
          ++now_.generation;
          now_.client.reset();
          now_.token.clear();
          // A stopped engine must not look usable.
          if (now_.engine == engine) now_.engine.reset();
        }
        say(now_, kHandoffFailed);
      } else {
        now_.destination = {};
        now_.destination.Gallery = resolved->GalleryID;
        now_.destination.Name = resolved->GalleryName;
        now_.destination.Scene = resolved->SceneID.value_or("");
        now_.destination.SceneName = resolved->SceneName.value_or("");
        now_.destinationChosen = true;
        ++now_.choice;
        say(now_, "");
      }
      // The newest link wins.
      again = now_.state == State::kConnected && !now_.pendingHandoff.empty();
    }
    notify();
    if (again) resolveHandoff();
  };
  // The lookup runs under ctx_ and sets no cancel_, so Close ends it but Cancel does not.
  if (base::Error err = tasks_.Go(
          [this, finish, connection, handoff] { finish(connection->Resolve(ctx_, handoff)); })) {
    finish(err);  // the link fails at once, as one the service could not resolve
  }
}

// ---- The destination ----

bool Account::ChooseGallery(const std::string& id, const std::string& name) {
  {
    std::lock_guard lock(mu_);
    if (!now_.Ready()) return false;
    // Cleared as a whole, because a scene belongs to its gallery and must not carry over to the
    // next one.
    now_.destination = {};
    now_.destination.Gallery = id;
    now_.destination.Name = name;
    now_.destinationChosen = true;
    ++now_.choice;
  }
  notify();
  return true;
}

bool Account::ChooseScene(const std::string& id, const std::string& name) {
  {
    std::lock_guard lock(mu_);
    // The id is not compared with the gallery's scenes here; the caller must pass one of them, or
    // an empty id, which clears the name too.
    if (!now_.CanAddPhotos()) return false;
    now_.destination.Scene = id;
    now_.destination.SceneName = id.empty() ? "" : name;
  }
  notify();
  return true;
}

void Account::NameScene(const std::string& gallery, const std::string& scene,
                        const std::string& name) {
  {
    std::lock_guard lock(mu_);
    // The name may come from a slow answer, so it applies just while the same gallery and scene
    // are chosen. An unchanged name returns early and wakes no watcher.
    if (!now_.destinationChosen || now_.destination.Gallery != gallery || scene.empty() ||
        now_.destination.Scene != scene || now_.destination.SceneName == name) {
      return;
    }
    now_.destination.SceneName = name;
  }
  notify();
}

// ---- The engine ----

std::shared_ptr<queue::Engine> Account::startEngine(const std::string& token,
                                                    const std::string& account,
                                                    const std::string& origin) {
  std::shared_ptr<queue::Engine> engine = startEngine_(ctx_, store_, *connection_->Client, account,
                                                       origin, token, [this] { notifyUploads(); });
  // Applying the hold and recording the engine are one step under holdMu_. A HoldUploads that
  // comes earlier is seen in held_, and one that comes later finds the engine in lastStarted_, so
  // no change of the hold is missed.
  std::lock_guard lock(holdMu_);
  if (engine) engine->Hold(held_);
  lastStarted_ = engine;
  return engine;
}

void Account::HoldUploads(bool held) {
  std::lock_guard lock(holdMu_);
  held_ = held;
  // The weak reference lets an engine go once its users have dropped it; held_ still carries the
  // hold to the next one.
  if (auto engine = lastStarted_.lock()) engine->Hold(held);
}

base::Error Account::stopEngine(queue::Engine* engine) {
  if (!engine) return {};
  // Built on the background context, not ctx_: Close cancels ctx_ first, and a stop during
  // shutdown would otherwise have no time left.
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kEngineStopLimit);
  base::Error err = engine->Stop(ctx);
  cancel();
  return err;
}

// ---- Closing ----

void Account::Close() {
  {
    std::lock_guard lock(mu_);
    if (now_.state == State::kClosing) return;
    // Set before cancelling, so work woken by the cancel finds kClosing and leaves the state and
    // notice alone.
    now_.state = State::kClosing;
  }
  cancelAll_();
  notify();
}

void Account::Shutdown() {
  Close();
  std::shared_ptr<queue::Engine> engine;
  {
    std::lock_guard lock(mu_);
    engine = std::move(now_.engine);
    now_.engine.reset();
  }
  (void)stopEngine(engine.get());
  // Tasks use this object's members, so the destructor may not go on until they have ended. A
  // connection work in progress stops the engine it took by itself.
  tasks_.Wait();
}

}  // namespace brenvale::account
