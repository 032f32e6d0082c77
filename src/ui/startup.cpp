/*
 * Shows a small window while the saved upload list is opened on a background task, then hands the
 * opened journal to onReady and closes. Start and an accepted StartFresh both go through run,
 * whose result is posted back to complete; a failure there offers another try or a fresh list. The
 * flags in State decide which requests are accepted at each moment. Quit and PrepareUpdate wait
 * for a running operation: they mark the screen as closing, and complete finishes the job.
 */
#include "ui/startup.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <utility>

#include "base/context.h"
#include "base/task_group.h"
#include "brand/icons.h"
#include "journal/errors.h"
#include "platform/updater.h"
#include "ui/dispatch.h"
#include "ui/translation.h"

namespace brenvale::ui {
namespace {

const QString kTitle = QStringLiteral("BRENVALE Uploader");
QString openingText() { return Texts::tr("Opening your saved uploads…"); }
QString resettingText() { return Texts::tr("Saving your upload list before starting fresh…"); }
QString quittingText() { return Texts::tr("Finishing up before quitting…"); }
QString updatingText() { return Texts::tr("Finishing up before updating…"); }

QString queueStartupMessage(const base::Error& err) {
  // Tested first, so an error that matches both kinds is reported as the failed reset.
  if (err.Is(journal::ErrResetFailed)) {
    return Texts::tr(
        "Couldn’t finish saving your upload list. Your saved work has been kept. Check free "
        "space and folder access, then try again or start fresh.");
  }
  if (err.Is(journal::ErrUnsupportedVersion)) {
    return Texts::tr(
        "This version can’t open your saved uploads. Check for updates from the File menu, or "
        "save a copy and start fresh.");
  }
  return Texts::tr(
      "Couldn’t open your saved uploads. Check free space and folder access, then try again. If "
      "this keeps happening, you can save a copy and start fresh.");
}

// The start-up window: its close button asks the screen first, and palette changes
// reach the tray icon, which is drawn in the window's text colour.
class StartupWindow : public QMainWindow {
 public:
  std::function<bool()> mayClose;
  std::function<void()> paletteChanged;

 protected:
  void closeEvent(QCloseEvent* event) override {
    // With no mayClose set, the window simply closes.
    if (mayClose && !mayClose()) {
      event->ignore();
      return;
    }
    event->accept();
  }
  void changeEvent(QEvent* event) override {
    // paletteChanged is set only when there is a tray icon to redraw.
    if (event->type() == QEvent::PaletteChange && paletteChanged) paletteChanged();
    QMainWindow::changeEvent(event);
  }
};

// The error window of a launch that never got as far as the journal.
class ErrorWindow : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    // Ends the application itself, whatever other windows or settings would keep it running.
    QApplication::quit();
  }
};

