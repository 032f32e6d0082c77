// The bridge's callbacks into the window. The bridge runs on its own tasks; each
// callback first takes a snapshot of the connected session on the UI thread (a
// one-slot reply, so the UI thread never waits) and then works only with that
// snapshot. When the service says the session is dead, the window disconnects once.
#include <QLabel>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "api/errors.h"
#include "queue/engine.h"
#include "ui/main_window.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {

const base::Error ErrClosing = base::Error::New("uploader is closing");
const base::Error ErrConnectFirst = base::Error::New("connect the uploader first");
const base::Error ErrAccountChanged = base::Error::New("account changed");

// Room for one snapshot; the sender never waits.
class SnapshotSlot {
 public:
  void Put(LightroomSnapshot snapshot) {
    std::lock_guard lock(mu_);
    value_ = std::move(snapshot);
    ready_.notify_all();
  }
  void Wake() {
    std::lock_guard lock(mu_);
    ready_.notify_all();
  }
  // Waits until a snapshot arrived or done() holds.
  std::optional<LightroomSnapshot> Wait(const std::function<bool()>& done) {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return value_.has_value() || done(); });
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::optional<LightroomSnapshot> value_;
};

bool sameSession(const LightroomSnapshot& a, const LightroomSnapshot& b) {
  return a.client == b.client && a.token == b.token && a.engine == b.engine &&
         a.session == b.session;
}

}  // namespace

LightroomSnapshot Window::snapshotNow() const {
  if (closing_ || !connected_ || connectionBusy_ || !connection_ || !engine_) return {};
  LightroomSnapshot s;
  s.session = {uploadAccount_, connection_->Current.AccountName, uploadOrigin_};
  s.client = connection_->Client;
  s.token = connection_->Token;
  s.engine = engine_;
  return s;
}

base::Result<LightroomSnapshot> Window::lightroomSnapshot(const base::Context& ctx) {
  if (base::Error err = ctx.Err()) return err;
  auto slot = std::make_shared<SnapshotSlot>();
  ops_.dispatch([this, slot] { slot->Put(snapshotNow()); });
  // Either context ending wakes the wait.
  auto onClose = ctx_.OnDone([slot] { slot->Wake(); });
  auto onCaller = ctx.OnDone([slot] { slot->Wake(); });
  auto reply = slot->Wait([&] { return ctx_.Done() || ctx.Done(); });
  if (!reply) {
    if (ctx_.Done()) return ErrClosing;
    return ctx.Err();
  }
  if (reply->token.empty() || reply->session.AccountID.empty()) return ErrConnectFirst;
  return *reply;
}

// A 401 alone may be a passing fault of one endpoint; the session check confirms that
// the token itself is dead before the window lets go of the connection.
base::Error Window::confirmRejection(const base::Context& ctx, const LightroomSnapshot& snapshot,
                                     const base::Error& err) {
  if (!err.Is(api::ErrUnauthorized)) return err;
  auto session = snapshot.client->Session(ctx, snapshot.token, /*confirm=*/false);
  if (session.ok() || !session.error().Is(api::ErrUnauthorized)) return err;
  rejectLightroomConnection(snapshot);
  return lightroom::ErrConnectionRequired;
}

void Window::rejectLightroomConnection(const LightroomSnapshot& snapshot) {
  ops_.dispatch([this, snapshot] {
    if (closing_ || connectionBusy_ || !connection_) return;
    // Only the connection the bridge saw is torn down, and only once.
    if (connection_->Client != snapshot.client || connection_->Token != snapshot.token ||
        engine_ != snapshot.engine) {
      return;
    }
    connected_ = false;
    accountLabel_->setText("Reconnect your account to continue.");
    connectionWork(
        [connection = connection_, origin = snapshot.session.Origin](const base::Context& ctx) {
          connection->Token.clear();
          connection->Current = {};
          if (connection->Credentials) (void)connection->Credentials->Delete(ctx, origin);
          return api::ErrUnauthorized;
        },
        "Your uploader connection is no longer active. Choose Connect account to continue.");
  });
}

lightroom::Options Window::LightroomOptions() {
  lightroom::Options options;
  options.Session = [this](const base::Context& ctx) -> base::Result<lightroom::Session> {
    auto snapshot = lightroomSnapshot(ctx);
    if (!snapshot.ok()) return snapshot.error();
    return snapshot->session;
  };
  options.ValidateDestination = [this](const base::Context& ctx, const lightroom::Session& expected,
                                       const std::string& gallery, const std::string& scene) {
    auto snapshot = lightroomSnapshot(ctx);
    if (!snapshot.ok()) return snapshot.error();
    if (snapshot->session.AccountID != expected.AccountID ||
        snapshot->session.Origin != expected.Origin) {
      return ErrAccountChanged;
    }
    base::Error err =
        snapshot->client->ValidateLightroomDestination(ctx, snapshot->token, gallery, scene);
    if (!err) return err;
    return confirmRejection(ctx, *snapshot, err);
  };
  options.CancelJob = [this](const base::Context& ctx, const std::string& id) {
    auto snapshot = lightroomSnapshot(ctx);
    if (!snapshot.ok()) return snapshot.error();
    auto job = store_.Upload(ctx, id, snapshot->session.AccountID, snapshot->session.Origin);
    if (!job.ok()) return job.error();
    return snapshot->engine->Command(id, "cancel");
  };
  options.RetryJob = [this](const base::Context& ctx, const std::string& id) {
    auto snapshot = lightroomSnapshot(ctx);
    if (!snapshot.ok()) return snapshot.error();
    return snapshot->engine->Retry(id);
  };
  options.VerifyPublication =
      [this](const base::Context& ctx, const lightroom::Session& expected,
             const journal::Job& job) -> base::Result<lightroom::PublicationProof> {
    auto first = lightroomSnapshot(ctx);
    if (!first.ok()) return first.error();
    if (first->session.AccountID != expected.AccountID ||
        first->session.Origin != expected.Origin || job.Account != expected.AccountID ||
        job.Origin != expected.Origin) {
      return ErrAccountChanged;
    }
    auto upload = first->client->Upload(ctx, first->token, job.UploadID);
    if (!upload.ok()) return confirmRejection(ctx, *first, upload.error());
    auto second = lightroomSnapshot(ctx);
    if (!second.ok()) return second.error();
    if (!sameSession(*first, *second)) return ErrAccountChanged;
    if (upload->Status != "complete" || !upload->PhotoID || upload->PhotoID->empty()) {
      return lightroom::PublicationProof{};
    }
    return lightroom::PublicationProof{upload->UploadID, *upload->PhotoID, upload->VersionID,
                                       upload->PublicationCurrent};
  };
  return options;
}

}  // namespace brenvale::ui
