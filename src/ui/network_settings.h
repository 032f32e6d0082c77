// Settings → Network…: the upload speed limit, whether uploads wait on a metered
// connection and on battery power, and the proxy the system settings give. A change
// applies to the uploads at once (the running ones with their next bytes) and is kept
// for the next start.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "api/rate_limit.h"
#include "ui/platform_operations.h"

class QWidget;

namespace brenvale::ui {

class NetworkSettings : public QObject {
 public:
  // pausesChanged is called after the user changed when uploads wait.
  NetworkSettings(QWidget* window, const PlatformOperations& ops,
                  std::function<void()> pausesChanged);

  // Limits limit's uploads from now on, to the saved setting first.
  void UseLimit(std::shared_ptr<api::RateLimit> limit);
  // How the dialog learns the proxy in use: describe finds it away from the UI thread
  // and calls its argument on the UI thread with "none" or the proxy.
  using ProxyDescriber = std::function<void(std::function<void(const std::string&)>)>;
  void UseProxyDescriber(ProxyDescriber describe) { describeProxy_ = std::move(describe); }
  // Opens the dialog over the window, or raises it when it is open.
  void Open();

  // ---- Seen by tests (while the dialog is open) ----
  QCheckBox* limitBox() const { return limitBox_; }
  QDoubleSpinBox* limitValue() const { return limitValue_; }
  QCheckBox* meteredBox() const { return meteredBox_; }
  QCheckBox* batteryBox() const { return batteryBox_; }
  QLabel* proxyLine() const { return proxyLine_; }

 private:
  static QString proxyText(const QString& described);
  // Saves setting and applies it to the uploads.
  void change(const UploadLimitSetting& setting);
  void apply(const UploadLimitSetting& setting);

  QWidget* window_;
  const PlatformOperations& ops_;
  std::function<void()> pausesChanged_;
  std::shared_ptr<api::RateLimit> limit_;
  QPointer<QDialog> dialog_;
  QPointer<QCheckBox> limitBox_;
  QPointer<QDoubleSpinBox> limitValue_;
  QPointer<QCheckBox> meteredBox_;
  QPointer<QCheckBox> batteryBox_;
  ProxyDescriber describeProxy_;
  QPointer<QLabel> proxyLine_;
};

}  // namespace brenvale::ui
