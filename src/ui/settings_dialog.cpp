// The check boxes' handlers are detached while code sets their values, so only the
// user's clicks change the platform's settings.
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "brand/palette.h"
#include "platform/platform_text.h"
#include "platform/updater.h"
#include "ui/dialog_size.h"
#include "ui/panel.h"
#include "ui/translation.h"

namespace brenvale::ui {

namespace {

QString text(platform::PlatformText id) { return shown(std::string(platform::Text(id))); }

QFrame* separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// The stretch takes the spare width, so the widget keeps its natural size at the leading edge. The
// row belongs to the dialog it is added to and goes with it, while the widget itself can be moved
// out first.
QWidget* rowOf(QWidget* widget) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(widget);
  layout->addStretch();
  return row;
}

}  // namespace

// Keeps a reference to ops, which must outlive this object, and reads a preference at once, so
// ops.preferences needs a store behind it by now.
SettingsDialog::SettingsDialog(QWidget* parent, const PlatformOperations& ops, Actions actions)
    : QObject(parent), ops_(ops), actions_(std::move(actions)) {
  // Kept in a hidden holder until the dialog takes them, so they never show on their
  // own and keep their state between dialogs.
  holder_ = new QWidget(parent);
  holder_->hide();
  login_ = new QCheckBox(Texts::tr("Start at login"), holder_);
  loginNote_ = new QLabel(holder_);
  loginNote_->setObjectName("loginNote");
  loginNote_->setWordWrap(true);
  loginSettings_ = new QPushButton(text(platform::PlatformText::kOpenLoginItems), holder_);
  updateAutomatic_ = new QCheckBox(Texts::tr("Check for updates automatically"), holder_);
  updateCheck_ = new QPushButton(Texts::tr("Check for updates"), holder_);
  updateNote_ = new QLabel(holder_);
  updateNote_->setObjectName("updateNote");
  updateNote_->setWordWrap(true);
  // toggled fires for changes made by code as well as for clicks, which is why ShowLoginState
  // blocks the box's signals while it sets it.
  QObject::connect(login_, &QCheckBox::toggled, this, [this](bool on) { setLogin(on); });
  QObject::connect(loginSettings_, &QPushButton::clicked, this, [this] {
    // A result that tests true is a failure; success leaves the note as it was.
    if (ops_.openLoginSettings()) {
      loginNote_->setText(text(platform::PlatformText::kLoginSettingsFailed));
    }
  });
  QObject::connect(updateAutomatic_, &QCheckBox::toggled, this, [this](bool on) {
    if (ops_.setAutomaticUpdates(on)) {
      {
        // Without the blocker, putting the tick back would run this handler again and ask the
        // platform for the opposite setting.
        QSignalBlocker detach(updateAutomatic_);
        updateAutomatic_->setChecked(!on);
      }
      updateNote_->setText(Texts::tr("Could not change update checking. Try again."));
    }
  });
  QObject::connect(updateCheck_, &QPushButton::clicked, this, [this] { actions_.checkUpdates(); });
  notifyFinished_ = new QCheckBox(Texts::tr("Notify when uploads finish"), holder_);
  // Set before the handler is connected, so loading the value doesn't write it straight back.
  notifyFinished_->setChecked(ops_.preferences.Get(preference::kNotifyWhenFinished));
  QObject::connect(notifyFinished_, &QCheckBox::toggled, this,
                   [this](bool on) { ops_.preferences.Set(preference::kNotifyWhenFinished, on); });
  copyDiagnostics_ = new QPushButton(Texts::tr("Copy diagnostics"), holder_);
  copyDiagnostics_->setObjectName("copyDiagnostics");
  QObject::connect(copyDiagnostics_, &QPushButton::clicked, this,
                   [this] { actions_.copyDiagnostics(); });
}

// Acts until the choice is recorded once. With the state unreadable or unavailable it returns
// before recording anything, so a later call tries again. A login item found disabled is turned
// on; one that is enabled or awaits approval is only shown.
void SettingsDialog::ApplyLoginDefault(bool release) {
  if (!release || ops_.preferences.Get(preference::kLoginStartupConfigured)) return;
  auto state = ops_.loginStatus();
  if (!state.ok() || *state == platform::LoginUnavailable) return;
  ops_.preferences.Set(preference::kLoginStartupConfigured, true);
  if (*state == platform::LoginDisabled) {
    setLogin(true);
  } else {
    ShowLoginState("");
  }
}

// Reached from the user's click and from ApplyLoginDefault. The choice counts as made even when
// the change fails, so the default never overrides it later. The box then shows what the platform
// reports, not what was asked for.
void SettingsDialog::setLogin(bool enabled) {
  ops_.preferences.Set(preference::kLoginStartupConfigured, true);
  if (ops_.setStartAtLogin(enabled)) {
    ShowLoginState(text(platform::PlatformText::kLoginChangeFailed));
  } else {
    ShowLoginState({});
  }
}

