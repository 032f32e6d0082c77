// A data folder the program may not write or read. At the launch, the single-instance
// step meets it first and the program shows its folder failure; a folder that turns
// read-only after that step stops the start-up screen with its journal failure. Either
// way nothing in the folder is written or lost, and once the folder is usable again the
// program starts with the saved uploads as they were.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "api/fakes.h"
#include "app/quiet_settings.h"
#include "app/run_uploader.h"
#include "app/take_folder.h"
#include "journal/store.h"
#include "source/scan.h"
#include "support/jpeg.h"
#include "support/temp_dir.h"
#include "ui/window.h"

namespace brenvale::app {
namespace {

const char kJournalFailedText[] =
    "Couldn’t open your saved uploads. Check free space and folder access, then try again. If "
    "this keeps happening, you can save a copy and start fresh.";
const char kResetFailedText[] =
    "Couldn’t finish saving your upload list. Your saved work has been kept. Check free space "
    "and folder access, then try again or start fresh.";

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

// How a test takes the data folder away and gives it back.
struct Breakage {
  const char* name;
  // Makes the folder unusable; returns an empty string, or why it cannot here.
  std::function<std::string(const std::string& folder)> apply;
  std::function<void(const std::string& folder)> undo;
};

std::string NeedsModes() {
  // Root passes every permission check; only a file system can refuse root.
  return ::geteuid() == 0 ? "runs as root, which ignores folder permissions" : "";
}

Breakage Chmod(const char* name, mode_t mode) {
  return {name,
          [mode](const std::string& folder) {
            std::string why = NeedsModes();
            if (why.empty() && ::chmod(folder.c_str(), mode) != 0) why = std::strerror(errno);
            return why;
          },
          [](const std::string& folder) { ASSERT_EQ(::chmod(folder.c_str(), 0700), 0); }};
}

// The folder mounted over itself read-only, as a file system remounted read-only after
// a disk error would be; refuses root too.
Breakage ReadOnlyFileSystem() {
  return {"read-only file system",
          [](const std::string& folder) -> std::string {
            if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
              return std::string("cannot mount here (") + std::strerror(errno) +
                     "); needs root or CAP_SYS_ADMIN";
            }
            if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr) != 0) {
              std::string why = std::strerror(errno);
              ::umount2(folder.c_str(), MNT_DETACH);
              return "cannot remount read-only (" + why + ")";
            }
            return "";
          },
          [](const std::string& folder) { ASSERT_EQ(::umount2(folder.c_str(), 0), 0); }};
}

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_ / "data";
    testing::UseQuietSettings(settings_, data_, &receiver_);
    if (HasFatalFailure()) return;

    // A previous run left its lock and a journal with three uploads.
    FolderStep first = take();
    ASSERT_TRUE(first.failure.empty());
    ASSERT_FALSE(first.acquired.instance->Close());
    for (int i = 0; i < 3; ++i) {
      dir_.WriteFile("photos/IMG_" + std::to_string(i) + ".jpg",
                     testing::MakeJpeg(4096, static_cast<uint32_t>(i + 1)));
    }
    std::vector<journal::Candidate> found;
    source::Scan(base::Context::Background(), {dir_ / "photos"}, [&](journal::Candidate c) {
      found.push_back(std::move(c));
      return base::Error();
    });
    auto store = journal::Open(base::Context::Background(), journal());
    ASSERT_TRUE(store.ok()) << store.error().Message();
    auto added = (*store)->AcceptUploads(base::Context::Background(), found,
                                         {"gal-1", "", "Gallery"}, "acct-1", "https://svc.test");
    ASSERT_TRUE(added.ok() && *added == 3);
    ASSERT_FALSE((*store)->Close());
    saved_ = Contents(data_);
    ASSERT_TRUE(saved_.count("queue.sqlite"));
  }

  std::string journal() const { return data_ + "/" + kJournalFileName; }

  FolderStep take() {
    return TakeDataFolder(data_, {}, [this](const std::string& l) { return receiver_.receive(l); });
  }

  // The jobs of the journal, read after the program has closed it.
  std::vector<journal::Job> jobs() {
    auto store = journal::Open(base::Context::Background(), journal());
    EXPECT_TRUE(store.ok()) << store.error().Message();
    if (!store.ok()) return {};
    auto listed = (*store)->Uploads(base::Context::Background(), "acct-1", "https://svc.test");
    EXPECT_TRUE(listed.ok());
    (void)(*store)->Close();
    return listed.ok() ? *listed : std::vector<journal::Job>{};
  }

  // Runs the program's run phase on the taken folder until its window has started;
  // returns whether it did.
  bool runsToTheWindow(platform::Instance* instance) {
    settings_.instance = instance;
    bool started = false;
    settings_.windowStarted = [&](ui::Window& w) {
      started = w.window()->isVisible();
      w.Quit();
    };
    runUploader(*qApp, settings_);
    return started;
  }

  void expectSavedUploadsKept() {
    // The journal and its lock as they were, and nothing new beside them.
    EXPECT_EQ(Contents(data_), saved_);
    std::vector<journal::Job> listed = jobs();
    ASSERT_EQ(listed.size(), 3u);
    for (const auto& job : listed) EXPECT_EQ(job.State, "queued") << job.Candidate.Filename;
  }

  testing::TempDir dir_;
  std::string data_;
  LinkReceiver receiver_;
  RunSettings settings_;
  std::map<std::string, std::string> saved_;
};

