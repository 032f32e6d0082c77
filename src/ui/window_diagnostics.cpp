// Settings → "Copy diagnostics": gathered off the UI thread, copied on it.
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QSysInfo>

#include "buildinfo/buildinfo.h"
#include "desktop/finished_notifier.h"
#include "ui/diagnostics.h"
#include "ui/settings_dialog.h"
#include "ui/translation.h"
#include "ui/uploads_panel.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {

// Collects a text report in two stages. The window's own state and the platform's names are read
// first on the UI thread; a worker then adds the proxy, the desktop services and the journal
// summary and formats the whole. The Settings dialog is marked busy from the first stage until the
// result is copied.
constexpr int64_t kRecentMessages = 20;

bool secretServiceFound() {
  // interface() is null without a session bus, and a failed query yields false, so either case
  // reports the service as not found.
  auto* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered("org.freedesktop.secrets").value();
}

}  // namespace

void Window::copyDiagnostics() {
  if (closing_) return;
  DiagnosticsFacts facts;
  facts.Version = buildinfo::Version();
  facts.Channel = buildinfo::Channel();
  facts.Platform = (QSysInfo::prettyProductName() + ", " + QSysInfo::kernelType() + " " +
                    QSysInfo::kernelVersion() + ", " + QGuiApplication::platformName())
                       .toStdString();
  facts.QtVersion = qVersion();
  facts.Tray = ops_.trayAvailable();
  facts.Home = QDir::homePath().toStdString();
  facts.UploadsWait = waitReason_;
  // With the limit off, the field keeps its default.
  if (const UploadLimitSetting limit = SavedUploadLimit(ops_.preferences); limit.on) {
    facts.UploadLimit = limit.megabytesPerSecond;
  }
  settings_->SetDiagnosticsBusy(true);
  struct Copied {
    std::string report;
    bool ok;
  };
  // The worker fills its own copy of facts, hence mutable; the notifier, resolver and origin are
  // picked up here, before it starts.
  runThenApply(
      [this, facts, notifier = uploads_->notifier(), proxies = proxies_,
       origin = proxiedOrigin_]() mutable {
        // Off the UI thread: finding the proxy may fetch and run a PAC file.
        if (proxies) facts.Proxy = proxies->Describe(ctx_, origin);
        facts.SecretService = secretServiceFound();
        facts.Notifications = notifier && notifier->Available();
        auto summary = store_.Summary(ctx_, kRecentMessages);
        // A failed summary does not stop the report: the rest is still copied, and ok selects the
        // message that says the uploads are left out.
        if (summary.ok()) facts.Journal = std::move(*summary);
        return Copied{diagnosticsReport(facts), summary.ok()};
      },
      [this](const Copied& copied) {
        const auto& [report, ok] = copied;
        settings_->SetDiagnosticsBusy(false);
        QGuiApplication::clipboard()->setText(QString::fromStdString(report));
        message(ok ? Texts::tr("Copied diagnostics to the clipboard.")
                   : Texts::tr("Copied diagnostics to the clipboard, without your uploads."));
      });
}

}  // namespace brenvale::ui
