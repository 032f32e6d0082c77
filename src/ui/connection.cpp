// The account line and button: what the account says of its connection, Connect,
// Cancel and the pairing's browser. The connection work itself is the account's.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <mutex>

#include "account/texts.h"
#include "base/signal.h"
#include "ui/main_window.h"
#include "ui/panel.h"
#include "ui/qt_text.h"
#include "ui/uploads_panel.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {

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
  accountLabel_ = mutedText(new QLabel(account::kNotConnected));
  accountLabel_->setObjectName("account");
  accountLabel_->setWordWrap(true);
  connect_ = new QPushButton("Connect account");
  connect_->setObjectName("connect");
  connect_->hide();
  QObject::connect(connect_, &QPushButton::clicked, this, [this] { connectionAction(); });
  layout->addWidget(accountLabel_, 1);
  layout->addWidget(connect_);
  return row;
}

void Window::ConfigureConnection(std::shared_ptr<api::Connection> connection) {
  UseAccount(std::make_shared<account::Account>(store_, std::move(connection)));
}

void Window::UseAccount(std::shared_ptr<account::Account> account) {
  if (account_) {
    account_->Unwatch(accountWatch_);
    account_->Unwatch(uploadsWatch_);
  }
  account_ = std::move(account);
  account_->UseBrowser([this](const base::Context& ctx, const std::string& address) {
    return openBrowser(ctx, address);
  });
  // Both arrive on the account's or the engine's threads.
  accountWatch_ = account_->Watch([this] {
    ops_.dispatch([this] {
      if (!closing_) accountChanged();
    });
  });
  uploadsWatch_ = account_->WatchUploads([this] {
    ops_.dispatch([this] {
      if (!closing_) uploads_->Reload();
    });
  });
  shown_ = {};
  accountChanged();
  if (shown_.configured) connect_->show();
}

void Window::connectionAction() {
  const account::Snapshot now = account_->Now();
  if (now.Busy()) {
    account_->Cancel();
  } else if (now.Ready()) {
    account_->Disconnect();
  } else {
    account_->Connect();
  }
  accountChanged();
}

base::Error Window::openBrowser(const base::Context& ctx, const std::string& address) {
  // The browser is the desktop's, so it is asked from the UI thread; the pairing waits
  // for its answer unless the work ends first.
  auto opened = std::make_shared<Opened>();
  ops_.dispatch(
      [this, address, opened] { opened->Set(closing_ ? base::Canceled : ops_.openURL(address)); });
  return opened->Wait(ctx);
}

void Window::showAccountLine(const account::Snapshot& now) {
  accountLabel_->setText(q(now.Line()));
  // A link being opened cannot be cancelled; every other connection change can.
  connect_->setText(now.Busy() ? "Cancel" : "Connect account");
  connect_->setEnabled(now.state != account::State::kOpening);
}

}  // namespace brenvale::ui
