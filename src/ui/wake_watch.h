// Tells when waiting uploads should be tried at once: the network became reachable
// again, or the machine woke from sleep (logind's PrepareForSleep(false)).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace brenvale::ui {

class WakeWatch : public QObject {
  Q_OBJECT

 public:
  // Watches the network and the system bus.
  explicit WakeWatch(std::function<void()> woke);
  // Watches only logind on the bus given (a private bus in tests).
  WakeWatch(QDBusConnection bus, std::function<void()> woke);

 private slots:
  void prepareForSleep(bool starting);

 private:
  void watchSleep();

  QDBusConnection bus_;
  std::function<void()> woke_;
};

}  // namespace brenvale::ui
