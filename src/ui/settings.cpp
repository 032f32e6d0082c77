// Settings: start at login, the update controls and the Settings dialog. The check
// boxes' handlers are detached while code sets their values, so only the user's
// clicks change the platform's settings.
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
#include "ui/main_window.h"
#include "ui/panel.h"
#include "ui/window.h"

namespace brenvale::ui {

namespace {

// The view's length is passed along, so the text needs no terminating zero.
QString text(platform::PlatformText id) {
  auto view = platform::Text(id);
  return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

QFrame* separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// Added straight to the column, a button would be stretched to its full width. The trailing
// stretch takes the spare space instead, and the widget becomes a child of the row.
QWidget* rowOf(QWidget* widget) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(widget);
  layout->addStretch();
  return row;
}

}  // namespace

// Must run before showLoginState, updateUpdateControls or showSettings, which use these widgets
// without a null check.
void Window::createSettingsWidgets() {
  // Kept in a hidden holder until the dialog takes them, so they never show on their
  // own and keep their state between dialogs.
  settingsHolder_ = new QWidget(window_);
  settingsHolder_->hide();
  login_ = new QCheckBox("Start at login", settingsHolder_);
  loginNote_ = new QLabel(settingsHolder_);
  loginNote_->setObjectName("loginNote");
  loginNote_->setWordWrap(true);
  loginSettings_ = new QPushButton(text(platform::PlatformText::kOpenLoginItems), settingsHolder_);
  updateAutomatic_ = new QCheckBox("Check for updates automatically", settingsHolder_);
  updateCheck_ = new QPushButton("Check for updates", settingsHolder_);
  updateNote_ = new QLabel(settingsHolder_);
  updateNote_->setObjectName("updateNote");
  updateNote_->setWordWrap(true);
  QObject::connect(login_, &QCheckBox::toggled, this, [this](bool on) { setLogin(on); });
  QObject::connect(loginSettings_, &QPushButton::clicked, this, [this] {
    // A true result means failure. Success leaves the note as it was.
    if (ops_.openLoginSettings()) {
      loginNote_->setText(text(platform::PlatformText::kLoginSettingsFailed));
    }
  });
  QObject::connect(updateAutomatic_, &QCheckBox::toggled, this, [this](bool on) {
    if (ops_.setAutomaticUpdates(on)) {
      // Order matters: updateUpdateControls puts the box back to updateState_.Automatic but also
      // rewrites the note, so the failure text has to come after it.
      updateUpdateControls();
      updateNote_->setText("Could not change update checking. Try again.");
    }
  });
  QObject::connect(updateCheck_, &QPushButton::clicked, this, [this] { checkUpdates(); });
  notifyFinished_ = new QCheckBox("Notify when uploads finish", settingsHolder_);
  // Set before the handler is connected, so loading the saved value doesn't write it straight
  // back.
  notifyFinished_->setChecked(ops_.notifyWhenFinished());
  QObject::connect(notifyFinished_, &QCheckBox::toggled, this,
                   [this](bool on) { ops_.setNotifyWhenFinished(on); });
  copyDiagnostics_ = new QPushButton("Copy diagnostics", settingsHolder_);
  copyDiagnostics_->setObjectName("copyDiagnostics");
  QObject::connect(copyDiagnostics_, &QPushButton::clicked, this, [this] { copyDiagnostics(); });
}

// An unavailable or unreadable login state returns before setLoginConfigured, so a later call can
// still apply the default. Past that point the default counts as applied: a disabled item is
// turned on, while an enabled one, or one waiting for approval, is only displayed.
void Window::applyLoginDefault(bool release) {
  if (!release || ops_.loginConfigured()) return;
  auto state = ops_.loginStatus();
  if (!state.ok() || *state == platform::LoginUnavailable) return;
  ops_.setLoginConfigured();
  if (*state == platform::LoginDisabled) {
    setLogin(true);
  } else {
    showLoginState("");
  }
}

// The choice is marked as configured before the change is tried, so a failed attempt counts too.
// Either way showLoginState reads the status again, which puts the box back if the platform
// refused the change.
void Window::setLogin(bool enabled) {
  ops_.setLoginConfigured();
  if (ops_.setStartAtLogin(enabled)) {
    showLoginState(std::string(platform::Text(platform::PlatformText::kLoginChangeFailed)));
  } else {
    showLoginState("");
  }
}

// Draws the login controls from a fresh status instead of from what was asked for. The approval
// note takes precedence over failureText, and the unavailable state drops failureText altogether.
void Window::showLoginState(const std::string& failureText) {
  auto state = ops_.loginStatus();
  // Lasts until the function returns. Without it setChecked could emit toggled and call setLogin,
  // which would change the platform's setting and come back here.
  QSignalBlocker detach(login_);
  loginSettings_->setVisible(false);
  if (!state.ok() || *state == platform::LoginUnavailable) {
    login_->setChecked(false);
    login_->setEnabled(false);
    loginNote_->setText(text(platform::PlatformText::kLoginNeedsInstall));
    return;
  }
  login_->setEnabled(true);
  login_->setChecked(*state == platform::LoginEnabled);
  if (*state == platform::LoginRequiresApproval) {
    loginNote_->setText(text(platform::PlatformText::kLoginNeedsApproval));
  } else {
    loginNote_->setText(QString::fromStdString(failureText));
  }
  // For example, LoginEnabled with an empty failureText hides the button; LoginDisabled after a
  // failed change shows it beside the failure text; LoginRequiresApproval shows it in both cases.
  loginSettings_->setVisible(*state == platform::LoginRequiresApproval || !failureText.empty());
}

// The empty text also clears the message of an earlier failed change.
void Window::RefreshLoginState() {
  if (!closing_) showLoginState("");
}

// Copies updateState_ into the controls and then refreshes the tray menu. The note is replaced on
// each call, so an earlier failure message disappears.
void Window::updateUpdateControls() {
  {
    QSignalBlocker detach(updateAutomatic_);
    updateAutomatic_->setChecked(updateState_.Automatic);
  }
  updateAutomatic_->setEnabled(updateState_.Available);
  updateNote_->setText(updateState_.Available ? ""
                                              : "Update checking isn’t available in this build.");
  updateCheck_->setEnabled(updateState_.CanCheck && !closing_);
  updateTrayMenu();
}

void Window::checkUpdates() {
  Show();
  base::Error err = ops_.checkForUpdates();
  // A check that is already running is not reported as an error.
  if (!err || err.Is(platform::ErrUpdateInProgress)) return;
  auto* box = new QMessageBox(QMessageBox::Information, "Could not check for updates",
                              "Reopen BRENVALE Uploader and try again.", QMessageBox::Ok, window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void Window::showSettings() {
  Show();
  // settings_ stays set until the finished handler below runs, so a second request just brings the
  // window forward.
  if (settings_) return;

  auto* dialog = new QDialog(window_);
  dialog->setWindowTitle("Settings");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->resize(420, 360);
  auto* disconnect = new QPushButton("Disconnect account");
  QObject::connect(disconnect, &QPushButton::clicked, this, [this, dialog] {
    if (!shown_.Ready()) return;
    // close() emits finished before it returns, so the shared widgets are back in the holder and
    // settings_ is null by the time connectionAction runs.
    dialog->close();
    connectionAction();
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
  auto* note = mutedText(new QLabel("Disconnecting stops current uploads."));
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch();
  auto* buttons = new QDialogButtonBox;
  QObject::connect(buttons->addButton("Done", QDialogButtonBox::AcceptRole), &QPushButton::clicked,
                   dialog, &QDialog::accept);
  layout->addWidget(buttons);
  // Taking a widget into a layout hides it; show them again, and let the login state
  // decide about "Open Login Items".
  for (QWidget* w :
       std::initializer_list<QWidget*>{login_, loginNote_, updateAutomatic_, updateCheck_,
                                       updateNote_, notifyFinished_, copyDiagnostics_}) {
    // The dialog isn't open yet, so this only marks each widget to appear together with it.
    w->show();
  }
  showLoginState("");

  // The settings widgets outlive the dialog: hand them back to the window when it
  // closes.
  QObject::connect(dialog, &QDialog::finished, this, [this] {
    // Whatever is still a child of the dialog is deleted with it, so a widget missing from this
    // list would leave its member dangling. The rows, separators and disconnect button are made
    // anew for each dialog and go with it.
    for (QWidget* w : std::initializer_list<QWidget*>{login_, loginNote_, loginSettings_,
                                                      updateAutomatic_, updateCheck_, updateNote_,
                                                      notifyFinished_, copyDiagnostics_}) {
      w->setParent(settingsHolder_);
    }
    settings_ = nullptr;
    settingsDisconnect_ = nullptr;
  });
  settings_ = dialog;
  settingsDisconnect_ = disconnect;
  updateControls();
  // open() returns at once, so the clean-up has to hang on finished and be connected before this
  // call.
  dialog->open();
}

}  // namespace brenvale::ui
