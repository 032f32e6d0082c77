/*
 * Turns two outside events into calls of one callback: the network changing to online, and
 * logind's signal that a sleep has ended. The constructors subscribe, and both handlers drop the
 * opposite transitions, so going offline or falling asleep calls nothing. Without a bus connection
 * the sleep half stays silent while the network half can still work.
 */
#include "ui/wake_watch.h"

namespace brenvale::ui {

WakeWatch::WakeWatch(std::function<void()> woke)
    : bus_(QDBusConnection::systemBus()), woke_(std::move(woke)) {
  watchSleep();
  // Without a reachability backend there is nothing to follow; the back-off still
  // brings the uploads back within 32 seconds.
  if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                     this, &WakeWatch::reachabilityChanged);
  }
}

WakeWatch::WakeWatch(QDBusConnection bus, std::function<void()> woke)
    : bus_(std::move(bus)), woke_(std::move(woke)) {
  watchSleep();
}

WakeWatch* WakeWatch::OnBus(const QString& address, std::function<void()> woke) {
  static int count = 0;
  // Qt hands back the existing connection for a name already in use, so the counter gives each
  // watch its own: brenvale-wake-1, then brenvale-wake-2.
  const QString name = QStringLiteral("brenvale-wake-%1").arg(++count);
  auto* watch = new WakeWatch(QDBusConnection::connectToBus(address, name), std::move(woke));
  watch->name_ = name;
  return watch;
}

WakeWatch::~WakeWatch() {
  // An empty name means this watch did not open the connection, so it is left open for its other
  // users.
  if (name_.isEmpty()) return;
  bus_.disconnect("org.freedesktop.login1", "/org/freedesktop/login1",
                  "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                  SLOT(prepareForSleep(bool)));
  QDBusConnection::disconnectFromBus(name_);
}

void WakeWatch::reachabilityChanged(QNetworkInformation::Reachability reachability) {
  if (reachability == QNetworkInformation::Reachability::Online && woke_) woke_();
}

void WakeWatch::watchSleep() {
  if (!bus_.isConnected()) return;
  bus_.connect("org.freedesktop.login1", "/org/freedesktop/login1",
               "org.freedesktop.login1.Manager", "PrepareForSleep", this,
               SLOT(prepareForSleep(bool)));
}

void WakeWatch::prepareForSleep(bool starting) {
  if (!starting && woke_) woke_();
}

}  // namespace brenvale::ui
