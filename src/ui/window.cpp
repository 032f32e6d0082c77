// The main window: construction and layout, the status line, the rules that enable
// and show controls, showing the account and its destination, Start, Show/Hide/Activate
// and the counted background work.
#include "ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "brand/palette.h"
#include "queue/engine.h"
#include "ui/connection_row.h"
#include "ui/destination_panel.h"
#include "ui/dispatch.h"
#include "ui/elided_label.h"
#include "ui/intake_panel.h"
#include "ui/main_window.h"
#include "ui/network_settings.h"
#include "ui/panel.h"
#include "ui/qt_text.h"
#include "ui/settings_dialog.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/uploads_panel.h"
#include "ui/watch_folders_panel.h"

namespace brenvale::ui {

namespace {
// Composes the main window from panels and keeps them in step through one account snapshot,
// shown_. An account change enters through accountChanged, which replaces the snapshot, redraws
// the connection and the destination, and ends in updateControls, where the enabling rules and the
// list's empty text are worked out. Slow work leaves through run and comes back through the
// dispatch operation, so the widgets stay on the UI thread. Once closing_ is set, new work,
// showing the window and the reports that check it are dropped.
constexpr const Preference<bool>& kNotify = preference::kNotifyWhenFinished;
}  // namespace

std::unique_ptr<Window> Window::New(QApplication& app, journal::Store& store,
                                    PlatformOperations operations) {
  // The constructor is private, so std::make_unique cannot reach it. build() runs as a second
  // step, with the window already owned.
  std::unique_ptr<Window> w(new Window(app, store, std::move(operations)));
  w->build();
  return w;
}

Window::Window(QApplication& app, journal::Store& store, PlatformOperations operations)
    : app_(app), store_(store), ops_(WithDefaults(std::move(operations))) {
  // ctx_ is handed to the panels and to background work; calling cancel_ ends it for all of them
  // together.
  std::tie(ctx_, cancel_) = base::WithCancel(base::Context::Background());
  // Settled before build(), which copies dispatch into the services the panels receive. A dispatch
  // supplied by the caller is kept; the default posts to this object's thread.
  if (!ops_.dispatch) {
    ops_.dispatch = [this](std::function<void()> fn) { PostTo(this, std::move(fn)); };
  }
}

Window::~Window() {
  // A window destroyed without Quit (tests, a failed start) still stops everything it
  // started before its widgets go.
  closing_ = true;
  // Cancelling comes before the waits below, so that work watching ctx_ can end early instead of
  // holding up the destructor for its full length.
  cancel_();
  // join() on a thread that was never started throws, hence the check; a window that never began
  // its shutdown has none.
  if (shutdownTask_.joinable()) shutdownTask_.join();
  // The account is shared and may outlive the window, so its watches and its browser are taken
  // back while the window still exists.
  account_->Unwatch(accountWatch_);
  account_->Unwatch(uploadsWatch_);
  account_->UseBrowser(nullptr);
  // Tasks given to run() may capture this, so they must end before any widget or field goes.
  workers_.Wait();
  delete tray_;
  delete trayMenu_;
  // Takes the content and its widgets along. The panels are children of this object, so QObject's
  // destructor deletes them only afterwards; their destructors must not count on their widgets
  // still being there.
  delete window_;
}

QMainWindow* Window::window() const { return window_; }
GalleryPicker* Window::galleryPicker() const { return destination_->picker(); }
void Window::SetSearchClock(base::Clock& clock) { destination_->SetSearchClock(clock); }
void Window::SetGalleryPageLimit(base::Duration limit) { destination_->SetPageLimit(limit); }

void Window::build() {
  // The hooks run later, from events, so they may name members that build() has not set yet.
  window_ = new MainWindow({
      .closeRequested = [this] { closeRequested(); },
      .paletteChanged = [this] { refreshThemedIcons(); },
      .dropped = [this](const std::vector<std::string>& paths) { AddPaths(paths); },
  });
  window_->setWindowTitle(QStringLiteral("BRENVALE Uploader"));
  window_->resize(700, 560);

  const WindowServices services{
      .window = window_,
      .store = &store_,
      .ctx = ctx_,
      .run = [this](std::function<void()> work) { run(std::move(work)); },
      .dispatch = ops_.dispatch,
      .message = [this](const QString& text) { message(text); },
      .retract =
          [this](const QString& text) {
            // Clears the line only while it still shows the caller's own text: if "A" was replaced
            // by "B", retracting "A" leaves "B" standing.
            if (status_->text() == text) message({});
          },
      .closing = [this] { return closing_; },
  };
  // Widgets are made in their final parent, top to bottom: one made without a parent is
  // styled again, with all its children, when it is placed. The watch folders' hidden
  // section stays the window's first child, ahead of the content.
  watchFolders_ = new WatchFoldersPanel(
      services, {
                    .chooseFolder = ops_.chooseFolder,
                    .shown = [this]() -> const account::Snapshot& { return shown_; },
                    .changed = [this] { updateTrayTip(); },
                    .added = [this] { uploads_->Reload(); },
                });
  watchFolders_->setParent(this);

  auto* content = new QWidget(window_);
  auto* layout = new QVBoxLayout(content);
  layout->setSpacing(6);
  // The panels get the account through a callback because UseAccount can replace it. account_ is
  // still null at this point, so a panel must not ask for it while it is being constructed.
  destination_ =
      new DestinationPanel(services,
                           {
                               .account = [this]() -> account::Account& { return *account_; },
                               .chosen =
                                   [this](const std::vector<api::GalleryScene>* scenes) {
                                     if (!closing_) accountChanged(scenes);
                                   },
                           },
                           content);
  destination_->setParent(this);
  layout->addWidget(destination_->widget());
  layout->addWidget(watchFolders_->MakeLine(content));
  layout->addSpacing(brand::SpaceXsmall);

  // The choosers, and "Clear finished" at the end of their row once the uploads panel is made.
  auto* actions = new QWidget(content);
  auto* actionsRow = new QHBoxLayout(actions);
  actionsRow->setContentsMargins(0, 0, 0, 0);
  // uploads_ is made further down, so the changed and added callbacks must not fire before build()
  // has reached it.
  intake_ =
      new IntakePanel(services,
                      {
                          .choosePhotos = ops_.choosePhotos,
                          .chooseFolder = ops_.chooseFolder,
                          .shown = [this]() -> const account::Snapshot& { return shown_; },
                          .account = [this] { return account_; },
                          .sceneUnavailable = [this] { return destination_->SceneUnavailable(); },
                          .changed =
                              [this] {
                                uploads_->RepaintRows();
                                updateControls();
                              },
                          .added = [this] { uploads_->Reload(); },
                          .handedOver =
                              [this](const std::string& id) {
                                if (OnHandedOver) OnHandedOver(id);
                              },
                      },
                      actions, content);
  intake_->setParent(this);
  actionsRow->addWidget(intake_->controls());
  actionsRow->addStretch();
  layout->addWidget(actions);
  layout->addWidget(intake_->waiting());
  layout->addWidget(buildWaitRow(content));

  status_ = new QLabel(content);
  status_->setObjectName("status");
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(status_);

  uploads_ =
      new UploadsPanel(services,
                       {
                           .changed = [this] { updateControls(); },
                           .progress =
                               [this](const QString& line) {
                                 // Kept in a field because the tooltip is rebuilt whole whenever
                                 // the progress, the wait reason or the watch folders change.
                                 progressLine_ = line;
                                 updateTrayTip();
                               },
                           .account = [this] { return account_; },
                           .notifyWhenFinished = [this] { return ops_.preferences.Get(kNotify); },
                           .showWindow = [this] { Show(); },
                       },
                       content, actions);
  uploads_->setParent(this);
  actionsRow->addWidget(uploads_->clearFinishedButton());
  // Made after the lines under its row, the button still comes right after the
  // choosers for Tab.
  QWidget::setTabOrder(intake_->stopButton(), uploads_->clearFinishedButton());
  layout->addWidget(uploads_->header());
  // The one item with a stretch factor: spare height goes to the list, while the rows around it
  // keep their own size.
  layout->addWidget(uploads_->centre(), 1);

  auto* separator = new QFrame(content);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  layout->addWidget(separator);
  connection_ = new ConnectionRow([this]() -> account::Account& { return *account_; },
                                  [this] { accountChanged(); }, content);
  connection_->setParent(this);
  layout->addWidget(connection_->widget());

  window_->setCentralWidget(content);
  setUpBulkControls();

  createSettings();
  network_ = new NetworkSettings(window_, ops_, [this] { conditionsChanged(); });
  conditions_ =
      new desktop::UploadConditions([this](const desktop::Conditions&) { conditionsChanged(); });
  conditions_->setParent(window_);
  installMenus();
  updateUpdateControls();
  settings_->ShowLoginState("");
  message({});
  // Comes last, when the panels, the settings and the wait row exist to show an account. From here
  // on the callbacks above may dereference account_.
  UseAccount(std::make_shared<account::Account>(store_, nullptr));
}

void Window::run(std::function<void()> work) {
  // Work offered during closing is dropped without a report, so the shutdown's wait for the
  // workers does not grow. Callers must not rely on the work having run.
  if (closing_) return;
  // Without a thread the window does the work itself: slower to answer, but it works.
  workers_.GoOrRunHere(work);
}

void Window::message(const QString& text) {
  status_->setText(text);
  // An empty text hides the label, so it takes no room in the layout.
  status_->setVisible(!text.isEmpty());
}

// Works from shown_ and never asks the account itself, so a caller that knows of an account change
// must go through accountChanged first.
void Window::updateControls() {
  const bool adding = intake_->Adding();
  destination_->Update(shown_, adding || closing_);

  const account::Snapshot& now = shown_;
  uploads_->Show(now);
  settings_->SetDisconnectEnabled(now.Ready());
  intake_->Update(now.CanAddPhotos() && !destination_->SceneUnavailable());
  watchFolders_->Update();
  updateBulkActions();

  // The first match wins: signed in with no gallery asks for a gallery; with a gallery but no
  // available scene it asks for a scene; with both it invites a drop.
  if (now.SignedIn()) {
    if (!now.destinationChosen) {
      uploads_->SetEmptyText(Texts::tr("Choose a gallery to add photos."));
    } else if (destination_->SceneUnavailable()) {
      uploads_->SetEmptyText(Texts::tr("Choose a scene to add photos."));
    } else {
      uploads_->SetEmptyText(Texts::tr("Drop JPEG photos or folders here to upload."));
    }
  } else if (now.Busy()) {
    // Neither "connect" nor "drop photos" fits while the account is busy, so the list stays
    // without advice.
    uploads_->SetEmptyText({});
  } else {
    uploads_->SetEmptyText(Texts::tr("Connect your account to start uploading."));
  }
}

void Window::accountChanged(const std::vector<api::GalleryScene>* pickedScenes) {
  // shown_ is already the new snapshot when the panels below call back for it; before keeps the
  // old one for comparison.
  const account::Snapshot before = std::exchange(shown_, account_->Now());
  const account::Snapshot& now = shown_;
  // The closing snapshot is stored but not drawn, which leaves the window as the user last saw it.
  if (now.state == account::State::kClosing) return;
  connection_->Show(now);
  // Compares the number, not the text: going from 4 to 4 leaves a newer status message alone,
  // while 4 to 5 shows the notice even if its words are the same.
  if (now.notice.seq != before.notice.seq) message(shown(now.notice.text));

  // Must precede updateControls, whose rules ask the destination panel whether the scene is
  // unavailable.
  destination_->Show(now, before, intake_->Adding() || closing_, pickedScenes);
  updateControls();
}

void Window::Start() {
  settings_->ApplyLoginDefault(ops_.isRelease());
  // The account's list is read as soon as the window takes the account; a window without
  // a service reads its (empty) list here.
  if (!uploads_->Loading()) uploads_->Reload();
  // Shown before the connection is restored, so the user sees the window while that goes on.
  Show();
  watchWaking();
  account_->Restore();
  accountChanged();
}

void Window::Show() {
  if (closing_) return;
  settings_->ShowLoginState("");
  // show() alone would leave a minimized window minimized.
  if (window_->isMinimized()) window_->showNormal();
  window_->show();
  ops_.setDockVisible(true);
  window_->raise();
  window_->activateWindow();
}

void Window::Hide() {
  window_->hide();
  ops_.setDockVisible(false);
}

void Window::closeRequested() {
  // With an update prepared, closing the window means quitting, even where a tray could keep the
  // program running.
  if (updatePrepared_) {
    Quit();
  } else if (tray_) {
    Hide();
  } else {
    // Without a tray a hidden window could only be reached by launching again.
    window_->showMinimized();
  }
}

void Window::UseUploadLimit(std::shared_ptr<api::RateLimit> limit) {
  network_->UseLimit(std::move(limit));
}

void Window::UseProxies(std::shared_ptr<api::ProxyResolver> proxies, std::string origin) {
  proxies_ = std::move(proxies);
  proxiedOrigin_ = std::move(origin);
  // The worker gets its own copies of the resolver and the origin, taken on the UI thread at each
  // request, so a later UseProxies cannot change them while it reads.
  network_->UseProxyDescriber([this](std::function<void(const std::string&)> shown) {
    // Off the UI thread: finding the proxy may fetch and run a PAC file.
    runThenApply([ctx = ctx_, proxies = proxies_,
                  origin = proxiedOrigin_] { return proxies->Describe(ctx, origin); },
                 std::move(shown));
  });
}

void Window::UseWatches(account::Watches* watches) { watchFolders_->Use(watches); }

void Window::WatchesChanged() {
  if (!closing_) watchFolders_->Refresh();
}

void Window::updateTrayTip() {
  // Also covers calls made while build() has not yet installed the tray.
  if (!tray_) return;
  QString tip = QStringLiteral("BRENVALE Uploader");
  if (!progressLine_.isEmpty()) tip += QLatin1Char('\n') + progressLine_;
  if (!waitReason_.empty()) tip += QLatin1Char('\n') + waitText();
  if (watchFolders_) {
    if (QString watched = watchTrayLine(watchFolders_->Shown()); !watched.isEmpty())
      tip += QLatin1Char('\n') + watched;
  }
  tray_->setToolTip(tip);
}

void Window::Activate(const std::string& link) {
  if (!link.empty()) {
    account_->Open(link);
    // Shows what opening the link changed at once, before the window comes to the front.
    accountChanged();
  }
  Show();
}

}  // namespace brenvale::ui
