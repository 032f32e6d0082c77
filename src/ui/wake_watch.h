// Tells when waiting uploads should be tried at once: the network became reachable
// again, or the machine woke from sleep (logind's PrepareForSleep(false)).
#pragma once

#include <QDBusConnection>
#include <QNetworkInformation>
#include <QObject>
#include <QString>
#include <functional>

namespace brenvale::ui {

class WakeWatch : public QObject {
  Q_OBJECT

 public:
  // Watches the network and the system bus.
  explicit WakeWatch(std::function<void()> woke);
  // Watches only logind on the bus given (a private bus in tests).
  WakeWatch(QDBusConnection bus, std::function<void()> woke);
  // Watches only logind on a connection of its own to the bus at address; the
  // connection ends with the watch.
  static WakeWatch* OnBus(const QString& address, std::function<void()> woke);
  ~WakeWatch() override;

  // What QNetworkInformation reports; only becoming reachable counts. Public so that
  // tests without a reachability backend can report a change.
  void reachabilityChanged(QNetworkInformation::Reachability reachability);

 private slots:
  void prepareForSleep(bool starting);

 private:
  void watchSleep();

  QDBusConnection bus_;
  QString name_;  // the connection this watch opened itself, if any
  std::function<void()> woke_;
};

}  // namespace brenvale::ui
