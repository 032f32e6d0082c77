/*
 * Exercises the start-up screen from its first open to the point where it hands over the journal,
 * quits or makes way for an update. The fixture gives it a path in a temporary folder and
 * callbacks that keep the opened journal and count calls. Tests act through buttons, menu items or
 * direct calls, then run the event loop until an expected text or count appears. Opens and resets
 * run off the test's thread and report back through that loop, so a check straight after a call
 * sees the state before the outcome. A gate can hold an operation to stretch that state.
 */
#include "ui/startup.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QLabel>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <string_view>

#include "base/context.h"
#include "brand/theme.h"
#include "journal/errors.h"
#include "journal/store.h"
#include "platform/updater.h"
#include "support/temp_dir.h"
#include "ui/ui_fixture.h"

namespace brenvale::ui {
namespace {

using brenvale::testing::FindButton;
using brenvale::testing::SaveScreenshot;
using brenvale::testing::ShowsLabel;
using brenvale::testing::TempDir;
using brenvale::testing::VisibleWindow;
using brenvale::testing::WaitUntil;
using Outcome = base::Result<std::unique_ptr<journal::Store>>;

// The tests compare these texts for equality with window titles and labels, so a change of wording
// in the screen, down to an ellipsis or a curly apostrophe, has to be made here too.
const QString kTitle = "BRENVALE Uploader";
const QString kOpening = "Opening your saved uploads…";
const QString kResetting = "Saving your upload list before starting fresh…";
const QString kQuitting = "Finishing up before quitting…";
const QString kUpdating = "Finishing up before updating…";
const QString kNewerVersion =
    "This version can’t open your saved uploads. Check for updates from the File menu, or save a "
    "copy and start fresh.";
const QString kResetFailed =
    "Couldn’t finish saving your upload list. Your saved work has been kept. Check free space and "
    "folder access, then try again or start fresh.";
const QString kOtherFailure =
    "Couldn’t open your saved uploads. Check free space and folder access, then try again. If this "
    "keeps happening, you can save a copy and start fresh.";
const QString kConfirmTitle = "Start with an empty upload list?";
const QString kConfirmText =
    "We’ll save your current upload list and temporary Lightroom photos, then open an empty list. "
    "Unfinished uploads won’t resume automatically. Add those photos again, or publish them again "
    "from Lightroom. Your original photos and galleries will stay as they are.";

// Because lstat does not follow links, a dangling link counts as existing. Any failure of the call
// counts as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A journal that a newer program wrote: valid, but of schema version 12.
void MakeNewerJournal(const std::string& path) {
  auto store = journal::Open(base::Context::Background(), path);
  ASSERT_TRUE(store.ok()) << store.error().Message();
  (*store)->Close();
  // The version is stamped through a plain SQLite connection after the journal has closed its own,
  // so the file keeps a real schema and differs only in user_version.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version=12", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

std::vector<std::string> ArchivesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // With position 0, rfind can match only at the start, so this is a prefix test: a folder
    // "old.queue.sqlite.saved-1" is left out, and so is a plain file with the right prefix.
    if (entry.is_directory() && name.rfind("queue.sqlite.saved-", 0) == 0) out.push_back(name);
  }
  return out;
}

// Holds background operations until the test releases them.
class OperationGate {
 public:
  // The wrapper signals entered_ and then blocks the thread that runs it until Release. It
  // captures this, so the gate must outlive it. The latch counts from 1, and counting below zero
  // is undefined, so one gate serves a single run of a held operation.
  QueueStartup::OpenFn Hold(QueueStartup::OpenFn operation) {
    return [this, operation] {
      entered_.count_down();
      released_.wait();
      return operation();
    };
  }
  // True once a held operation has begun.
  bool Entered() { return entered_.try_wait(); }
  void Release() {
    // A test and TearDown may both release the gate, and a second set_value on the same promise
    // would throw.
    std::call_once(once_, [this] { release_.set_value(); });
  }

