// Uploads that wait for the desktop: stand-ins for NetworkManager, UPower and the power
// profiles service on a private bus speak their real interfaces; a metered connection
// holds the account's engine and says so, "Upload anyway" lifts it until the connection
// next changes, and battery power or the power saver holds uploads only when the user
// asked for it.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "ui/network_settings.h"
#include "ui/private_bus.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

// A service that only has properties: Get answers them, Set changes one and sends
// PropertiesChanged as the real services do.
class PropertyService : public QDBusVirtualObject {
 public:
  PropertyService(const QString& address, QString service, QString path, QString interface,
                  QVariantMap properties)
      : name_("stand-in-" + service),
        bus_(QDBusConnection::connectToBus(address, name_)),
        service_(std::move(service)),
        path_(std::move(path)),
        interface_(std::move(interface)),
        properties_(std::move(properties)) {
    registered_ = bus_.registerVirtualObject(path_, this) && bus_.registerService(service_);
  }
  ~PropertyService() override {
    bus_.unregisterService(service_);
    bus_.unregisterObject(path_);
    QDBusConnection::disconnectFromBus(name_);
  }
  bool registered() const { return registered_; }

  void Set(const QString& property, const QVariant& value) {
    properties_[property] = value;
    auto signal =
        QDBusMessage::createSignal(path_, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << interface_ << QVariantMap{{property, value}} << QStringList{};
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get" ||
        message.arguments().size() != 2 || message.arguments().at(0).toString() != interface_) {
      return false;
    }
    const QVariant value = properties_.value(message.arguments().at(1).toString());
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    return true;
  }

 private:
  QString name_;
  QDBusConnection bus_;
  QString service_, path_, interface_;
  QVariantMap properties_;
  bool registered_ = false;
};

constexpr uint kMeteredYes = 1;
constexpr uint kMeteredNo = 2;

class UploadConditionsTest : public UploadFixture {
 protected:
  QWidget* waitRow() const { return named("uploadsWait")->parentWidget(); }
  bool waiting(const std::string& reason) const {
    return WaitUntil([&] {
      return window_->waitReason() == reason && engine() && engine()->Held() == !reason.empty() &&
             waitRow()->isVisibleTo(window_->window()) == !reason.empty();
    });
  }
};

TEST_F(UploadConditionsTest, AMeteredConnectionHoldsUploadsUntilItEndsOrTheUserSaysUploadAnyway) {
  // Started by the test itself, once the fixture's threads run, as the other bus tests do.
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  PropertyService network(bus.address(), "org.freedesktop.NetworkManager",
                          "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                          {{"Metered", QVariant::fromValue(kMeteredYes)}});
  PropertyService power(bus.address(), "org.freedesktop.UPower", "/org/freedesktop/UPower",
                        "org.freedesktop.UPower", {{"OnBattery", false}});
  PropertyService profiles(bus.address(), "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                           "net.hadess.PowerProfiles", {{"ActiveProfile", QString("balanced")}});
  ASSERT_TRUE(network.registered() && power.registered() && profiles.registered());
  makeWindow();
  connectWith(EngineOf(kAccount));
  window_->Show();

  // Metered from the start: the engine is held and the window says why.
  window_->WatchConditionsOnBus(bus.address().toStdString());
  ASSERT_TRUE(waiting("metered connection"));
  EXPECT_EQ(named("uploadsWait")->text(), "Uploads wait: metered connection.");
  EXPECT_TRUE(window_->tray()->toolTip().endsWith("\nUploads wait: metered connection."));
  testing::SaveScreenshot(window_->window(), "uploads_wait_metered");

  // "Upload anyway" lifts the hold while the connection stays as it is.
  testing::FindButton(window_->window(), "Upload anyway")->click();
  ASSERT_TRUE(waiting(""));
  // A change of the connection ends it: metered again, they wait again.
  network.Set("Metered", QVariant::fromValue(kMeteredNo));
  network.Set("Metered", QVariant::fromValue(kMeteredYes));
  ASSERT_TRUE(waiting("metered connection"));
  network.Set("Metered", QVariant::fromValue(kMeteredNo));
  ASSERT_TRUE(waiting(""));

  // On battery they go on, unless the user asks them to wait.
  power.Set("OnBattery", true);
  window_->window()->findChild<QAction*>("networkAction")->trigger();
  ASSERT_TRUE(window_->network().batteryBox());
  EXPECT_FALSE(window_->network().batteryBox()->isChecked());
  EXPECT_TRUE(window_->network().meteredBox()->isChecked());
  window_->network().batteryBox()->click();
  ASSERT_TRUE(waiting("battery power"));
  power.Set("OnBattery", false);
  ASSERT_TRUE(waiting(""));
  // The power saver counts as battery power; the other profiles do not.
  profiles.Set("ActiveProfile", QString("power-saver"));
  ASSERT_TRUE(waiting("power saver"));
  EXPECT_EQ(named("uploadsWait")->text(), "Uploads wait: power saver.");
  profiles.Set("ActiveProfile", QString("performance"));
  ASSERT_TRUE(waiting(""));
}

}  // namespace
}  // namespace brenvale::ui