TEST_F(DataFolderTest, AtTheLaunchTheFolderFailureShowsAndNothingIsWritten) {
  const std::vector<Breakage> cases = {
      Chmod("read-only (0500)", 0500),
      Chmod("unreadable (0000)", 0000),
      ReadOnlyFileSystem(),
      {"a file where the folder should be",
       [this](const std::string& folder) -> std::string {
         std::filesystem::rename(folder, dir_ / "aside");
         std::ofstream(folder) << "not a folder";
         return "";
       },
       [this](const std::string& folder) {
         std::filesystem::remove(folder);
         std::filesystem::rename(dir_ / "aside", folder);
       }},
  };
  int tried = 0;
  for (const Breakage& broken : cases) {
    SCOPED_TRACE(broken.name);
    if (std::string why = broken.apply(data_); !why.empty()) {
      std::fprintf(stderr, "not tried, %s: %s\n", broken.name, why.c_str());
      continue;
    }
    ++tried;
    FolderStep step = take();
    EXPECT_EQ(step.failure, kInstanceFailedText);
    EXPECT_FALSE(step.acquired.owner);
    EXPECT_EQ(step.acquired.instance, nullptr);
    broken.undo(data_);

    expectSavedUploadsKept();
    // Usable again: the next launch takes the folder and opens the window.
    step = take();
    ASSERT_TRUE(step.failure.empty()) << step.failure;
    ASSERT_TRUE(step.acquired.owner);
    EXPECT_TRUE(runsToTheWindow(step.acquired.instance.get()));
    ASSERT_FALSE(step.acquired.instance->Close());
    EXPECT_EQ(jobs().size(), 3u);
    saved_ = Contents(data_);
  }
  if (tried == 0) GTEST_SKIP() << "no way to take the folder away here (see above)";
}

// The folder turns read-only after this copy took it, before the journal opens: the
// start-up screen shows its journal failure; "Start fresh…" cannot set the list aside
// and says the saved work was kept; "Try again" once the folder is writable again opens
// the window with the saved uploads.
TEST_F(DataFolderTest, AFolderThatTurnedReadOnlyStopsTheStartUpScreenUntilTryAgain) {
  FolderStep step = take();
  ASSERT_TRUE(step.acquired.owner);
  Breakage broken = ReadOnlyFileSystem();
  std::string why = broken.apply(data_);
  if (!why.empty()) {
    broken = Chmod("read-only (0500)", 0500);
    const std::string chmodWhy = broken.apply(data_);
    if (!chmodWhy.empty()) GTEST_SKIP() << why << "; " << chmodWhy;
  }
  const std::map<std::string, std::string> before = Contents(data_);
  settings_.startupOperations.confirm = [](std::function<void(bool)> answer) { answer(true); };

  // The visible, enabled button called text of a window that shows message, or null.
  auto button = [](const char* message, const char* text) -> QAbstractButton* {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      bool shows = false;
      for (QLabel* label : top->findChildren<QLabel*>()) {
        if (label->text() == QString::fromUtf8(message)) shows = true;
      }
      if (!shows) continue;
      for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
        if (b->text() == QString::fromUtf8(text) && b->isVisible() && b->isEnabled()) return b;
      }
    }
    return nullptr;
  };
  // Checks the start-up screen on the UI thread and answers it as a user would.
  bool openFailed = false, resetFailed = false, unchanged = false;
  QTimer probe;
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!openFailed) {
      if (QAbstractButton* fresh = button(kJournalFailedText, "Start fresh…")) {
        openFailed = true;
        fresh->click();
      }
      return;
    }
    if (QAbstractButton* retry = button(kResetFailedText, "Try again")) {
      probe.stop();
      resetFailed = true;
      unchanged = Contents(data_) == before;
      broken.undo(data_);
      retry->click();
    }
  });
  probe.start();
  // Should the screen not come to either failure, or not open the window, the run must
  // still end.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    ADD_FAILURE() << "the start-up screen did not go as expected";
    QApplication::quit();
  });
  guard.start(std::chrono::seconds(60));

  EXPECT_TRUE(runsToTheWindow(step.acquired.instance.get()));
  ASSERT_FALSE(step.acquired.instance->Close());
  EXPECT_TRUE(openFailed);
  EXPECT_TRUE(resetFailed);
  EXPECT_TRUE(unchanged) << "the failed open or reset wrote to the folder";
  if (!resetFailed) broken.undo(data_);
  std::vector<journal::Job> listed = jobs();
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& job : listed) EXPECT_EQ(job.State, "queued") << job.Candidate.Filename;
}

}  // namespace
}  // namespace brenvale::app
