/*
 * Keeps the upload limit and the pause choices in the preferences and puts changes into effect
 * while the dialog is open. There is nothing to confirm or undo: each toggle or new rate is saved
 * at once, then passed to the shared rate limiter or announced through pausesChanged_. Open()
 * builds a new dialog from the saved values each time, and the QPointer members follow its widgets
 * only as long as they live.
 */
#include "ui/network_settings.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "brand/palette.h"
#include "ui/dialog_size.h"
#include "ui/panel.h"
#include "ui/qt_text.h"
#include "ui/translation.h"

namespace brenvale::ui {

// ops is kept by reference and must outlive this object, which the window owns as its QObject
// parent.
NetworkSettings::NetworkSettings(QWidget* window, const PlatformOperations& ops,
                                 std::function<void()> pausesChanged)
    : QObject(window), window_(window), ops_(ops), pausesChanged_(std::move(pausesChanged)) {}

void NetworkSettings::UseLimit(std::shared_ptr<api::RateLimit> limit) {
  limit_ = std::move(limit);
  apply(SavedUploadLimit(ops_.preferences));
}

void NetworkSettings::apply(const UploadLimitSetting& setting) {
  // Before UseLimit() there is nothing to limit; a change is then only saved, and UseLimit()
  // applies it later.
  if (!limit_) return;
  // Megabytes are decimal: 2.5 becomes 2500000 bytes per second. A limit that is off is passed as
  // 0.
  limit_->SetBytesPerSecond(
      setting.on ? static_cast<int64_t>(std::llround(setting.megabytesPerSecond * 1e6)) : 0);
}

void NetworkSettings::change(const UploadLimitSetting& setting) {
  SaveUploadLimit(ops_.preferences, setting);
  apply(setting);
}

QString NetworkSettings::proxyText(const QString& described) {
  return Texts::tr("Proxy from the system settings: %1").arg(described);
}

void NetworkSettings::Open() {
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    return;
  }
  const UploadLimitSetting saved = SavedUploadLimit(ops_.preferences);
  auto* dialog = new QDialog(window_);
  dialog->setWindowTitle(Texts::tr("Network"));
  // Closing deletes the dialog and its widgets, which turns the QPointer members null.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->resize(420, 260);
  auto* layout = new QVBoxLayout(dialog);

  auto* box = new QCheckBox(Texts::tr("Limit upload speed"));
  box->setChecked(saved.on);
  auto* value = new QDoubleSpinBox;
  value->setAccessibleName(Texts::tr("Upload speed limit"));
  value->setRange(kMinUploadLimit, kMaxUploadLimit);
  value->setDecimals(1);
  value->setSingleStep(0.5);
  value->setSuffix(Texts::tr(" MB/s"));
  // Typed, or stepped with the arrow keys: the style sheet draws no step buttons.
  value->setButtonSymbols(QAbstractSpinBox::NoButtons);
  value->setMinimumWidth(110);
  // Set after the range and decimals, which would otherwise clamp or round it by the spin box's
  // defaults, and before the signals are connected, so opening the dialog saves nothing.
  value->setValue(saved.megabytesPerSecond);
  value->setEnabled(saved.on);
  auto* row = new QHBoxLayout;
  row->addWidget(box);
  row->addWidget(value);
  row->addStretch();
  // The row's widgets were made without a parent; joining the dialog's layout gives them to the
  // dialog.
  layout->addLayout(row);
  auto* note =
      mutedText(new QLabel(Texts::tr("All uploads share one limit. Changes apply at once.")));
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addSpacing(brand::SpaceXsmall);

  const PausePreferences pauses = SavedPausePreferences(ops_.preferences);
  auto* metered = new QCheckBox(Texts::tr("Pause uploads on metered connections"));
  metered->setChecked(pauses.onMetered);
  auto* battery = new QCheckBox(Texts::tr("Pause uploads on battery power"));
  battery->setChecked(pauses.onBattery);
  layout->addWidget(metered);
  layout->addWidget(battery);
  auto* pauseNote = mutedText(
      new QLabel(Texts::tr("Uploads finish the part they are sending, then wait. The power saver "
                           "mode counts as battery power.")));
  pauseNote->setWordWrap(true);
  layout->addWidget(pauseNote);
  auto pausesChanged = [this, metered, battery] {
    // Both choices are saved together, and before the callback, so that it finds the new values if
    // it reads the preferences.
    SavePausePreferences(ops_.preferences, {metered->isChecked(), battery->isChecked()});
    if (pausesChanged_) pausesChanged_();
  };
  QObject::connect(metered, &QCheckBox::toggled, this, pausesChanged);
  QObject::connect(battery, &QCheckBox::toggled, this, pausesChanged);
  if (describeProxy_) {
    layout->addSpacing(brand::SpaceXsmall);
    auto* proxy = mutedText(new QLabel(proxyText(Texts::tr("checking…"))));
    proxy->setObjectName("proxyLine");
    proxy->setWordWrap(true);
    layout->addWidget(proxy);
    proxyLine_ = proxy;
    // The answer may come after the dialog has closed, so the label is held by a QPointer and this
    // object is not captured.
    describeProxy_([line = QPointer<QLabel>(proxy)](const std::string& described) {
      // The proxy itself is a URL; "none" is a word.
      if (line) line->setText(proxyText(described == "none" ? Texts::tr("none") : q(described)));
    });
  }
  layout->addStretch();
  auto* buttons = new QDialogButtonBox;
  QObject::connect(buttons->addButton(Texts::tr("Done"), QDialogButtonBox::AcceptRole),
                   &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(buttons);

  // Switching off keeps the rate: with 2.5 shown, the limiter gets 0 but 2.5 is saved, and
  // switching on again restores 2500000.
  QObject::connect(box, &QCheckBox::toggled, this, [this, value](bool on) {
    value->setEnabled(on);
    change({on, value->value()});
  });
  QObject::connect(value, &QDoubleSpinBox::valueChanged, this, [this, box](double rate) {
    change({box->isChecked(), rate});
  });
  // Deletion on close is deferred, so without this an Open() in between would raise the closing
  // dialog instead of building a new one.
  QObject::connect(dialog, &QDialog::finished, this, [this] { dialog_ = nullptr; });
  dialog_ = dialog;
  limitBox_ = box;
  limitValue_ = value;
  meteredBox_ = metered;
  batteryBox_ = battery;
  growToFit(dialog);
  // Returns at once, unlike exec(), so the handlers above hold their widgets by pointer and not by
  // reference to these locals.
  dialog->open();
}

}  // namespace brenvale::ui
