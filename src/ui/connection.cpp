// Taking an account and showing the pairing's approval page in the desktop's browser.
// The connection work itself is the account's; its line and button are ConnectionRow.
#include <mutex>

#include "base/signal.h"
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

void Window::ConfigureConnection(std::shared_ptr<api::Connection> connection) {
  UseAccount(std::make_shared<account::Account>(store_, std::move(connection)));
}

void Window::UseAccount(std::shared_ptr<account::Account> account) {
  if (account_) {
    account_->Unwatch(accountWatch_);
    account_->Unwatch(uploadsWatch_);
  }
  account_ = std::move(account);
  account_->HoldUploads(!waitReason_.empty());
  account_->UseBrowser([this](const base::Context& ctx, const std::string& address) {
    return openBrowser(ctx, address);
  });
  // Both arrive on the account's or the engine's threads. A connection change announces
  // itself several times in a row: one pass per event-loop turn shows them all.
  accountWatch_ = account_->Watch([this] {
    if (accountPending_.exchange(true)) return;
    ops_.dispatch([this] {
      accountPending_ = false;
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
}

base::Error Window::openBrowser(const base::Context& ctx, const std::string& address) {
  // The browser is the desktop's, so it is asked from the UI thread; the pairing waits
  // for its answer unless the work ends first.
  auto opened = std::make_shared<Opened>();
  ops_.dispatch(
      [this, address, opened] { opened->Set(closing_ ? base::Canceled : ops_.openURL(address)); });
  return opened->Wait(ctx);
}

}  // namespace brenvale::ui
