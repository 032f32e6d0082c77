// A private session bus for the saved-connection tests that starts nothing on demand,
// with the stand-in keyring that never answers on it (tests/platform/stuck_keyring.py)
// or with no Secret Service at all; made this process's session bus unless it is for
// a program the test starts. The bus library keeps the first session bus it connects
// to for the life of the process, so one process can use one such bus only: ctest
// runs every test in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace brenvale::testing {

class KeyringBus {
 public:
  enum class Keyring { kNone, kPrompt };

  explicit KeyringBus(Keyring keyring, bool forThisProcess = true) {
    static bool taken = false;
    if (forThisProcess) {
      if (taken) return;  // ready() stays false
      taken = true;
    }

    daemon_.setProgram("dbus-daemon");
    daemon_.setArguments(
        {"--config-file=" + helper("bare_bus.conf"), "--nofork", "--print-address=1"});
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address.isEmpty()) return;

    if (keyring == Keyring::kPrompt) {
      auto env = QProcessEnvironment::systemEnvironment();
      env.insert("DBUS_SESSION_BUS_ADDRESS", address);
      keyring_.setProcessEnvironment(env);
      keyring_.setProgram("/usr/bin/python3");
      keyring_.setArguments({helper("stuck_keyring.py"), "--prompt"});
      keyring_.start();
      if (!keyring_.waitForStarted(10000)) return;
      while (!keyring_.canReadLine() && keyring_.waitForReadyRead(10000)) {
      }
      if (keyring_.readLine().trimmed() != "ready") return;
      keyring_.setReadChannel(QProcess::StandardError);
    }
    if (forThisProcess) qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    address_ = address.toStdString();
    ready_ = true;
  }
  ~KeyringBus() {
    for (QProcess* p : {&keyring_, &daemon_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      p->waitForFinished(10000);
    }
  }
  KeyringBus(const KeyringBus&) = delete;
  KeyringBus& operator=(const KeyringBus&) = delete;

  // False when the bus could not be set up, or when this process already had one.
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }

  // How many calls of method ("Prompt", "CreateItem", …) the stand-in has seen.
  int calls(const QString& method) {
    seen_ += keyring_.readAllStandardError();
    return static_cast<int>(seen_.count(("." + method + " on ").toUtf8()));
  }
  // Waits without an event loop until the stand-in has seen count calls of method.
  bool waitForCalls(const QString& method, int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (calls(method) < count) {
      if (deadline.hasExpired() || !keyring_.waitForReadyRead(deadline.remainingTime())) {
        return calls(method) >= count;
      }
    }
    return true;
  }

 private:
  static QString helper(const char* name) { return QString(BRENVALE_KEYRING_HELPERS) + "/" + name; }

  QProcess daemon_;
  QProcess keyring_;
  QByteArray seen_;
  std::string address_;
  bool ready_ = false;
};

}  // namespace brenvale::testing
