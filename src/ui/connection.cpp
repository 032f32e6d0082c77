// The account line and button, and the connection work: every change of the account
// connection (pairing, restore, disconnect) takes the upload engine out of use, stops
// it, runs in the background and then rebuilds the connected state from what the
// connection holds afterwards.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cctype>

#include "api/errors.h"
#include "queue/engine.h"
#include "ui/main_window.h"
#include "ui/panel.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

QWidget* Window::newConnectionControls() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  accountLabel_ = mutedText(new QLabel("Not connected"));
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
        return connection->Pair(ctx, [this, connection](const api::Pairing& pairing) {
          const std::string address =
              connection->Client->Origin() + "/uploader/connect?request=" + pairing.RequestID;
          std::string code = pairing.RequestID.substr(0, 8);
          for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          ops_.dispatch([this, code] {
            if (!closing_)
              accountLabel_->setText(q("Approve this device in your browser · Code " + code));
          });
          return ops_.openURL(address);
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
        message(cancelled ? "Connection cancelled. You can try again when ready." : failureText);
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

// Turning a hand-off into a destination needs the gallery picker and the scenes;
// until they are part of the window the hand-off stays pending.
void Window::resolveHandoff() {}

// The window has no gallery picker yet, so there is none to close.
void Window::closeGalleryPicker() {}

}  // namespace brenvale::ui
