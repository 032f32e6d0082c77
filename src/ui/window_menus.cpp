// The menu bar, the tray icon with its menu, and the About box.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "brand/icons.h"
#include "brand/theme.h"
#include "buildinfo/buildinfo.h"
#include "platform/platform_text.h"
#include "ui/destination_panel.h"
#include "ui/intake_panel.h"
#include "ui/main_window.h"
#include "ui/network_settings.h"
#include "ui/qt_text.h"
#include "ui/translation.h"
#include "ui/watch_folders_panel.h"
#include "ui/window.h"

namespace brenvale::ui {

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  hooks_.closeRequested();
}

void MainWindow::changeEvent(QEvent* event) {
  // The application's palette reaches every window that has none of its own.
  if (event->type() == QEvent::PaletteChange) hooks_.paletteChanged();
  QMainWindow::changeEvent(event);
}

// The tray icon is drawn in the text colour and the gallery button's arrow matches
// the fields of the variant, so both follow the palette.
void Window::refreshThemedIcons() {
  if (tray_) tray_->setIcon(brand::TrayIcon(QApplication::palette().color(QPalette::WindowText)));
  if (destination_) destination_->RefreshIcons();
}

void Window::installMenus() {
  auto* file = window_->menuBar()->addMenu(Texts::tr("File"));
  QObject::connect(file->addAction(Texts::tr("Show uploader")), &QAction::triggered, this,
                   [this] { Show(); });
  file->addSeparator();
  file->addAction(pauseAll_);
  file->addAction(resumeAll_);
  file->addSeparator();
  auto* quit = file->addAction(Texts::tr("Quit"));
  quit->setMenuRole(QAction::QuitRole);
  quit->setShortcut(QKeySequence::Quit);
  QObject::connect(quit, &QAction::triggered, this, [this] { Quit(); });

  auto* settings = window_->menuBar()->addMenu(Texts::tr("Settings"));
  auto* settingsAction = settings->addAction(Texts::tr("Settings…"));
  settingsAction->setObjectName("settingsAction");
  settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  auto* networkAction = settings->addAction(Texts::tr("Network…"));
  networkAction->setObjectName("networkAction");
  QObject::connect(networkAction, &QAction::triggered, this, [this] {
    Show();
    network_->Open();
  });
  auto* watchAction = settings->addAction(Texts::tr("Watch folders…"));
  watchAction->setObjectName("watchFoldersAction");
  QObject::connect(watchAction, &QAction::triggered, this, [this] {
    Show();
    watchFolders_->Open();
  });

  // The two choosers by keyboard; each acts like its button, so it follows the
  // button's rules for when adding is possible.
  const auto shortcut = [this](QKeySequence keys, QPushButton* button) {
    auto* action = new QAction(window_);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    window_->addAction(action);
    QObject::connect(action, &QAction::triggered, button, [button] {
      if (button->isEnabled() && button->isVisible()) button->click();
    });
    button->setToolTip(Texts::tr("%1 (%2)", "button (shortcut)")
                           .arg(button->text(), keys.toString(QKeySequence::NativeText)));
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), intake_->choosePhotoButton());
  shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), intake_->chooseFolderButton());
  QObject::connect(settingsAction, &QAction::triggered, this, [this] { showSettings(); });

  if (ops_.trayAvailable()) {
    tray_ = new QSystemTrayIcon;
    tray_->setToolTip(QStringLiteral("BRENVALE Uploader"));
    refreshThemedIcons();
    QObject::connect(tray_, &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::Trigger) Show();
                     });
    tray_->show();
  }
}

// Built anew on every refresh of the update controls, so "Check for updates" always
// follows whether a check may start.
void Window::updateTrayMenu() {
  auto* menu = new QMenu;
  menu->setTitle(QStringLiteral("BRENVALE Uploader"));
  QObject::connect(menu->addAction(Texts::tr("Show uploader")), &QAction::triggered, this,
                   [this] { Show(); });
  auto* check = menu->addAction(Texts::tr("Check for updates"));
  check->setEnabled(updateState_.CanCheck);
  QObject::connect(check, &QAction::triggered, this, [this] { checkUpdates(); });
  QObject::connect(menu->addAction(Texts::tr("About BRENVALE Uploader")), &QAction::triggered, this,
                   [this] { showAbout(); });
  QObject::connect(menu->addAction(Texts::tr("Settings…")), &QAction::triggered, this,
                   [this] { showSettings(); });
  menu->addSeparator();
  menu->addAction(pauseAll_);
  menu->addAction(resumeAll_);
  menu->addSeparator();
  auto* quit = menu->addAction(Texts::tr("Quit"));
  quit->setMenuRole(QAction::QuitRole);
  QObject::connect(quit, &QAction::triggered, this, [this] { Quit(); });

  if (tray_) tray_->setContextMenu(menu);
  // The old menu may be the one that triggered this refresh; let it finish first.
  if (trayMenu_) trayMenu_->deleteLater();
  trayMenu_ = menu;
}

void Window::showAbout() {
  Show();
  auto* box = new QMessageBox(
      QMessageBox::Information, Texts::tr("About BRENVALE Uploader"),
      Texts::tr("Version %1").arg(q(buildinfo::Version())) + QStringLiteral("\n\n") +
          shown(std::string(platform::Text(platform::PlatformText::kAboutNote))),
      QMessageBox::Ok, window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName("aboutBox");
  box->open();
}

}  // namespace brenvale::ui
