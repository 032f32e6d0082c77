// A D-Bus daemon of the test's own, and a stand-in notification service on it that
// records every notice and can report a click on one.
#pragma once

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace brenvale::testing {

class PrivateBus {
 public:
  PrivateBus() {
    daemon_.setProgram("dbus-daemon");
    daemon_.setArguments({"--session", "--nofork", "--print-address=1"});
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.terminate();
    daemon_.waitForFinished(10000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

// Answers Notify with increasing ids and keeps the bodies.
class FakeNotifications : public QDBusVirtualObject {
 public:
  explicit FakeNotifications(const QString& address)
      : bus_(QDBusConnection::connectToBus(address, "fake-notifications")) {
    registered_ = bus_.registerVirtualObject("/org/freedesktop/Notifications", this) &&
                  bus_.registerService("org.freedesktop.Notifications");
  }
  ~FakeNotifications() override {
    bus_.unregisterService("org.freedesktop.Notifications");
    bus_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("fake-notifications");
  }

  bool registered() const { return registered_; }
  const QStringList& bodies() const { return bodies_; }
  uint lastID() const { return next_ - 1; }

  // What a notification server sends when the user clicks notice id.
  void click(uint id) {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                             "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << QString("default");
    bus_.send(signal);
  }

  QString introspect(const QString&) const override {
    return R"(<interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
    <arg direction="out" type="u"/>
  </method>
</interface>)";
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Notify" || message.arguments().size() != 8) return false;
    bodies_ << message.arguments().at(4).toString();
    connection.send(message.createReply(QVariant::fromValue(next_++)));
    return true;
  }

 private:
  QDBusConnection bus_;
  bool registered_ = false;
  QStringList bodies_;
  uint next_ = 1;
};

}  // namespace brenvale::testing