 private:
  std::latch entered_{1};
  std::promise<void> release_;
  // Initialised from release_, which therefore has to be declared first. Once set, the shared
  // state stays ready, so waiting after the release returns at once.
  std::shared_future<void> released_ = release_.get_future().share();
  std::once_flag once_;
};

class StartupTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir / "queue.sqlite";
  std::unique_ptr<journal::Store> store;  // what onReady received
  int readyCalls = 0;
  int quitCalls = 0;
  // Raised on the thread that runs the open and read by the test, hence atomic.
  std::atomic<int> opens{0};
  OperationGate gate;
  std::function<void()> onQuit;  // runs inside the screen's onQuit, after counting
  std::unique_ptr<QueueStartup> screen;

  void TearDown() override {
    // Destroying the screen waits for a running operation, so a gate still closed here, for
    // instance after a failed ASSERT, would hang the test. The gate opens first, then the screen
    // goes, then the journal it handed over is closed.
    gate.Release();
    screen.reset();
    if (store) store->Close();
  }

  // The real open of the journal, counted.
  QueueStartup::OpenFn CountedOpen() {
    return [this] {
      ++opens;
      return journal::Open(base::Context::Background(), path);
    };
  }
  QueueStartup::OpenFn Failing(base::Error err) {
    // The error is captured by value, so the operation can run again, as a retry does, and fail
    // the same way each time.
    return [this, err]() -> Outcome {
      ++opens;
      return err;
    };
  }

  void Make(QueueStartup::Operations ops = {}) {
    // Only the open gets a default here. Operations left empty in ops are passed on empty, which
    // leaves them to the screen.
    if (!ops.open) ops.open = CountedOpen();
    // Assigning over a live screen would build the new one before the old one is destroyed, so
    // tests that make several reset the pointer in between.
    screen = QueueStartup::NewQueueStartup(
        *qApp, path,
        [this](std::unique_ptr<journal::Store> opened) {
          ++readyCalls;
          store = std::move(opened);
        },
        [this] {
          ++quitCalls;
          // Calling an empty std::function throws, and few tests set this one.
          if (onQuit) onQuit();
        },
        std::move(ops));
  }

  QWidget* window() { return screen->window(); }
  QAbstractButton* Button(const QString& text) {
    QAbstractButton* button = FindButton(window(), text);
    EXPECT_NE(button, nullptr) << text.toStdString();
    return button;
  }
  bool Shows(const QString& text) { return ShowsLabel(window(), text); }

  // Visible and enabled flags of "Try again", "Start fresh…" and "Quit".
  std::string Buttons() {
    // Gives one word for each button in the order of the list, such as "hidden hidden enabled"
    // while the first open runs. Hidden wins over disabled, and a button also counts as hidden
    // while its window is not shown.
    std::string out;
    for (const char* text : {"Try again", "Start fresh…", "Quit"}) {
      QAbstractButton* b = Button(text);
      if (!b) return "missing";
      out += !b->isVisible() ? "hidden " : b->isEnabled() ? "enabled " : "disabled ";
    }
    out.pop_back();
    return out;
  }

  // Starts the screen on a journal of a newer version and waits for the failure.
  void FailOnNewerJournal(QueueStartup::Operations ops = {}) {
    // This helper opens the journal directly, not through CountedOpen, so with the default
    // operations opens stands at 1 when the failure shows.
    MakeNewerJournal(path);
    Make(std::move(ops));
    screen->Show();
    screen->Start();
    ASSERT_TRUE(WaitUntil([&] { return Shows(kNewerVersion); }));
  }

  QMenu* FileMenu() {
    auto* bar = window()->findChild<QMenuBar*>();
    // A missing menu bar or menu gives nullptr, which FileItem passes on, so callers check the
    // item before they trigger it.
    if (!bar) return nullptr;
    for (QAction* action : bar->actions()) {
      if (action->text() == "File") return action->menu();
    }
    return nullptr;
  }
  QAction* FileItem(const QString& text) {
    QMenu* menu = FileMenu();
    if (!menu) return nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }
};

// Runs fn with the dark variant of the theme, then goes back to the desktop's own.
void WithDarkTheme(const std::function<void()>& fn) {
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  // Lets queued style and palette events reach the widgets before fn takes its picture.
  QApplication::processEvents();
  fn();
  // The theme belongs to the application that all window tests share, so leaving the dark one on
  // would change the tests that run after this.
  brand::ReapplyTheme(*qApp);
  QApplication::processEvents();
}

