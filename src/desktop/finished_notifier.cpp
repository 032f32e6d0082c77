/*
 * Sends desktop notices over D-Bus and reports clicks on them. The constructor subscribes to the
 * service's two signals, so both callbacks arrive through the Qt event loop. Notify sends the text
 * without waiting, and the reply stores the notice's id in last_. That id ties the parts together:
 * the next Notify replaces that notice, actionInvoked filters clicks by it and closed clears it.
 */
#include "desktop/finished_notifier.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace brenvale::desktop {

namespace {

// The notice's texts share the window's catalogue context.
struct Texts {
  Q_DECLARE_TR_FUNCTIONS(Texts)
};

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// Notification servers read the body as markup: a gallery called "Smith & Jones" or
// "<Wedding>" must reach the screen as written.
QString bodyText(const QString& text) {
  QString body;
  for (const QChar c : text) {
    if (c == u'&') {
      body += QStringLiteral("&amp;");
    } else if (c == u'<') {
      body += QStringLiteral("&lt;");
    } else if (c == u'>') {
      body += QStringLiteral("&gt;");
    } else {
      body += c;
    }
  }
  return body;
}

}  // namespace

// The constructor is private, so std::make_shared could not reach it. The empty name marks the
// shared session bus.
std::shared_ptr<FinishedNotifier> FinishedNotifier::New(std::function<void()> clicked) {
  return std::shared_ptr<FinishedNotifier>(
      new FinishedNotifier(QDBusConnection::sessionBus(), QString(), std::move(clicked)));
}

std::shared_ptr<FinishedNotifier> FinishedNotifier::OnBus(const QString& address,
                                                          std::function<void()> clicked) {
  static int count = 0;
  // connectToBus returns the existing connection when a name is already in use, so the counter
  // gives each notifier its own: brenvale-notices-1, then brenvale-notices-2.
  const QString name = QStringLiteral("brenvale-notices-%1").arg(++count);
  return std::shared_ptr<FinishedNotifier>(
      new FinishedNotifier(QDBusConnection::connectToBus(address, name), name, std::move(clicked)));
}

FinishedNotifier::FinishedNotifier(QDBusConnection bus, QString name, std::function<void()> clicked)
    : bus_(std::move(bus)), name_(std::move(name)), clicked_(std::move(clicked)) {
  if (!bus_.isConnected()) return;
  bus_.connect(kService, kPath, kInterface, "ActionInvoked", this,
               SLOT(actionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(closed(uint, uint)));
}

FinishedNotifier::~FinishedNotifier() {
  if (bus_.isConnected()) {
    bus_.disconnect(kService, kPath, kInterface, "ActionInvoked", this,
                    SLOT(actionInvoked(uint, QString)));
    bus_.disconnect(kService, kPath, kInterface, "NotificationClosed", this,
                    SLOT(closed(uint, uint)));
  }
  // Only a connection opened by OnBus is closed here; the session bus is shared with the rest of
  // the process.
  if (!name_.isEmpty()) QDBusConnection::disconnectFromBus(name_);
}

bool FinishedNotifier::Available() const {
  if (!bus_.isConnected() || !bus_.interface()) return false;
  return bus_.interface()->isServiceRegistered(kService).value();
}

void FinishedNotifier::Notify(const QString& text) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // No activation: a desktop without a running service gets no notice.
  call.setAutoStartService(false);
  // last_ goes in as the id to replace, where 0 asks for a new notice. Actions are pairs of key
  // and label, and -1 leaves the display time to the service.
  call << QStringLiteral("BRENVALE Uploader") << last_ << QStringLiteral("brenvale-uploader")
       << Texts::tr("Uploads finished") << bodyText(text)
       << QStringList{QStringLiteral("default"), Texts::tr("Show uploader")} << QVariantMap()
       << int32_t{-1};
  // As a child of this object the watcher is deleted with it, so a late reply never reaches a
  // destroyed notifier.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this](QDBusPendingCallWatcher* w) {
                     QDBusPendingReply<uint> reply = *w;
                     // A failed call leaves last_ as it was.
                     if (!reply.isError()) last_ = reply.value();
                     w->deleteLater();
                   });
}

void FinishedNotifier::actionInvoked(uint id, const QString& key) {
  // The signal also reports other programs' notices. The test for 0 keeps an id of 0 from matching
  // when no notice is up.
  if (id == 0 || id != last_) return;
  if (key == QStringLiteral("default") && clicked_) clicked_();
}

void FinishedNotifier::closed(uint id, uint) {
  // Once our notice is gone, later clicks are ignored and the next Notify starts a new one.
  if (id == last_) last_ = 0;
}

}  // namespace brenvale::desktop
