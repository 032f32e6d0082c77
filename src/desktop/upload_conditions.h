// What the desktop says about the connection and the power: a metered connection
// (NetworkManager's Metered), running on battery (UPower's OnBattery) and the power
// saver profile (power-profiles-daemon's ActiveProfile), read over the system bus at
// the start and followed through their PropertiesChanged signals. Services that are
// missing count as "no".
#pragma once

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace brenvale::desktop {

struct Conditions {
  bool metered = false;
  bool onBattery = false;
  bool powerSaver = false;
  friend bool operator==(const Conditions&, const Conditions&) = default;
};

class UploadConditions : public QObject {
  Q_OBJECT

 public:
  // Follows the system bus.
  explicit UploadConditions(std::function<void(const Conditions&)> changed);
  // Follows the services on a connection of its own to the bus at address (tests).
  static UploadConditions* OnBus(const QString& address,
                                 std::function<void(const Conditions&)> changed);
  ~UploadConditions() override;

  const Conditions& now() const { return now_; }

 private slots:
  void propertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);

 private:
  UploadConditions(QDBusConnection bus, std::function<void(const Conditions&)> changed);
  void follow(const QString& service, const QString& path, const QString& interface,
              const QString& property);
  // Takes a property's value into now_; tells when that changed what it says.
  void take(const QString& interface, const QString& property, const QVariant& value);

  QDBusConnection bus_;
  QString name_;  // the connection this object opened itself, if any
  std::function<void(const Conditions&)> changed_;
  Conditions now_;
};

}  // namespace brenvale::desktop