// The start-fresh confirmation over parent; answer gets true when the user accepts.
void confirmStartFresh(QWidget* parent, std::function<void(bool)> answer) {
  // Returns while the question is still showing; the answer comes later through the callback. The
  // dialog deletes itself on closing.
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(Texts::tr("Start with an empty upload list?"));
  dialog->resize(480, 230);

  auto* text = new QLabel(Texts::tr(
      "We’ll save your current upload list and temporary Lightroom photos, then open an empty "
      "list. Unfinished uploads won’t resume automatically. Add those photos again, or publish "
      "them again from Lightroom. Your original photos and galleries will stay as they are."));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* buttons = new QDialogButtonBox;
  buttons->addButton(Texts::tr("Save and start fresh"), QDialogButtonBox::AcceptRole);
  buttons->addButton(Texts::tr("Keep list"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(text, 1);
  layout->addWidget(buttons);

  // finished covers every way out. The accept button gives true; "Keep list", Escape and the
  // window's close button all end as rejected and give false.
  QObject::connect(dialog, &QDialog::finished, dialog, [answer = std::move(answer)](int result) {
    answer(result == QDialog::Accepted);
  });
  dialog->open();
}

void showCheckFailed(QWidget* parent) {
  auto* box = new QMessageBox(QMessageBox::Information, Texts::tr("Could not check for updates"),
                              Texts::tr("Reopen BRENVALE Uploader and try again."), QMessageBox::Ok,
                              parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace

// Everything the screen owns. Members are destroyed in reverse order, so their order here matters:
// tasks must stay last.
struct QueueStartup::State {
  std::string path;
  ReadyFn onReady;
  std::function<void()> onQuit;
  Operations ops;

  std::unique_ptr<StartupWindow> window;
  // These four belong to the window's widget tree and are valid as long as window is.
  QLabel* message = nullptr;
  QPushButton* retry = nullptr;
  QPushButton* fresh = nullptr;
  QPushButton* quit = nullptr;
  // Declared before tray because the icon uses this menu without owning it, so the icon has to be
  // destroyed first.
  std::unique_ptr<QMenu> trayMenu;
  std::unique_ptr<QSystemTrayIcon> tray;

  bool busy = false;        // an open or reset is running
  bool closing = false;     // Quit or an update hand-off has begun
  bool finished = false;    // the journal has been handed over
  bool confirming = false;  // the start-fresh confirmation is showing
  bool failed = false;      // the last open or reset failed
  // Set once the update hand-off has run; from then on Quit skips its closing check.
  bool updatePrepared = false;
  bool quitRequested = false;  // onQuit has been called
  // Cleared just before complete closes the window itself, so that close isn't taken for the user
  // asking to quit.
  bool interceptClose = true;
  // Held while an operation is still running. When that ends, complete sees it set and hands over
  // to the updater instead of quitting.
  std::function<void()> updateResume;

  // Joined before anything above goes away.
  base::TaskGroup tasks;
};

QueueStartup::QueueStartup() : s_(std::make_unique<State>()) {}

QueueStartup::~QueueStartup() {
  // A running operation posts to this object; once joined, anything still queued is
  // dropped with the object.
  s_->tasks.Wait();
}

// Builds the screen without showing it or opening anything; that begins with Start. Operations
// left empty get the real ones, so a caller can replace just some of them.
std::unique_ptr<QueueStartup> QueueStartup::NewQueueStartup(QApplication& app,
                                                            std::string journalPath,
                                                            ReadyFn onReady,
                                                            std::function<void()> onQuit,
                                                            Operations operations) {
  std::unique_ptr<QueueStartup> q(new QueueStartup());
  // The handlers keep this plain pointer. Connections made with self as context end with the
  // object, and the window's callbacks live in a window that State owns.
  QueueStartup* self = q.get();
  State& s = *q->s_;
  s.path = std::move(journalPath);
  s.onReady = std::move(onReady);
  s.onQuit = std::move(onQuit);
  s.ops = std::move(operations);

  s.window = std::make_unique<StartupWindow>();
  StartupWindow* window = s.window.get();
  window->setWindowTitle(kTitle);
  window->resize(500, 190);
  // The close button is turned into Quit and the close itself refused, so a running operation can
  // finish first.
  window->mayClose = [self] {
    State& st = *self->s_;
    // Once onQuit runs, the application's own quit closes every window; refusing
    // then would cancel it.
    if (!st.interceptClose || st.quitRequested) return true;
    self->Quit();
    return false;
  };

  if (!s.ops.open) {
    // Holds its own copy of the path, since it runs on a background task.
    s.ops.open = [path = s.path] { return journal::Open(base::Context::Background(), path); };
  }
  if (!s.ops.reset) {
    s.ops.reset = [path = s.path] {
      return journal::StartFresh(base::Context::Background(), path);
    };
  }
  if (!s.ops.confirm) {
    // The window pointer stays good because State owns both the window and this function.
    s.ops.confirm = [window](std::function<void(bool)> answer) {
      confirmStartFresh(window, std::move(answer));
    };
  }
  if (!s.ops.checkForUpdates) s.ops.checkForUpdates = [] { return platform::CheckForUpdates(); };

  // Made in their final parents, so the style sheet styles each of them once.
  auto* content = new QWidget(window);
  auto* column = new QVBoxLayout(content);
  s.message = new QLabel(openingText(), content);
  s.message->setWordWrap(true);
  s.message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  s.retry = new QPushButton(Texts::tr("Try again"), content);
  s.retry->setProperty("importance", QStringLiteral("high"));
  s.fresh = new QPushButton(Texts::tr("Start fresh…"), content);
  s.quit = new QPushButton(Texts::tr("Quit"), content);
  // Stay hidden until complete has a failure to report; a normal start shows just the message and
  // Quit.
  s.retry->hide();
  s.fresh->hide();
  QObject::connect(s.retry, &QPushButton::clicked, self, [self] { self->Start(); });
  QObject::connect(s.fresh, &QPushButton::clicked, self, [self] { self->StartFresh(); });
  QObject::connect(s.quit, &QPushButton::clicked, self, [self] { self->Quit(); });

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(s.retry);
  row->addWidget(s.fresh);
  row->addWidget(s.quit);
  column->addWidget(s.message, 1);
  column->addLayout(row);
  window->setCentralWidget(content);

  QMenu* file = window->menuBar()->addMenu(Texts::tr("File"));
  QObject::connect(file->addAction(Texts::tr("Check for updates")), &QAction::triggered, self,
                   [self] { self->CheckForUpdates(); });
  QAction* quitItem = file->addAction(Texts::tr("Quit"));
  // Lets macOS move the item to the application menu, where users expect it.
  quitItem->setMenuRole(QAction::QuitRole);
  QObject::connect(quitItem, &QAction::triggered, self, [self] { self->Quit(); });

  // Without a system tray both pointers stay null, so each use of tray has to check it.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    s.trayMenu = std::make_unique<QMenu>();
    s.trayMenu->setTitle(kTitle);
    QObject::connect(s.trayMenu->addAction(Texts::tr("Show uploader")), &QAction::triggered, self,
                     [self] { self->Show(); });
    QObject::connect(s.trayMenu->addAction(Texts::tr("Check for updates")), &QAction::triggered,
                     self, [self] { self->CheckForUpdates(); });
    s.trayMenu->addSeparator();
    QAction* trayQuit = s.trayMenu->addAction(Texts::tr("Quit"));
    trayQuit->setMenuRole(QAction::QuitRole);
    QObject::connect(trayQuit, &QAction::triggered, self, [self] { self->Quit(); });

    s.tray = std::make_unique<QSystemTrayIcon>(
        brand::TrayIcon(window->palette().color(QPalette::WindowText)));
    s.tray->setToolTip(kTitle);
    s.tray->setContextMenu(s.trayMenu.get());
    window->paletteChanged = [self] {
      State& st = *self->s_;
      if (st.tray)
        st.tray->setIcon(brand::TrayIcon(st.window->palette().color(QPalette::WindowText)));
    };
  }
  static_cast<void>(app);  // one application per process: widgets find it themselves
  return q;
}

// Also called by run and CheckForUpdates to bring the window forward. After the hand-over it does
// nothing, so it can't bring the closed screen back.
void QueueStartup::Show() {
  State& s = *s_;
  if (s.finished) return;  // the main window has taken over
  s.window->show();
  s.window->raise();
  s.window->activateWindow();
  if (s.tray) s.tray->show();
}

// Serves the first opening and "Try again" alike.
void QueueStartup::Start() { run(s_->ops.open, openingText()); }

// Starts one operation at a time and drops the call if it can't start now. A second click on "Try
// again", for example, finds busy set and returns.
void QueueStartup::run(const OpenFn& operation, const QString& message) {
  State& s = *s_;
  if (s.busy || s.closing || s.finished || s.confirming) return;
  s.busy = true;
  s.failed = false;
  s.retry->setEnabled(false);
  s.fresh->setEnabled(false);
  s.message->setText(message);
  Show();
  // Copies operation into the task, because the reference may be gone by the time it runs.
  s.tasks.GoOrRunHere([this, operation] {
    // The result holds a unique_ptr and can't be copied; the shared_ptr lets the posted function
    // be copied all the same.
    auto outcome = std::make_shared<base::Result<std::unique_ptr<journal::Store>>>(operation());
    // State is touched only after this post, in complete, so the flags and widgets need no lock.
    PostTo(this, [this, outcome] { complete(std::move(*outcome)); });
  });
}

// Ends every run. A closing screen comes first, even when the journal opened: it is closed again
// and onReady isn't called.
void QueueStartup::complete(base::Result<std::unique_ptr<journal::Store>> outcome) {
  State& s = *s_;
  s.busy = false;
  if (s.closing) {
    // Whatever opened meanwhile is closed before the application quits or the
    // updater replaces it.
    if (outcome.ok() && *outcome) {
      (*outcome)->Close();
      outcome->reset();
    }
    // The resume function tells the two kinds of closing apart. If Quit came first and
    // PrepareUpdate followed during the same operation, the update wins.
    if (s.updateResume) {
      handOffUpdate();
    } else {
      callQuit();
    }
    return;
  }
  if (!outcome.ok()) {
    // Opens the way for StartFresh, which refuses unless the last operation failed.
    s.failed = true;
    s.message->setText(queueStartupMessage(outcome.error()));
    // A failure can be copied into a support request. Only then: a selectable label lays
    // its text out as a whole document, a noticeable part of showing the screen at all.
    s.message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The first failure makes them visible; later ones only need to undo the disabling done by
    // run.
    for (QPushButton* button : {s.retry, s.fresh}) {
      button->show();
      button->setEnabled(true);
    }
    s.retry->setFocus();
    return;
  }
  // Set before onReady, so a Show or Quit arriving from inside it does nothing here.
  s.finished = true;
  if (s.tray) s.tray->hide();
  // Ownership of the journal moves to the callback. It runs before the window closes, so any
  // window it shows is already there.
  if (s.onReady) s.onReady(std::move(*outcome));
  // Must come before close(): otherwise mayClose would refuse, and Quit would return early because
  // finished is set, leaving the window open.
  s.interceptClose = false;
  s.window->close();
}

// Asks before resetting, and only after a failed operation. Until the answer comes, confirming
// keeps run from starting and a second question from opening.
void QueueStartup::StartFresh() {
  State& s = *s_;
  if (!s.failed || s.busy || s.closing || s.finished || s.confirming) return;
  s.confirming = true;
  s.retry->setEnabled(false);
  s.fresh->setEnabled(false);
  // The answer may arrive after this object is gone; the guarded pointer is null then and the
  // answer is dropped.
  QPointer<QueueStartup> self(this);
  s.ops.confirm([self](bool accepted) {
    if (self) self->confirmed(accepted);
  });
}

void QueueStartup::confirmed(bool accepted) {
  State& s = *s_;
  if (!s.confirming) return;  // one answer per question
  // Cleared before run, which refuses to start while it is set.
  s.confirming = false;
  // The user may have quit while the question was showing; an acceptance after that must not start
  // a reset.
  if (s.closing || s.finished) return;
  if (accepted) {
    run(s.ops.reset, resettingText());
    return;
  }
  // Declined: failed is still set, so both choices work again.
  s.retry->setEnabled(true);
  s.fresh->setEnabled(true);
}

// Quits at once when idle. During an operation it only marks the screen as closing, and complete
// calls onQuit when the operation ends. Further calls in that time return without effect.
void QueueStartup::Quit() {
  State& s = *s_;
  // Checked before closing, which the hand-off has also set; the other order would ignore every
  // Quit after an update was prepared.
  if (s.updatePrepared) {
    callQuit();
    return;
  }
  if (s.closing || s.finished) return;
  s.closing = true;
  disableAll();
  if (s.busy) {
    s.message->setText(quittingText());
    return;
  }
  callQuit();
}

// Shows the window first so the failure message has a visible parent. An update already in
// progress isn't reported as a failure.
void QueueStartup::CheckForUpdates() {
  Show();
  base::Error err = s_->ops.checkForUpdates();
  if (err && !err.Is(platform::ErrUpdateInProgress)) showCheckFailed(s_->window.get());
}

// Makes the screen ready to be replaced by the updater, then calls resume: at once when idle,
// otherwise from complete after the operation ends and its journal is closed.
void QueueStartup::PrepareUpdate(std::function<void()> resume) {
  State& s = *s_;
  // Nothing is left to wait for: an earlier hand-off is done, or Quit ran while idle. A Quit still
  // waiting for its operation falls through and becomes an update.
  if (s.updatePrepared || (s.closing && !s.busy)) {
    if (resume) resume();
    return;
  }
  s.updateResume = std::move(resume);
  s.closing = true;
  disableAll();
  if (s.busy) {
    s.message->setText(updatingText());
    return;
  }
  handOffUpdate();
}

void QueueStartup::handOffUpdate() {
  State& s = *s_;
  // Taken out of State before the call, so resume runs once even if it leads back here.
  auto resume = std::move(s.updateResume);
  s.updateResume = nullptr;
  // From here on the close button and Quit go straight to onQuit.
  s.updatePrepared = true;
  if (resume) resume();
}

// Menu and tray entries stay enabled, so the checks in Quit and run are still needed.
void QueueStartup::disableAll() {
  for (QPushButton* button : {s_->retry, s_->fresh, s_->quit}) button->setEnabled(false);
}

void QueueStartup::callQuit() {
  // Set before onQuit, which may close all windows during the call; mayClose must already agree by
  // then.
  s_->quitRequested = true;
  if (s_->onQuit) s_->onQuit();
}

// The window stays owned by this object.
QWidget* QueueStartup::window() const { return s_->window.get(); }

// Needs neither a journal nor a QueueStartup. The caller must keep the returned window, since
// destroying it takes the message off the screen.
std::unique_ptr<QWidget> ShowStartupError(QApplication& app, const QString& message) {
  auto window = std::make_unique<ErrorWindow>();
  window->setWindowTitle(kTitle);
  window->resize(460, 150);

  auto* column = new QVBoxLayout(window.get());
  auto* text = new QLabel(message, window.get());
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* quit = new QPushButton(Texts::tr("Quit"), window.get());
  // Quits directly, without going through the window's close event.
  QObject::connect(quit, &QPushButton::clicked, &app, &QApplication::quit);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(quit);
  column->addWidget(text, 1);
  column->addLayout(row);

  window->show();
  window->raise();
  window->activateWindow();
  // Lets the keyboard dismiss the window straight away.
  quit->setFocus();
  return window;
}

}  // namespace brenvale::ui
