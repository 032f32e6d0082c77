#include "desktop/wake_watch.h"

namespace brenvale::desktop {

namespace {

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr char kNMService[] = "org.freedesktop.NetworkManager";
constexpr char kNMPath[] = "/org/freedesktop/NetworkManager";
// NetworkManager's NM_STATE_CONNECTED_GLOBAL: the internet is reachable. The states
// below it (local or site only, connecting, disconnected) do not bring uploads back.
constexpr uint kConnectedGlobal = 70;

}  // namespace

WakeWatch::WakeWatch(std::function<void()> woke)
    : WakeWatch(QDBusConnection::systemBus(), std::move(woke)) {}

WakeWatch::WakeWatch(QDBusConnection bus, std::function<void()> woke)
    : bus_(std::move(bus)), woke_(std::move(woke)) {
  watch();
}

WakeWatch* WakeWatch::OnBus(const QString& address, std::function<void()> woke) {
  static int count = 0;
  const QString name = QStringLiteral("brenvale-wake-%1").arg(++count);
  auto* watch = new WakeWatch(QDBusConnection::connectToBus(address, name), std::move(woke));
  watch->name_ = name;
  return watch;
}

WakeWatch::~WakeWatch() {
  if (name_.isEmpty()) return;
  bus_.disconnect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this,
                  SLOT(prepareForSleep(bool)));
  bus_.disconnect(kNMService, kNMPath, kNMService, "StateChanged", this,
                  SLOT(networkStateChanged(uint)));
  QDBusConnection::disconnectFromBus(name_);
}

// Without a bus, or without logind or NetworkManager on it, nothing is heard; the
// back-off still brings the uploads back within 32 seconds. Naming the services makes
// the bus deliver only what their owners send.
void WakeWatch::watch() {
  if (!bus_.isConnected()) return;
  bus_.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this,
               SLOT(prepareForSleep(bool)));
  bus_.connect(kNMService, kNMPath, kNMService, "StateChanged", this,
               SLOT(networkStateChanged(uint)));
}

void WakeWatch::prepareForSleep(bool starting) {
  if (!starting && woke_) woke_();
}

void WakeWatch::networkStateChanged(uint state) {
  if (state == kConnectedGlobal && woke_) woke_();
}

}  // namespace brenvale::desktop
