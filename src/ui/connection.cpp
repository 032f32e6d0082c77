// The account line and button, and the connection work: every change of the account
// connection (pairing, restore, disconnect) takes the upload engine out of use, stops
// it, runs in the background and then rebuilds the connected state from what the
// connection holds afterwards.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cctype>
#include <mutex>

#include "api/errors.h"
#include "base/signal.h"
#include "platform/keychain.h"
#include "platform/platform_text.h"
#include "queue/engine.h"
#include "ui/main_window.h"
#include "ui/panel.h"
#include "ui/qt_text.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {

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

constexpr char kHandoffFailed[] =
    "Could not open this gallery. Return to BRENVALE and choose Open uploader again, or use the "
    "gallery picker.";

// The answer of the browser, handed from the UI thread to the pairing's task.
class Opened {
 public:
  void Set(base::Error err) {
    {
      std::lock_guard lock(mu_);
      err_ = std::move(err);
    }
    done_.Fire();
  }
  base::Error Wait(const base::Context& ctx) {
    if (base::Error err = done_.Wait(ctx)) return err;
    std::lock_guard lock(mu_);
    return err_;
  }

 private:
  std::mutex mu_;
  base::Error err_;
  base::Signal done_;
};

}  // namespace

QWidget* Window::newConnectionControls() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  accountLabel_ = mutedText(new QLabel("Not connected"));
  accountLabel_->setObjectName("account");
  accountLabel_->setWordWrap(true);
  connect_ = new QPushButton("Connect account");
  connect_->hide();
  QObject::connect(connect_, &QPushButton::clicked, this, [this] { connectionAction(); });
  layout->addWidget(accountLabel_, 1);
  layout->addWidget(connect_);
  return row;
}

void Window::ConfigureConnection(std::shared_ptr<api::Connection> connection) {
  connection_ = std::move(connection);
  destination_ = {};
  accountLabel_->setText("Not connected");
  connect_->show();
  updateDestination();
  updateControls();
}

void Window::connectionAction() {
  if (!connection_) return;
  if (connectionBusy_) {
    if (connectionCancel_) connectionCancel_();
    return;
  }
  if (connected_) {
    connectionWork([connection = connection_](
                       const base::Context& ctx) { return connection->Disconnect(ctx); },
                   "Could not disconnect. Check your connection and try again.");
    return;
  }
  connectionWork(
      [this, connection = connection_](const base::Context& ctx) {
        return connection->Pair(ctx, [this, connection, ctx](const api::Pairing& pairing) {
          const std::string address =
              connection->Client->Origin() + "/uploader/connect?request=" + pairing.RequestID;
          std::string code = pairing.RequestID.substr(0, 8);
          for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          // The browser is the desktop's, so it is asked from the UI thread; the pairing
          // waits for its answer unless the work ends first.
          auto opened = std::make_shared<Opened>();
          ops_.dispatch([this, code, address, opened] {
            base::Error err = base::Canceled;
            if (!closing_) {
              accountLabel_->setText(q("Approve this device in your browser · Code " + code));
              err = ops_.openURL(address);
            }
            opened->Set(err);
          });
          return opened->Wait(ctx);
        });
      },
      "Could not connect your account. Choose Connect account to try again.");
}

void Window::connectionWork(std::function<base::Error(const base::Context&)> work,
                            std::string failureText) {
  if (connectionBusy_ || closing_) return;
  closeGalleryPicker();
  connectionBusy_ = true;
  std::shared_ptr<queue::Engine> taken = std::move(engine_);
  engine_.reset();
  updateControls();
  connect_->setText("Cancel");
  connect_->show();
  connect_->setEnabled(true);

  auto [ctx, cancel] = base::WithCancel(ctx_);
  connectionCancel_ = cancel;
  run([this, ctx = ctx, cancel = cancel, taken, work = std::move(work),
       failureText = std::move(failureText), connection = connection_] {
    base::Error err = stopEngine(taken.get());
    const bool stopped = !err;
    if (stopped) err = work(ctx);
    const bool cancelled = ctx.Done();
    std::string token = connection->Token;
    api::Session session = connection->Current;
    ops_.dispatch([=, this] {
      if (closing_) return;
      connectionBusy_ = false;
      connectionCancel_ = nullptr;
      connected_ = !token.empty();
      if (!stopped) engine_ = taken;
      if (connected_ && stopped) {
        startEngine(token, session.AccountID);
      } else {
        uploadAccount_.clear();
        reload();
      }
      if (!connected_) {
        accountLabel_->setText("Not connected");
        connect_->setText("Connect account");
        verified_ = false;
        destination_ = {};
        updateDestination();
      } else {
        accountLabel_->setText(q("Connected to " + session.AccountName));
      }
      if (err && !err.Is(api::ErrNoCredential)) {
        message(cancelled ? "Connection cancelled. You can try again when ready."
                          : failureFor(err, failureText));
      } else if (!err && !connected_) {
        message("Account disconnected.");
      } else if (!err && pendingHandoff_.empty()) {
        message("");
      }
      updateControls();
      if (connected_ && !pendingHandoff_.empty()) resolveHandoff();
    });
    cancel();
  });
}

void Window::restoreConnection() {
  accountLabel_->setText("Checking saved connection…");
  connectionWork(
      [this, connection = connection_](const base::Context& ctx) {
        return connection->RestoreWithRetry(ctx, [this] {
          ops_.dispatch([this] {
            if (closing_ || !connectionBusy_) return;
            accountLabel_->setText("Waiting for connection…");
            message("Waiting for connection…");
          });
        });
      },
      "Could not restore your connection. Check your connection and try again.");
}

void Window::resolveHandoff() {
  if (!connected_ || connectionBusy_ || pendingHandoff_.empty()) return;
  const std::string handoff = std::move(pendingHandoff_);
  pendingHandoff_.clear();

  closeGalleryPicker();
  connectionBusy_ = true;
  connect_->setEnabled(false);
  verified_ = false;
  resetScenes();
  updateControls();
  message("Opening gallery…");

  run([this, handoff, connection = connection_, engine = engine_] {
    auto resolved = connection->Resolve(ctx_, handoff);
    const bool expired = !resolved.ok() && resolved.error().Is(api::ErrUnauthorized);
    if (expired) {
      // The session is over: no uploads of it may continue, and the next start must not
      // find its token again.
      (void)stopEngine(engine.get());
      connection->Token.clear();
      connection->Current = {};
      (void)connection->Credentials->Delete(ctx_, connection->Client->Origin());
    }
    ops_.dispatch([this, resolved = std::move(resolved), expired, engine] {
      if (closing_) return;
      connectionBusy_ = false;
      connect_->setEnabled(true);
      if (!resolved.ok()) {
        if (expired) {
          connected_ = false;
          connect_->setText("Connect account");
          accountLabel_->setText("Sign in again to continue.");
          // A stopped engine must not look usable: the rows lose their actions until
          // the account is connected again.
          if (engine_ == engine) engine_.reset();
          reload();
        }
        message(kHandoffFailed);
      } else {
        destination_ = {};
        destination_.Gallery = resolved->GalleryID;
        destination_.Name = resolved->GalleryName;
        destination_.Scene = resolved->SceneID.value_or("");
        destination_.SceneName = resolved->SceneName.value_or("");
        verified_ = true;
        seedSceneChoice();
        message("");
      }
      updateDestination();
      updateControls();
      if (!pendingHandoff_.empty()) {
        // The newest link wins.
        resolveHandoff();
      } else if (resolved.ok()) {
        refreshScenes();
      }
    });
  });
}

}  // namespace brenvale::ui
