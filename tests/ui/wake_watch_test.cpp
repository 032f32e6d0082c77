// Waking from sleep, as logind announces it on the system bus (here a bus of the
// test's own), asks for the waiting uploads at once; going to sleep does not. So does
// NetworkManager's return to global connectivity, but not a network that reaches only
// the local site.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <memory>

#include "desktop/wake_watch.h"
#include "ui/private_bus.h"
#include "ui/ui_fixture.h"

namespace brenvale::desktop {
namespace {

TEST(WakeWatchTest, OnlyTheEndOfSleepFromLogindCounts) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  auto logind = QDBusConnection::connectToBus(bus.address(), "fake-logind");
  auto impostor = QDBusConnection::connectToBus(bus.address(), "impostor");
  ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
  int woke = 0;
  {
    WakeWatch watch(QDBusConnection::connectToBus(bus.address(), "watched"), [&] { ++woke; });
    auto sleep = [](QDBusConnection& from, bool starting) {
      auto signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "PrepareForSleep");
      signal << starting;
      from.send(signal);
    };
    sleep(logind, true);
    // A sender that is not logind is not listened to.
    sleep(impostor, false);
    sleep(logind, false);
    ASSERT_TRUE(testing::WaitUntil([&] { return woke >= 1; }));
    // Signals arrive in order: had the first two counted, woke would be above one now.
    sleep(logind, false);
    ASSERT_TRUE(testing::WaitUntil([&] { return woke >= 2; }));
    EXPECT_EQ(woke, 2);
  }
  QDBusConnection::disconnectFromBus("watched");
  QDBusConnection::disconnectFromBus("impostor");
  QDBusConnection::disconnectFromBus("fake-logind");
}

TEST(WakeWatchTest, OnlyNetworkManagersReturnToTheInternetCounts) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  auto manager = QDBusConnection::connectToBus(bus.address(), "fake-nm");
  auto impostor = QDBusConnection::connectToBus(bus.address(), "impostor");
  ASSERT_TRUE(manager.registerService("org.freedesktop.NetworkManager"));
  int woke = 0;
  {
    std::unique_ptr<WakeWatch> watch(WakeWatch::OnBus(bus.address(), [&] { ++woke; }));
    auto state = [](QDBusConnection& from, uint value) {
      auto signal = QDBusMessage::createSignal("/org/freedesktop/NetworkManager",
                                               "org.freedesktop.NetworkManager", "StateChanged");
      signal << value;
      from.send(signal);
    };
    state(manager, 20);  // disconnected
    state(manager, 60);  // the local site only
    state(impostor, 70);
    state(manager, 70);  // the internet
    ASSERT_TRUE(testing::WaitUntil([&] { return woke >= 1; }));
    state(manager, 70);
    ASSERT_TRUE(testing::WaitUntil([&] { return woke >= 2; }));
    EXPECT_EQ(woke, 2);
  }
  QDBusConnection::disconnectFromBus("impostor");
  QDBusConnection::disconnectFromBus("fake-nm");
}

}  // namespace
}  // namespace brenvale::desktop