// The first picture takes the theme as it stands. For "startup-failed" the files are
// startup-failed-light.png and startup-failed-dark.png.
void SaveBothVariants(QWidget* widget, const std::string& name) {
  SaveScreenshot(widget, name + "-light");
  WithDarkTheme([&] { SaveScreenshot(widget, name + "-dark"); });
}

TEST_F(StartupTest, OpensAnEmptyFolderAndHandsTheJournalOver) {
  Make();
  screen->Show();
  screen->Start();
  // The outcome is applied on the event loop, so the opening state shows first.
  EXPECT_EQ(VisibleWindow(kTitle), window());
  EXPECT_EQ(window()->size(), QSize(500, 190));
  EXPECT_TRUE(Shows(kOpening));
  EXPECT_EQ(Buttons(), "hidden hidden enabled");

  ASSERT_TRUE(WaitUntil([&] { return readyCalls == 1; }));
  ASSERT_NE(store, nullptr);
  // A query that succeeds shows that the journal handed over is open and usable, not merely a
  // non-null pointer.
  auto jobs = store->VisibleUploads(base::Context::Background(), "acct", "https://service.test");
  ASSERT_TRUE(jobs.ok()) << jobs.error().Message();
  EXPECT_TRUE(jobs->empty());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for the group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(quitCalls, 0);

  // Handed over: the screen neither opens again nor comes back.
  screen->Start();
  screen->Show();
  screen->Quit();
  // Gives anything the three calls may have queued a chance to run before the counts are checked.
  QApplication::processEvents();
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(readyCalls, 1);
  EXPECT_EQ(quitCalls, 0);
  EXPECT_FALSE(window()->isVisible());
}

TEST_F(StartupTest, OpeningStateScreenshots) {
  QueueStartup::Operations ops;
  // Taking the pictures runs the event loop, which could otherwise deliver the outcome and hide
  // the window between the light and the dark one.
  ops.open = gate.Hold(CountedOpen());
  Make(ops);
  screen->Show();
  screen->Start();
  ASSERT_TRUE(WaitUntil([&] { return window()->isVisible(); }));
  SaveBothVariants(window(), "startup-opening");
  gate.Release();
  ASSERT_TRUE(WaitUntil([&] { return readyCalls == 1; }));
}

TEST_F(StartupTest, NewerJournalExplainsAndOffersBothWaysOut) {
  FailOnNewerJournal();
  EXPECT_EQ(Buttons(), "enabled enabled enabled");
  EXPECT_EQ(Button("Try again")->property("importance").toString(), "high");
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(readyCalls, 0);
  SaveBothVariants(window(), "startup-failed");

  // Trying again goes back to opening with both buttons shown but unusable.
  Button("Try again")->click();
  EXPECT_TRUE(Shows(kOpening));
  EXPECT_EQ(Buttons(), "disabled disabled enabled");
  ASSERT_TRUE(WaitUntil([&] { return Shows(kNewerVersion); }));
  EXPECT_EQ(Buttons(), "enabled enabled enabled");
  // One open from the start and one from the retry.
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(readyCalls, 0);
}

