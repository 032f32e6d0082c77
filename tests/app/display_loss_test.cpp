// Losing the display while uploads run. The real program on a private X server,
// connected (a token in the test's own keyring) to the real development service, with
// parts of the saved uploads in flight; then the X server ends, alone or with a SIGTERM
// at the same moment, as at a logout or a display-server crash. Qt's X plug-in then
// calls exit(1) on the UI thread while every other thread still runs. The program must
// end within seconds, leave the data folder to the next launch, and keep every job.
//
// Runs inside tests/platform/with_keyring.sh (a private session bus with a Secret
// Service); the X server, the service and the program are this test's own processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/client.h"
#include "app/process.h"
#include "app/run_uploader.h"
#include "app/x_server.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "journal/store.h"
#include "platform/keychain.h"
#include "source/scan.h"
#include "support/jpeg.h"
#include "support/temp_dir.h"

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

// How long the program may take to end once its display is gone.
constexpr auto kEndLimit = 10s;
constexpr int kPhotos = 4;
constexpr size_t kPhotoBytes = 3 * 1024 * 1024;

class DisplayLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb here";
    ASSERT_FALSE(service_.origin().empty());
    data_ = dir_ / "data";
    ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ / "config").c_str(), 0700), 0);

    // A paired device whose token waits in the keyring, as after an earlier run.
    token_ = http_.PairAutoApproved();
    auto client = api::Client::New(service_.origin());
    ASSERT_TRUE(client.ok()) << client.error().Message();
    origin_ = (*client)->Origin();
    auto session = (*client)->Session(base::Context::Background(), token_, false);
    ASSERT_TRUE(session.ok()) << session.error().Message();
    account_ = session->AccountID;
    ASSERT_FALSE(platform::Keychain().Save(base::Context::Background(), origin_, token_))
        << "no Secret Service: run this test inside tests/platform/with_keyring.sh";

    // Saved uploads of a few parts each.
    for (int i = 0; i < kPhotos; ++i) {
      dir_.WriteFile("photos/IMG_" + std::to_string(100 + i) + ".jpg",
                     MakeJpeg(kPhotoBytes, static_cast<uint32_t>(i + 1)));
    }
    std::vector<journal::Candidate> found;
    source::Scan(base::Context::Background(), {dir_ / "photos"}, [&](journal::Candidate c) {
      found.push_back(std::move(c));
      return base::Error();
    });
    auto store = journal::Open(base::Context::Background(), journal());
    ASSERT_TRUE(store.ok()) << store.error().Message();
    auto added = (*store)->AcceptUploads(base::Context::Background(), found,
                                         {"gal-0001", "", "Gallery"}, account_, origin_);
    ASSERT_TRUE(added.ok() && *added == kPhotos);
    for (const auto& job : jobs(**store)) saved_[job.ID] = job.Candidate.Path;
    ASSERT_FALSE((*store)->Close());
    ASSERT_EQ(saved_.size(), static_cast<size_t>(kPhotos));

    // Every part stays in flight for a while.
    http_.SetFaults({{"path", "/storage/"}, {"latencyMs", 2000}});
  }

  std::string journal() const { return data_ + "/" + app::kJournalFileName; }

  std::vector<journal::Job> jobs(journal::Store& store) {
    auto listed = store.Uploads(base::Context::Background(), account_, origin_);
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? *listed : std::vector<journal::Job>{};
  }

  std::unique_ptr<Process> launch(const std::map<std::string, std::string>& display) {
    std::map<std::string, std::string> env = {
        {"XDG_CONFIG_HOME", dir_ / "config"},
        // Leak reports at an ordinary end are not this test's subject.
        {"ASAN_OPTIONS",
         std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
             ":detect_leaks=0"},
    };
    env.insert(display.begin(), display.end());
    return std::make_unique<Process>(
        UPLOADER_BINARY, std::vector<std::string>{"-data-dir", data_, "-app-url", origin_}, env);
  }

  // Whether the engine has uploads under way and the service has a part in flight.
  bool uploading() {
    if (JournalCount(journal(), "SELECT count(*) FROM upload_jobs WHERE state='uploading'") < 1) {
      return false;
    }
    nlohmann::json stats = http_.Stats();
    return stats.value("counters", nlohmann::json::object()).value("requests.storage.put", 0) > 0;
  }

  // Takes the program from uploading on a display to its end with the display lost;
  // alsoTerminate sends SIGTERM at the same moment.
  void loseTheDisplay(bool alsoTerminate) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    FolderWatch watch(data_);
    auto program = launch({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(watch.WaitUntil([&] { return uploading(); }, 120s))
        << "the program did not start uploading";

    if (alsoTerminate) program->Signal(SIGTERM);
    x.End();
    std::optional<int> status = program->Wait(kEndLimit);
    ASSERT_TRUE(status.has_value())
        << "the program still runs " << kEndLimit.count() << " s after its display went away";
    // An exit of its own, not a crash: 1 from the lost display, or 0 when the quit that
    // SIGTERM began was done first.
    if (alsoTerminate) {
      EXPECT_TRUE(*status == 0 || *status == 1) << *status;
    } else {
      EXPECT_EQ(*status, 1);
    }
    EXPECT_TRUE(x.Wait(20s).has_value());
    EXPECT_TRUE(LockIsFree(data_ + "/owner.lock"));
  }

  // The next launch takes the folder, opens the journal and ends cleanly on SIGTERM;
  // afterwards the journal holds every job it held at the start.
  void expectNextLaunchAndEveryJob() {
    http_.SetFaults(nlohmann::json::object());
    {
      FolderWatch watch(data_);
      auto next = launch({{"QT_QPA_PLATFORM", "offscreen"}});
      // The bridge publishes itself once the window has been built on the journal.
      ASSERT_TRUE(watch.WaitForNew("lightroom.json", 60s)) << "the next launch did not start";
      next->Signal(SIGTERM);
      EXPECT_EQ(next->Wait(30s), 0);
      EXPECT_TRUE(LockIsFree(data_ + "/owner.lock"));
    }
    EXPECT_EQ(JournalCount(journal(),
                           "SELECT count(*) FROM pragma_integrity_check "
                           "WHERE integrity_check <> 'ok'"),
              0);
    auto store = journal::Open(base::Context::Background(), journal());
    ASSERT_TRUE(store.ok()) << store.error().Message();
    std::map<std::string, std::string> now;
    for (const auto& job : jobs(**store)) now[job.ID] = job.Candidate.Path;
    EXPECT_EQ(now, saved_);
    ASSERT_FALSE((*store)->Close());
  }

  TempDir dir_;
  std::string data_;
  e2e::DevServiceProcess service_{{"--auto-approve"}};
  e2e::ServiceHttp http_{service_.origin()};
  std::string token_, origin_, account_;
  std::map<std::string, std::string> saved_;  // job id → photo path
};

TEST_F(DisplayLossTest, TheXServerEndsWhileUploading) {
  loseTheDisplay(false);
  if (HasFatalFailure()) return;
  expectNextLaunchAndEveryJob();
}

TEST_F(DisplayLossTest, TheXServerEndsWithASigtermAtTheSameMoment) {
  loseTheDisplay(true);
  if (HasFatalFailure()) return;
  expectNextLaunchAndEveryJob();
}

}  // namespace
}  // namespace brenvale::testing
