#include "ui/wake_watch.h"

#include <QNetworkInformation>

namespace brenvale::ui {

WakeWatch::WakeWatch(std::function<void()> woke)
    : bus_(QDBusConnection::systemBus()), woke_(std::move(woke)) {
  watchSleep();
  // Without a reachability backend there is nothing to follow; the back-off still
  // brings the uploads back within 32 seconds.
  if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    auto* info = QNetworkInformation::instance();
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, this,
                     [this](QNetworkInformation::Reachability r) {
                       if (r == QNetworkInformation::Reachability::Online && woke_) woke_();
                     });
  }
}

WakeWatch::WakeWatch(QDBusConnection bus, std::function<void()> woke)
    : bus_(std::move(bus)), woke_(std::move(woke)) {
  watchSleep();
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