TEST_F(StartupTest, FailureMessageFollowsTheErrorsIdentity) {
  struct Case {
    const char* name;
    base::Error err;
    QString message;
  };
  // The first two errors are wrapped, one with text after it and one with text before it, so the
  // screen has to find the error inside. An error it has no special text for gets the general
  // message.
  const std::vector<Case> cases = {
      {"newer version", base::Errorf("{}: {}", journal::ErrUnsupportedVersion, 12), kNewerVersion},
      {"reset failed", base::Errorf("open: {}", journal::ErrResetFailed), kResetFailed},
      {"integrity", journal::ErrIntegrity, kOtherFailure},
      // Same words, different error: identity decides, not text.
      {"lookalike", base::Error::New(journal::ErrUnsupportedVersion.Message()), kOtherFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueueStartup::Operations ops;
    ops.open = Failing(c.err);
    Make(ops);
    // The test never calls Show, so the visible label and buttons below also prove that the screen
    // brings its window up by itself.
    screen->Start();
    EXPECT_TRUE(WaitUntil([&] { return Shows(c.message); }));
    EXPECT_EQ(Buttons(), "enabled enabled enabled");
    // The failure can be selected and copied into a support request.
    for (auto* label : window()->findChildren<QLabel*>()) {
      // Picks the failure out of the window's labels by its text. The wait above has already
      // established that such a label shows.
      if (label->text() == c.message) {
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
      }
    }
    screen.reset();
  }
}

TEST_F(StartupTest, StartFreshNeedsAFailureFirst) {
  int asked = 0;
  QueueStartup::Operations ops;
  ops.open = gate.Hold(CountedOpen());
  // Answers yes at once, so a question asked too early would go straight on to a reset and leave
  // an archive behind. Both traces are checked.
  ops.confirm = [&](std::function<void(bool)> answer) {
    ++asked;
    answer(true);
  };
  Make(ops);
  screen->Show();
  screen->StartFresh();  // before any open
  screen->Start();
  screen->StartFresh();  // while opening
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(Shows(kOpening));
  gate.Release();
  ASSERT_TRUE(WaitUntil([&] { return readyCalls == 1; }));
  screen->StartFresh();  // after the hand-over
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(ArchivesIn(dir.path()).empty());
}

TEST_F(StartupTest, DecliningTheConfirmationKeepsTheFailure) {
  FailOnNewerJournal();
  // The bytes are kept so that the end of the test can show that declining left the file
  // untouched.
  const std::string before = brenvale::testing::ReadFile(path);
  Button("Start fresh…")->click();
  // The click returns with the dialog still open, so the test can inspect it and try the other
  // ways out before answering.
  QWidget* dialog = VisibleWindow(kConfirmTitle);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->size(), QSize(480, 230));
  EXPECT_TRUE(ShowsLabel(dialog, kConfirmText));
  SaveBothVariants(dialog, "startup-confirm");

  // While the question shows, neither way out runs.
  EXPECT_TRUE(Shows(kNewerVersion));
  EXPECT_EQ(Buttons(), "disabled disabled enabled");
  screen->Start();
  screen->StartFresh();
  // The 1 is the open that failed in FailOnNewerJournal; the Start just above must not add
  // another.
  EXPECT_EQ(opens, 1);

  ASSERT_NE(FindButton(dialog, "Keep list"), nullptr);
  FindButton(dialog, "Keep list")->click();
  EXPECT_TRUE(WaitUntil([&] { return VisibleWindow(kConfirmTitle) == nullptr; }));
  EXPECT_TRUE(Shows(kNewerVersion));
  EXPECT_EQ(Buttons(), "enabled enabled enabled");
  EXPECT_TRUE(ArchivesIn(dir.path()).empty());
  EXPECT_EQ(brenvale::testing::ReadFile(path), before);
  EXPECT_EQ(readyCalls, 0);
}

TEST_F(StartupTest, AcceptingSetsTheListAsideAndOpensAnEmptyOne) {
  FailOnNewerJournal();
  Button("Start fresh…")->click();
  QWidget* dialog = VisibleWindow(kConfirmTitle);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(FindButton(dialog, "Save and start fresh"), nullptr);
  FindButton(dialog, "Save and start fresh")->click();
  // The reset's outcome needs the event loop, which has not run since the click, so this state can
  // be checked without a gate.
  EXPECT_TRUE(Shows(kResetting));
  EXPECT_EQ(Buttons(), "disabled disabled enabled");

  ASSERT_TRUE(WaitUntil([&] { return readyCalls == 1; }));
  ASSERT_NE(store, nullptr);
  // The old list is set aside in exactly one folder, while the journal that arrives in store is
  // the new, empty one.
  EXPECT_EQ(ArchivesIn(dir.path()).size(), 1u);
  auto jobs = store->VisibleUploads(base::Context::Background(), "acct", "https://service.test");
  ASSERT_TRUE(jobs.ok()) << jobs.error().Message();
  EXPECT_TRUE(jobs->empty());
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(quitCalls, 0);
}

