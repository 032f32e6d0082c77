/*
 * Builds the window over a journal opened anew for each test, with operations that either record
 * the call in a member or give a fixed answer. SetUp opens the store before make() can build a
 * window on it, and TearDown goes the other way. The label helpers search the live window, so they
 * need make() to have run.
 */
#include "ui/window_fixture.h"

#include <QApplication>

#include "api/fakes.h"

namespace brenvale::testing {

void WindowFixture::SetUp() {
  auto opened = journal::Open(base::Context::Background(), dir_ / "queue.sqlite");
  ASSERT_TRUE(opened.ok()) << opened.error().Message();
  store_ = std::move(*opened);
}

void WindowFixture::TearDown() {
  window_.reset();
  // The store is null when SetUp failed to open it, and TearDown runs even then.
  if (store_) (void)store_->Close();
}

// The recording lambdas write to this fixture's members, so the window holding them must not
// outlive it.
ui::PlatformOperations WindowFixture::fakeOperations(bool tray) {
  ui::PlatformOperations ops;
  ops.setDockVisible = [this](bool visible) { dockVisible_ = visible; };
  ops.loginStatus = [] { return base::Result<platform::LoginState>(platform::LoginUnavailable); };
  ops.setStartAtLogin = [](bool) { return base::Error(); };
  ops.openLoginSettings = [] { return base::Error(); };
  ops.checkForUpdates = [] { return base::Error(); };
  ops.setAutomaticUpdates = [](bool) { return base::Error(); };
  ops.openURL = [this](const std::string& url) {
    openedURLs_.push_back(url);
    return base::Error();
  };
  ops.trayAvailable = [tray] { return tray; };
  ops.isRelease = [] { return false; };
  ops.quitApplication = [this] { ++quits_; };
  ops.preferences = preferences_;
  return ops;
}

ui::Window& WindowFixture::make(bool tray) {
  window_ = ui::Window::New(*qApp, *store_, fakeOperations(tray));
  return *window_;
}

std::shared_ptr<api::Connection> WindowFixture::connection(const std::string& origin) {
  auto client = api::Client::New(origin);
  EXPECT_TRUE(client.ok());
  return std::make_shared<api::Connection>(*client,
                                           std::make_shared<api::testing::MemoryCredentials>());
}

// Matches the whole text exactly and returns null when no label has it.
QLabel* WindowFixture::labelWithText(const QString& text) const {
  for (auto* label : window_->window()->findChildren<QLabel*>()) {
    if (label->text() == text) return label;
  }
  return nullptr;
}

bool WindowFixture::shows(const QString& text) const {
  auto* label = labelWithText(text);
  return label && label->isVisibleTo(window_->window());
}

QLabel* WindowFixture::named(const char* name) const {
  return window_->window()->findChild<QLabel*>(name);
}

}  // namespace brenvale::testing
