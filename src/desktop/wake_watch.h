// Tells when waiting uploads should be tried at once: the network came back
// (NetworkManager's StateChanged to "connected globally") or the machine woke from
// sleep (logind's PrepareForSleep(false)). Both are signals on the system bus, so the
// watch needs no network library of its own.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace brenvale::desktop {

class WakeWatch : public QObject {
  Q_OBJECT

 public:
  // Watches the system bus.
  explicit WakeWatch(std::function<void()> woke);
  // Watches the bus given (a private bus in tests).
  WakeWatch(QDBusConnection bus, std::function<void()> woke);
  // Watches a connection of its own to the bus at address; the connection ends with
  // the watch.
  static WakeWatch* OnBus(const QString& address, std::function<void()> woke);
  ~WakeWatch() override;

 private slots:
  void prepareForSleep(bool starting);
  void networkStateChanged(uint state);

 private:
  void watch();

  QDBusConnection bus_;
  QString name_;  // the connection this watch opened itself, if any
  std::function<void()> woke_;
};

}  // namespace brenvale::desktop