TEST_F(StartupTest, FailedResetKeepsTheWorkAndBothWaysOut) {
  QueueStartup::Operations ops;
  ops.confirm = [](std::function<void(bool)> answer) { answer(true); };
  // Stands in for the real reset and touches no file. The screen must recognise the wrapped error
  // and show its own text, not the "no space" detail.
  ops.reset = []() -> Outcome {
    return base::Errorf("{}: {}", journal::ErrResetFailed, "no space");
  };
  FailOnNewerJournal(ops);
  Button("Start fresh…")->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(kResetFailed); }));
  EXPECT_EQ(Buttons(), "enabled enabled enabled");
  EXPECT_EQ(readyCalls, 0);
}

TEST_F(StartupTest, QuitWhileOpeningWaitsAndClosesTheJournal) {
  // A journal of an earlier run: its open keeps a write-ahead log beside it until it is
  // closed again, which tells whether the journal is still open.
  {
    auto earlier = journal::Open(base::Context::Background(), path);
    ASSERT_TRUE(earlier.ok()) << earlier.error().Message();
    (*earlier)->Close();
  }
  // Both flags start at the value the test would reject, so a callback that never ran fails the
  // check instead of passing it.
  bool walWhileOpen = false;
  bool walAtQuit = true;
  QueueStartup::Operations ops;
  ops.open = gate.Hold([&]() -> Outcome {
    ++opens;
    auto opened = journal::Open(base::Context::Background(), path);
    walWhileOpen = Exists(path + "-wal");
    return opened;
  });
  // Looks for the log at the very moment of quitting, which pins the order: the journal is closed
  // first, then the application is told to quit.
  onQuit = [&] { walAtQuit = Exists(path + "-wal"); };
  Make(ops);
  screen->Show();
  screen->Start();
  screen->Start();  // a second start while one runs
  // Waits until the open is really running, so that Quit meets work in progress and not an
  // operation that has yet to begin.
  ASSERT_TRUE(WaitUntil([&] { return gate.Entered(); }));

  screen->Quit();
  EXPECT_TRUE(Shows(kQuitting));
  EXPECT_EQ(Buttons(), "hidden hidden disabled");
  SaveScreenshot(window(), "startup-quitting-light");
  screen->Quit();
  // QWidget::close returns false when the window refuses the close event.
  EXPECT_FALSE(window()->close());  // the close button waits as well
  EXPECT_EQ(quitCalls, 0);

  gate.Release();
  ASSERT_TRUE(WaitUntil([&] { return quitCalls > 0; }));
  // One more turn of the loop would bring out a second quit, since Quit was called twice and the
  // window was closed once.
  QApplication::processEvents();
  EXPECT_EQ(quitCalls, 1);
  EXPECT_EQ(readyCalls, 0);
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(walWhileOpen);
  EXPECT_FALSE(walAtQuit) << "the journal was still open when the application quit";
  auto again = journal::Open(base::Context::Background(), path);
  ASSERT_TRUE(again.ok()) << again.error().Message();
  (*again)->Close();
}

TEST_F(StartupTest, UpdateDuringResetClosesTheJournalThenHandsOver) {
  int resumed = 0;
  bool walAtResume = true;
  QueueStartup::Operations ops;
  ops.confirm = [](std::function<void(bool)> answer) { answer(true); };
  // The real reset runs here, only held back, so the archive and the log checked below are those
  // of an actual journal.
  ops.reset = gate.Hold([this] { return journal::StartFresh(base::Context::Background(), path); });
  FailOnNewerJournal(ops);
  Button("Start fresh…")->click();
  ASSERT_TRUE(WaitUntil([&] { return gate.Entered(); }));
  EXPECT_TRUE(Shows(kResetting));

  // The callback has to wait for the held reset: resumed stays 0 until the gate opens, then
  // becomes 1.
  screen->PrepareUpdate([&] {
    ++resumed;
    walAtResume = Exists(path + "-wal");
  });
  EXPECT_TRUE(Shows(kUpdating));
  EXPECT_EQ(Buttons(), "disabled disabled disabled");
  screen->Quit();  // the running reset is not abandoned
  EXPECT_EQ(quitCalls, 0);
  EXPECT_EQ(resumed, 0);

  gate.Release();
  ASSERT_TRUE(WaitUntil([&] { return resumed > 0; }));
  QApplication::processEvents();
  EXPECT_EQ(resumed, 1);
  EXPECT_FALSE(walAtResume) << "the journal was still open when the updater took over";
  // The reset ran to its end although nobody receives its journal: the archive is there and
  // readyCalls stays 0.
  EXPECT_EQ(ArchivesIn(dir.path()).size(), 1u);
  EXPECT_EQ(readyCalls, 0);
  EXPECT_EQ(quitCalls, 0);

  // Handed over: the close button and Quit no longer wait for anything.
  window()->close();
  EXPECT_EQ(quitCalls, 1);
  screen->Quit();
  EXPECT_EQ(quitCalls, 2);
  screen->PrepareUpdate([&] { ++resumed; });
  EXPECT_EQ(resumed, 2);
}

