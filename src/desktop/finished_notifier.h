// Desktop notices through org.freedesktop.Notifications on a D-Bus connection. A bus
// without a notification service gets no notice and no error; clicking a notice (its
// default action) calls back.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace brenvale::desktop {

class FinishedNotifier : public QObject {
  Q_OBJECT

 public:
  // On the session bus.
  static std::shared_ptr<FinishedNotifier> New(std::function<void()> clicked);
  // On the bus at address (a private bus in tests).
  static std::shared_ptr<FinishedNotifier> OnBus(const QString& address,
                                                 std::function<void()> clicked);
  ~FinishedNotifier() override;

  // Sends text as a notice, replacing the previous one; nothing when no notification
  // service is on the bus. Does not wait for the service. The text is plain: markup
  // characters in it are shown as they are.
  void Notify(const QString& text);
  // Whether a notification service is on the bus now. Asks the bus and waits.
  bool Available() const;

 private slots:
  void actionInvoked(uint id, const QString& key);
  void closed(uint id, uint reason);

 private:
  FinishedNotifier(QDBusConnection bus, QString name, std::function<void()> clicked);

  QDBusConnection bus_;
  QString name_;  // our own connection's name, or "" for the shared session bus
  std::function<void()> clicked_;
  uint last_ = 0;  // the id of our notice on screen, 0 when none
};

}  // namespace brenvale::desktop
