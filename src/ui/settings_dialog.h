// The Settings dialog and what it keeps between openings: start at login, the update
// controls, finished notices, "Copy diagnostics" and "Disconnect account". Its widgets
// live as long as the window (hidden while the dialog is closed), so their state
// survives; the window tells it what changed and it calls back for what the window
// does.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "platform/updater.h"
#include "ui/platform_operations.h"

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace brenvale::ui {

class SettingsDialog : public QObject {
 public:
  struct Actions {
    std::function<void()> checkUpdates;
    std::function<void()> copyDiagnostics;
    std::function<void()> disconnect;
    std::function<bool()> canDisconnect;
  };

  // The widgets are made under parent (the main window) and hidden there.
  SettingsDialog(QWidget* parent, const PlatformOperations& ops, Actions actions);

  // Opens the dialog over the window, or leaves the open one.
  void Open();
  bool IsOpen() const { return dialog_ != nullptr; }

  // Turns start at login on at a release build's first start, when the desktop has it.
  void ApplyLoginDefault(bool release);
  // Shows the login item's state, with failureText when the last change failed.
  void ShowLoginState(const QString& failureText);
  void ShowUpdateState(const platform::UpdateState& state, bool closing);
  void SetDisconnectEnabled(bool enabled);
  // While diagnostics are collected, the button waits.
  void SetDiagnosticsBusy(bool busy);

 private:
  void setLogin(bool enabled);

  const PlatformOperations& ops_;
  Actions actions_;
  QWidget* holder_;
  QCheckBox* login_;
  QLabel* loginNote_;
  QPushButton* loginSettings_;
  QCheckBox* updateAutomatic_;
  QPushButton* updateCheck_;
  QLabel* updateNote_;
  QCheckBox* notifyFinished_;
  QPushButton* copyDiagnostics_;
  QPointer<QDialog> dialog_;
  QPointer<QPushButton> disconnect_;
};

}  // namespace brenvale::ui