TEST_F(StartupTest, DestroyedScreenDropsLateOutcomesAndAnswers) {
  // An open still running when the owner lets go: destruction waits for it, and the
  // journal it opened is closed rather than handed to anyone.
  QueueStartup::Operations ops;
  ops.open = gate.Hold(CountedOpen());
  Make(ops);
  screen->Start();
  ASSERT_TRUE(WaitUntil([&] { return gate.Entered(); }));
  // The event loop does not run between the release and the reset of the pointer, so the outcome
  // cannot be delivered while the screen is alive.
  gate.Release();
  screen.reset();
  QApplication::processEvents();
  EXPECT_EQ(readyCalls, 0);
  EXPECT_EQ(quitCalls, 0);
  EXPECT_FALSE(Exists(path + "-wal"));

  // A confirmation answered after the screen is gone starts nothing.
  std::function<void(bool)> answer;
  int resets = 0;
  QueueStartup::Operations later;
  later.open = Failing(journal::ErrIntegrity);
  later.reset = [&]() -> Outcome {
    ++resets;
    return journal::ErrResetFailed;
  };
  // Keeps the answer instead of giving it, so the test can reply after the screen has been
  // destroyed.
  later.confirm = [&](std::function<void(bool)> a) { answer = std::move(a); };
  Make(later);
  screen->Start();
  ASSERT_TRUE(WaitUntil([&] { return Shows(kOtherFailure); }));
  screen->StartFresh();
  ASSERT_TRUE(answer);
  screen.reset();
  // The yes arrives through a callback that has outlived its screen. If it were acted on, resets
  // would rise to 1.
  answer(true);
  QApplication::processEvents();
  EXPECT_EQ(resets, 0);
}