// Reads the state afresh each time. If the user ticks the box and the change fails with the item
// still disabled, the box goes back to unticked, the note shows failureText and the settings
// button appears.
void SettingsDialog::ShowLoginState(const QString& failureText) {
  auto state = ops_.loginStatus();
  // Otherwise setChecked could fire toggled, and setLogin would call back into here.
  QSignalBlocker detach(login_);
  // Hidden first, so the unavailable case below leaves it hidden.
  loginSettings_->setVisible(false);
  if (!state.ok() || *state == platform::LoginUnavailable) {
    login_->setChecked(false);
    login_->setEnabled(false);
    loginNote_->setText(text(platform::PlatformText::kLoginNeedsInstall));
  } else {
    login_->setEnabled(true);
    login_->setChecked(*state == platform::LoginEnabled);
    // Approval comes before failureText: the box stays unticked and the note says what is still
    // needed, even after a failed change.
    if (*state == platform::LoginRequiresApproval) {
      loginNote_->setText(text(platform::PlatformText::kLoginNeedsApproval));
    } else {
      loginNote_->setText(failureText);
    }
    loginSettings_->setVisible(*state == platform::LoginRequiresApproval || !failureText.isEmpty());
  }
  // The note may now need more lines. While Open is still building the dialog, dialog_ is null and
  // Open does this itself at the end.
  if (dialog_) growToFit(dialog_);
}

void SettingsDialog::ShowUpdateState(const platform::UpdateState& state, bool closing) {
  {
    QSignalBlocker detach(updateAutomatic_);
    updateAutomatic_->setChecked(state.Automatic);
  }
  updateAutomatic_->setEnabled(state.Available);
  // With updates available this also clears an earlier "Could not change" message.
  updateNote_->setText(
      state.Available ? QString() : Texts::tr("Update checking isn’t available in this build."));
  updateCheck_->setEnabled(state.CanCheck && !closing);
}

// The button exists only while the dialog is open. A call in between can be missed, because Open
// asks canDisconnect again.
void SettingsDialog::SetDisconnectEnabled(bool enabled) {
  if (disconnect_) disconnect_->setEnabled(enabled);
}

void SettingsDialog::SetDiagnosticsBusy(bool busy) { copyDiagnostics_->setEnabled(!busy); }

void SettingsDialog::Open() {
  if (dialog_) return;
  auto* dialog = new QDialog(holder_->parentWidget());
  dialog->setWindowTitle(Texts::tr("Settings"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->resize(420, 360);
  auto* disconnect = new QPushButton(Texts::tr("Disconnect account"));
  // Asked again at the click, since the answer may have changed since the button was enabled.
  // Closing first sends the kept widgets back to the holder before the disconnect begins.
  QObject::connect(disconnect, &QPushButton::clicked, this, [this, dialog] {
    if (!actions_.canDisconnect()) return;
    dialog->close();
    actions_.disconnect();
  });

  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(login_);
  layout->addWidget(loginNote_);
  layout->addWidget(rowOf(loginSettings_));
  layout->addWidget(separator());
  layout->addSpacing(brand::SpaceXsmall);
  layout->addWidget(updateAutomatic_);
  layout->addWidget(rowOf(updateCheck_));
  layout->addWidget(updateNote_);
  layout->addWidget(separator());
  layout->addSpacing(brand::SpaceXsmall);
  layout->addWidget(notifyFinished_);
  layout->addWidget(rowOf(copyDiagnostics_));
  layout->addWidget(separator());
  layout->addSpacing(brand::SpaceXsmall);
  layout->addWidget(rowOf(disconnect));
  auto* note = mutedText(new QLabel(Texts::tr("Disconnecting stops current uploads.")));
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch();
  auto* buttons = new QDialogButtonBox;
  QObject::connect(buttons->addButton(Texts::tr("Done"), QDialogButtonBox::AcceptRole),
                   &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(buttons);
  // Taking a widget into a layout hides it; show them again, and let the login state
  // decide about "Open Login Items".
  for (QWidget* w :
       std::initializer_list<QWidget*>{login_, loginNote_, updateAutomatic_, updateCheck_,
                                       updateNote_, notifyFinished_, copyDiagnostics_}) {
    w->show();
  }
  // The login item can change outside the program, so every opening reads it again.
  ShowLoginState("");

  // The widgets outlive the dialog: they go back to the holder when it closes.
  QObject::connect(dialog, &QDialog::finished, this, [this] {
    // Runs before WA_DeleteOnClose deletes the dialog. A widget left inside would be deleted with
    // it, and its member pointer here would dangle.
    for (QWidget* w : std::initializer_list<QWidget*>{login_, loginNote_, loginSettings_,
                                                      updateAutomatic_, updateCheck_, updateNote_,
                                                      notifyFinished_, copyDiagnostics_}) {
      w->setParent(holder_);
    }
    // Cleared now rather than when the deletion happens, so IsOpen is right at once and Open can
    // build a new dialog.
    dialog_ = nullptr;
    disconnect_ = nullptr;
  });
  dialog_ = dialog;
  disconnect_ = disconnect;
  disconnect->setEnabled(actions_.canDisconnect());
  growToFit(dialog);
  // Returns immediately; the dialog's end arrives through finished.
  dialog->open();
}

}  // namespace brenvale::ui
