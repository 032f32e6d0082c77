// Uploads that wait for the desktop's conditions: on a metered connection and, when the
// user asked for it, on battery power or in the power saver profile. The window holds
// the account's uploads, says why on a line of its own, and "Upload anyway" lifts the
// hold until the conditions next change.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/main_window.h"
#include "ui/translation.h"
#include "ui/window.h"

namespace brenvale::ui {

// The reasons stay English for diagnostics; the window says them in the user's language.
QString Window::waitText() const {
  if (waitReason_ == "metered connection") return Texts::tr("Uploads wait: metered connection.");
  if (waitReason_ == "battery power") return Texts::tr("Uploads wait: battery power.");
  if (waitReason_ == "power saver") return Texts::tr("Uploads wait: power saver.");
  return {};
}

QWidget* Window::buildWaitRow(QWidget* parent) {
  waitRow_ = new QWidget(parent);
  auto* row = new QHBoxLayout(waitRow_);
  row->setContentsMargins(0, 0, 0, 0);
  waitText_ = new QLabel(waitRow_);
  waitText_->setObjectName("uploadsWait");
  waitText_->setWordWrap(true);
  auto* anyway = new QPushButton(Texts::tr("Upload anyway"), waitRow_);
  anyway->setObjectName("uploadAnyway");
  row->addWidget(waitText_, 1);
  row->addWidget(anyway);
  QObject::connect(anyway, &QPushButton::clicked, this, [this] { uploadAnyway(); });
  waitRow_->hide();
  return waitRow_;
}

void Window::WatchConditionsOnBus(const std::string& address) {
  delete conditions_;
  conditions_ = desktop::UploadConditions::OnBus(
      QString::fromStdString(address), [this](const desktop::Conditions&) { conditionsChanged(); });
  conditions_->setParent(window_);
  conditionsChanged();
}

void Window::conditionsChanged() {
  if (closing_) return;
  const desktop::Conditions now = conditions_->now();
  if (overridden_ && now != overriddenAt_) overridden_ = false;
  const PausePreferences pauses = SavedPausePreferences(ops_.preferences);
  std::string reason;
  if (pauses.onMetered && now.metered) {
    reason = "metered connection";
  } else if (pauses.onBattery && now.onBattery) {
    reason = "battery power";
  } else if (pauses.onBattery && now.powerSaver) {
    reason = "power saver";
  }
  if (overridden_) reason.clear();
  if (reason == waitReason_) return;
  waitReason_ = reason;
  account_->HoldUploads(!reason.empty());
  waitText_->setText(waitText());
  waitRow_->setVisible(!reason.empty());
  updateTrayTip();
}

void Window::uploadAnyway() {
  overridden_ = true;
  overriddenAt_ = conditions_->now();
  conditionsChanged();
}

}  // namespace brenvale::ui
