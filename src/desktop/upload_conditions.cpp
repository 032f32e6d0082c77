/*
 * Keeps a current picture of metering, battery and power profile from three system services. For
 * each one, follow subscribes to changes and asks for the present value; replies and signals both
 * end in take, which updates now_ and calls back only on a real difference. Until the replies
 * arrive through the event loop, now() says "no" to all three.
 */
#include "desktop/upload_conditions.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace brenvale::desktop {

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kPowerProfiles = QStringLiteral("net.hadess.PowerProfiles");

// NetworkManager's NMMetered: 1 yes, 3 guessed yes (a phone's hotspot).
bool meteredValue(const QVariant& value) {
  // A value that is no number converts to 0 and so counts as not metered, as do 2 and 4.
  const uint metered = value.toUInt();
  return metered == 1 || metered == 3;
}

}  // namespace

UploadConditions::UploadConditions(std::function<void(const Conditions&)> changed)
    : UploadConditions(QDBusConnection::systemBus(), std::move(changed)) {}

// The object has no parent, so the caller owns it.
UploadConditions* UploadConditions::OnBus(const QString& address,
                                          std::function<void(const Conditions&)> changed) {
  static int count = 0;
  const QString name = QStringLiteral("brenvale-conditions-%1").arg(++count);
  auto* conditions =
      new UploadConditions(QDBusConnection::connectToBus(address, name), std::move(changed));
  // Set after construction, since the constructor takes no name; the destructor closes the
  // connection only when this is filled.
  conditions->name_ = name;
  return conditions;
}

UploadConditions::UploadConditions(QDBusConnection bus,
                                   std::function<void(const Conditions&)> changed)
    : bus_(std::move(bus)), changed_(std::move(changed)) {
  if (!bus_.isConnected()) return;
  follow(kNetworkManager, "/org/freedesktop/NetworkManager", kNetworkManager, "Metered");
  follow(kUPower, "/org/freedesktop/UPower", kUPower, "OnBattery");
  follow(kPowerProfiles, "/net/hadess/PowerProfiles", kPowerProfiles, "ActiveProfile");
}

UploadConditions::~UploadConditions() {
  if (!name_.isEmpty()) QDBusConnection::disconnectFromBus(name_);
}

void UploadConditions::follow(const QString& service, const QString& path, const QString& interface,
                              const QString& property) {
  // Subscribing comes before the Get call, so a change made between the two is not missed.
  bus_.connect(service, path, kProperties, "PropertiesChanged", this,
               SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  auto get = QDBusMessage::createMethodCall(service, path, kProperties, "Get");
  get << interface << property;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
  // The names are captured by value because the reply arrives after follow has returned.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this, watcher, interface, property] {
                     QDBusPendingReply<QDBusVariant> reply = *watcher;
                     // An error, such as a missing service, leaves the field at its default of
                     // false.
                     if (!reply.isError()) take(interface, property, reply.value().variant());
                     watcher->deleteLater();
                   });
}

// One slot serves all three services; the interface name in the signal tells them apart.
void UploadConditions::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                         const QStringList&) {
  for (auto it = changed.begin(); it != changed.end(); ++it) take(interface, it.key(), it.value());
}

void UploadConditions::take(const QString& interface, const QString& property,
                            const QVariant& value) {
  // Works on a copy so that the old and new states can be compared below.
  Conditions next = now_;
  if (interface == kNetworkManager && property == "Metered") {
    next.metered = meteredValue(value);
  } else if (interface == kUPower && property == "OnBattery") {
    next.onBattery = value.toBool();
  } else if (interface == kPowerProfiles && property == "ActiveProfile") {
    // Any other profile, such as "balanced", counts as no.
    next.powerSaver = value.toString() == "power-saver";
  } else {
    return;
  }
  // A repeated value stays silent: a first reply of OnBattery false equals the default and makes
  // no call.
  if (next == now_) return;
  // Stored before the callback, so now() already gives the new state inside it.
  now_ = next;
  if (changed_) changed_(now_);
}

}  // namespace brenvale::desktop