TEST_F(StartupTest, UpdateWhileIdleHandsOverAtOnce) {
  // before brings the screen into the state under test. quitsBefore is the quit count just after
  // the update takes over, quitsAfter the count after one more Quit. In "after quitting" the first
  // Quit makes it 1 and the later one leaves it there.
  struct Case {
    const char* name;
    std::function<void()> before;
    int quitsBefore;
    int quitsAfter;  // after a later Quit
  };
  const std::vector<Case> cases = {
      {"before opening", [] {}, 0, 1},
      {"after a failure",
       [this] {
         screen->Start();
         ASSERT_TRUE(WaitUntil([&] { return Shows(kOtherFailure); }));
       },
       0, 1},
      // Already on the way out: the update goes ahead, and Quit has nothing to add.
      {"after quitting", [this] { screen->Quit(); }, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quitCalls = 0;
    QueueStartup::Operations ops;
    ops.open = Failing(journal::ErrIntegrity);
    Make(ops);
    screen->Show();
    c.before();
    // Unlike quitCalls, opens is not set back between cases. It is 0 in the first and 1 in the
    // other two, so the check compares with a snapshot.
    const int opensBefore = opens;

    int resumed = 0;
    screen->PrepareUpdate([&] { ++resumed; });
    // No event loop runs between the call and this check, so with nothing to wait for the callback
    // must run inside PrepareUpdate.
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(quitCalls, c.quitsBefore);
    EXPECT_FALSE(Button("Quit")->isEnabled());

    screen->Start();  // nothing opens once the updater has taken over
    QApplication::processEvents();
    EXPECT_EQ(opens, opensBefore);
    screen->Quit();
    EXPECT_EQ(quitCalls, c.quitsAfter);
    screen.reset();
  }
}

TEST_F(StartupTest, CheckForUpdatesFromTheFileMenu) {
  struct Case {
    const char* name;
    base::Error result;
    bool explains;
  };
  // A default-constructed error means success. A check that is already running, even when its
  // error is wrapped, stays silent; only the missing updater brings up a message box.
  const std::vector<Case> cases = {
      {"started", base::Error(), false},
      {"already checking", base::Errorf("updater: {}", platform::ErrUpdateInProgress), false},
      {"no updater", platform::ErrUpdatesUnavailable, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    QueueStartup::Operations ops;
    ops.checkForUpdates = [&] {
      ++checks;
      return c.result;
    };
    Make(ops);
    ASSERT_NE(FileItem("Check for updates"), nullptr);
    FileItem("Check for updates")->trigger();
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(window()->isVisible());
    QWidget* box = VisibleWindow("Could not check for updates");
    EXPECT_EQ(box != nullptr, c.explains);
    if (box) {
      EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text(), "Reopen BRENVALE Uploader and try again.");
      // Closed so that the next case, which looks for a box by the same title, cannot find this
      // one.
      box->close();
    }
    screen.reset();
  }
}

TEST_F(StartupTest, QuitItemQuitsAndCloseButtonQuitsWhenIdle) {
  FailOnNewerJournal();
  QAction* quit = FileItem("Quit");
  ASSERT_NE(quit, nullptr);
  // Qt uses this role on macOS to move the item into the application menu.
  EXPECT_EQ(quit->menuRole(), QAction::QuitRole);
  quit->trigger();
  EXPECT_EQ(quitCalls, 1);
  EXPECT_EQ(Buttons(), "disabled disabled disabled");
  quit->trigger();
  EXPECT_EQ(quitCalls, 1);
  screen.reset();

  // This screen has never started an open, so closing its window has nothing to wait for and quits
  // at once, taking the count from 1 to 2.
  Make();
  screen->Show();
  window()->close();
  EXPECT_EQ(quitCalls, 2);
}

// Runs the application's event loop until it quits, after calling act from inside it.
// False when the loop had to be stopped from outside.
bool QuitsTheApplication(const std::function<void()>& act) {
  bool stuck = false;
  // A quit requested before exec has no effect, so act is queued and runs once the loop is
  // turning.
  QTimer::singleShot(0, qApp, act);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
    stuck = true;
    // The code 3 sets a forced stop after 10 seconds apart from an ordinary quit, which makes exec
    // return 0.
    QApplication::exit(3);
  });
  guard.start(10000);
  int rc = QApplication::exec();
  return rc == 0 && !stuck;
}

TEST_F(StartupTest, QuitReallyEndsTheApplicationWhileTheScreenShows) {
  FailOnNewerJournal();
  // Asks the application to quit from inside the callback, while the window is still up. The test
  // then passes only if the event loop really ends.
  onQuit = [] { QApplication::quit(); };
  EXPECT_TRUE(QuitsTheApplication([&] { Button("Quit")->click(); }));
  EXPECT_EQ(quitCalls, 1);
}

TEST(StartupErrorTest, ShowsTheMessageAndQuits) {
  const QString message = "BRENVALE Uploader could not open its data folder. Check folder access.";
  struct Case {
    const char* name;
    std::function<void(QWidget*)> quit;
  };
  // The test program turns off quitting when the last window closes, so in the second case closing
  // the window has to end the application by the window's own doing.
  const std::vector<Case> cases = {
      {"button", [](QWidget* w) { FindButton(w, "Quit")->click(); }},
      {"close button", [](QWidget* w) { w->close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = ShowStartupError(*qApp, message);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(VisibleWindow(kTitle), window.get());
    EXPECT_EQ(window->size(), QSize(460, 150));
    EXPECT_TRUE(ShowsLabel(window.get(), message));
    ASSERT_NE(FindButton(window.get(), "Quit"), nullptr);
    // Both cases show the same window, so one pair of pictures is enough. The string_view makes
    // this a comparison of contents, not of pointers.
    if (std::string_view(c.name) == "button") SaveBothVariants(window.get(), "startup-error");
    EXPECT_TRUE(QuitsTheApplication([&] { c.quit(window.get()); }));
  }
}

}  // namespace
}  // namespace brenvale::ui
