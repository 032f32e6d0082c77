// Settings → Network…: the upload speed limit applies to the shared budget as soon as
// it changes, is saved, keeps its value while off, and a window applies the saved limit
// when it takes the budget; the dialog names the system's proxy without its password, and
// a proxy lookup the desktop never answers does not hold the quit.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QStyle>

#include "api/proxy_resolver.h"
#include "base/signal.h"
#include "brand/theme.h"
#include "ui/network_settings.h"
#include "ui/ui_fixture.h"
#include "ui/window_fixture.h"

namespace brenvale::ui {
namespace {

class NetworkSettingsTest : public testing::WindowFixture {
 protected:
  Window& makeWindow() {
    SaveUploadLimit(preferences_, {.on = true, .megabytesPerSecond = 2.5});
    window_ = Window::New(*qApp, *store_, fakeOperations(true));
    return *window_;
  }
  QDialog* open() {
    window_->window()->findChild<QAction*>("networkAction")->trigger();
    for (auto* dialog : window_->window()->findChildren<QDialog*>()) {
      if (dialog->windowTitle() == "Network" && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  std::shared_ptr<api::RateLimit> limit_ = std::make_shared<api::RateLimit>();
};

TEST_F(NetworkSettingsTest, TheLimitAppliesAtOnceIsSavedAndKeepsItsValueWhileOff) {
  makeWindow();
  window_->UseUploadLimit(limit_);
  EXPECT_EQ(limit_->BytesPerSecond(), 2'500'000) << "the saved limit";
  window_->UseProxies(std::make_shared<api::ProxyResolver>(
                          api::ProxyResolver::Options{},
                          [](const std::string&) {
                            return std::vector<std::string>{"http://ann:harbour7@proxy.lan:3128"};
                          }),
                      "https://uploads.example");

  QDialog* dialog = open();
  ASSERT_TRUE(dialog);
  NetworkSettings& network = window_->network();
  ASSERT_TRUE(network.proxyLine());
  ASSERT_TRUE(testing::WaitUntil([&] {
    return network.proxyLine()->text() == "Proxy from the system settings: http://proxy.lan:3128";
  })) << network.proxyLine()->text().toStdString();
  EXPECT_TRUE(network.limitBox()->isChecked());
  EXPECT_EQ(network.limitValue()->value(), 2.5);
  EXPECT_EQ(network.limitValue()->text(), "2.5 MB/s");
  testing::SaveScreenshot(dialog, "network_light");
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  testing::SaveScreenshot(dialog, "network_dark");
  brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());

  network.limitValue()->setValue(8);
  EXPECT_EQ(limit_->BytesPerSecond(), 8'000'000);
  EXPECT_EQ(SavedUploadLimit(preferences_), (UploadLimitSetting{true, 8}));

  network.limitBox()->click();
  EXPECT_EQ(limit_->BytesPerSecond(), 0) << "lifted";
  EXPECT_EQ(SavedUploadLimit(preferences_), (UploadLimitSetting{false, 8}));
  EXPECT_FALSE(network.limitValue()->isEnabled());
  dialog->close();

  // Opened again, it shows what was saved.
  dialog = open();
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(window_->network().limitBox()->isChecked());
  EXPECT_EQ(window_->network().limitValue()->value(), 8);
  window_->network().limitBox()->click();
  EXPECT_EQ(limit_->BytesPerSecond(), 8'000'000);
  dialog->close();
}

TEST_F(NetworkSettingsTest, QuitDoesNotWaitForAProxyLookupTheDesktopNeverAnswers) {
  makeWindow();
  struct Stall {
    base::Signal entered, release;
  };
  auto stall = std::make_shared<Stall>();
  api::ProxyResolver::Options options;
  options.patience = std::chrono::hours(1);
  window_->UseProxies(
      std::make_shared<api::ProxyResolver>(options,
                                           [stall](const std::string&) {
                                             stall->entered.Fire();
                                             (void)stall->release.Wait(base::Context::Background());
                                             return std::vector<std::string>{};
                                           }),
      "https://uploads.example");
  ASSERT_TRUE(open());
  ASSERT_TRUE(testing::WaitUntil([&] { return stall->entered.Fired(); }));
  window_->Quit();
  EXPECT_TRUE(testing::WaitUntil([&] { return quits_ == 1; }, 5000));
  stall->release.Fire();
}

}  // namespace
}  // namespace brenvale::ui
