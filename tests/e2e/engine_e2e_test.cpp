// The upload engine against the real development service: many real photos, an engine
// replaced mid-upload, a misbehaving service and an expired session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "api/client.h"
#include "api/errors.h"
#include "api/proxy_resolver.h"
#include "base/clock.h"
#include "e2e/devservice_process.h"
#include "e2e/service_http.h"
#include "journal/store.h"
#include "platform/desktop_proxy.h"
#include "queue/engine.h"
#include "source/scan.h"
#include "support/jpeg.h"
#include "support/loopback_port.h"
#include "support/scoped_env.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace brenvale::e2e {
namespace {

using brenvale::testing::MakeJpeg;

using std::chrono::seconds;

constexpr int64_t kMiB = 1024 * 1024;
const std::string kGallery = "gal-0001";

// Wall time running faster, so that back-off delays of seconds pass in milliseconds.
// The journal and the engine share it, so ready times and waits agree.
class FastClock : public base::Clock {
 public:
  explicit FastClock(int factor) : factor_(factor), start_(base::Time::Now()) {}
  base::Time Now() const override {
    auto elapsed = std::chrono::steady_clock::now() - steady_start_;
    return base::Time::FromUnixNanos(
        start_.UnixNanos() + std::chrono::nanoseconds(elapsed).count() * factor_, start_.Offset());
  }
  base::Error Sleep(const base::Context& ctx, base::Duration d, const base::Signal* wake) override {
    return base::SystemClock().Sleep(ctx, d / factor_, wake);
  }

 private:
  int factor_;
  base::Time start_;
  std::chrono::steady_clock::time_point steady_start_ = std::chrono::steady_clock::now();
};

// Passes every call to the real client, but hangs the signing of one part until the
// attempt is interrupted, so that a test can stop an engine at a known point.
class StallingRemote : public api::Remote {
 public:
  StallingRemote(api::Remote& inner, int64_t stall_part) : inner_(inner), part_(stall_part) {}
  base::Signal stalled;

  base::Result<api::UploadView> CancelUpload(const base::Context& c, const std::string& t,
                                             const std::string& u) override {
    return inner_.CancelUpload(c, t, u);
  }
  base::Result<api::UploadView> CompleteUpload(const base::Context& c, const std::string& t,
                                               const std::string& u) override {
    return inner_.CompleteUpload(c, t, u);
  }
  base::Result<api::UploadView> CreateUpload(const base::Context& c, const std::string& t,
                                             const journal::Job& j) override {
    return inner_.CreateUpload(c, t, j);
  }
  base::Error PutPart(const base::Context& c, const api::SignedPart& p, api::Reader& r) override {
    return inner_.PutPart(c, p, r);
  }
  base::Result<api::UploadView> RenewUpload(const base::Context& c, const std::string& t,
                                            const std::string& u, const std::string& r) override {
    return inner_.RenewUpload(c, t, u, r);
  }
  base::Result<api::SignedPart> SignPart(const base::Context& c, const std::string& t,
                                         const std::string& u, int64_t n) override {
    if (n == part_) {
      stalled.Fire();
      base::Signal never;
      return never.Wait(c);
    }
    return inner_.SignPart(c, t, u, n);
  }
  base::Result<api::UploadView> Upload(const base::Context& c, const std::string& t,
                                       const std::string& u) override {
    return inner_.Upload(c, t, u);
  }

 private:
  api::Remote& inner_;
  int64_t part_;
};

// Passes every call to the real client, but holds the signing of one part until the
// test releases it, so that the test can change the photo between two parts.
class GatedRemote : public StallingRemote {
 public:
  GatedRemote(api::Remote& inner, int64_t gated_part)
      : StallingRemote(inner, -1), inner_(inner), part_(gated_part) {}
  base::Signal reached;
  base::Signal release;

  base::Result<api::SignedPart> SignPart(const base::Context& c, const std::string& t,
                                         const std::string& u, int64_t n) override {
    if (n == part_) {
      reached.Fire();
      if (base::Error err = release.Wait(c)) return err;
    }
    return inner_.SignPart(c, t, u, n);
  }

 private:
  api::Remote& inner_;
  int64_t part_;
};

class EngineAgainstDevService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(svc_.origin().empty());
    token_ = http_.PairAutoApproved();
    auto client = api::Client::New(svc_.origin());
    ASSERT_TRUE(client.ok()) << client.error().Message();
    client_ = *client;
    auto session = client_->Session(base::Context::Background(), token_, false);
    ASSERT_TRUE(session.ok()) << session.error().Message();
    account_ = session->AccountID;
    journal::OpenOptions options;
    options.clock = &clock_;
    auto store = journal::Open(base::Context::Background(), dir_ / "queue.sqlite", options);
    ASSERT_TRUE(store.ok()) << store.error().Message();
    store_ = std::move(*store);
  }

  void TearDown() override {
    engine_.reset();
    if (store_) store_->Close();
  }

  // Writes real JPEGs of the given sizes into a folder and adds them through the
  // intake scan, as a drop on the window would. Returns the photos by path.
  std::map<std::string, std::string> AddPhotos(const std::vector<int64_t>& sizes) {
    std::map<std::string, std::string> photos;
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::string bytes = MakeJpeg(static_cast<size_t>(sizes[i]), static_cast<uint32_t>(i + 1));
      std::string path = dir_.WriteFile("photos/IMG_" + std::to_string(1000 + i) + ".jpg", bytes);
      photos[path] = std::move(bytes);
    }
    std::vector<journal::Candidate> found;
    auto [summary, err] =
        source::Scan(base::Context::Background(), {dir_ / "photos"}, [&](journal::Candidate c) {
          found.push_back(std::move(c));
          return base::Error();
        });
    EXPECT_FALSE(err);
    EXPECT_EQ(summary.Accepted, static_cast<int64_t>(sizes.size()));
    auto added = store_->AcceptUploads(base::Context::Background(), found,
                                       {kGallery, "", "Gallery"}, account_, svc_.origin());
    EXPECT_TRUE(added.ok() && *added == static_cast<int64_t>(sizes.size()));
    return photos;
  }

  void Start(api::Remote& remote) {
    engine_ = queue::Engine::Start(base::Context::Background(), *store_, remote, account_,
                                   svc_.origin(), token_, {}, clock_);
  }

  std::vector<journal::Job> Jobs() {
    auto jobs = store_->Uploads(base::Context::Background(), account_, svc_.origin());
    EXPECT_TRUE(jobs.ok());
    return jobs.ok() ? *jobs : std::vector<journal::Job>{};
  }

  // Waits on journal changes until every job satisfies pred; fails after a limit.
  std::vector<journal::Job> WaitForAll(const std::function<bool(const journal::Job&)>& pred) {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), seconds(240));
    for (;;) {
      auto changes = store_->Changes();
      std::vector<journal::Job> jobs = Jobs();
      if (std::all_of(jobs.begin(), jobs.end(), pred)) {
        cancel();
        return jobs;
      }
      if (changes->Wait(ctx)) {
        for (const auto& job : jobs) {
          if (!pred(job)) {
            ADD_FAILURE() << job.Candidate.Filename << " stayed \"" << job.State << "\" ("
                          << job.Message << ")";
          }
        }
        cancel();
        return jobs;
      }
    }
  }

  static bool Complete(const journal::Job& job) { return job.State == "complete"; }

  // Every part of every upload was stored by the service exactly once.
  void ExpectEachPartStoredOnce() {
    nlohmann::json stats = http_.Stats();
    ASSERT_TRUE(stats.contains("uploadPartPuts")) << stats.dump();
    for (const auto& [upload, parts] : stats["uploadPartPuts"].items()) {
      for (const auto& [n, count] : parts.items()) {
        EXPECT_EQ(count.get<int64_t>(), 1) << "upload " << upload << " part " << n;
      }
    }
  }

  brenvale::testing::TempDir dir_;
  FastClock clock_{50};
  DevServiceProcess svc_{{"--auto-approve"}};
  ServiceHttp http_{svc_.origin()};
  std::string token_;
  std::string account_;
  std::shared_ptr<api::Client> client_;
  std::unique_ptr<journal::Store> store_;
  std::unique_ptr<queue::Engine> engine_;
};

TEST_F(EngineAgainstDevService, TwentyPhotosArriveByteForByte) {
  std::vector<int64_t> sizes;
  for (int i = 0; i < 20; ++i) sizes.push_back(1 * kMiB + i * (24 * kMiB / 19) + 7 * i);
  auto photos = AddPhotos(sizes);
  Start(*client_);

  for (const journal::Job& job : WaitForAll(Complete)) {
    SCOPED_TRACE(job.Candidate.Filename);
    EXPECT_FALSE(job.PhotoID.empty());
    EXPECT_EQ(job.Message, "Ready");
    Answer held = http_.Get("/dev/uploads/" + job.UploadID + "/bytes");
    EXPECT_EQ(held.status, 200);
    EXPECT_TRUE(held.raw == photos[job.Candidate.Path]) << "bytes differ";
  }
  ExpectEachPartStoredOnce();
  EXPECT_FALSE(engine_->Err());
}

TEST_F(EngineAgainstDevService, AStopIsNotHeldByAProxyLookupThatNeverEnds) {
  api::ProxyResolver::Options options;
  options.proxyLoopback = true;
  options.patience = std::chrono::hours(1);
  api::ClientOptions clientOptions;
  clientOptions.Proxies =
      std::make_shared<api::ProxyResolver>(options, platform::DesktopProxiesFor);
  auto proxied = api::Client::New(svc_.origin(), clientOptions);
  ASSERT_TRUE(proxied.ok());
  AddPhotos({1 * kMiB});

  base::Error stopped;
  {
    brenvale::testing::SilentLoopbackPort silent;
    ASSERT_NE(silent.port(), 0);
    brenvale::testing::ScopedEnv env("http_proxy", "pac+" + silent.url() + "/proxy.pac");
    Start(**proxied);
    ASSERT_TRUE(silent.WaitForClient(seconds(30))) << "the upload asks for the PAC file";
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), seconds(10));
    stopped = engine_->Stop(ctx);
    EXPECT_TRUE(silent.ClientWaits()) << "the lookup is still running";
  }  // the PAC file's server goes, which ends the lookup however it was waited for
  engine_.reset();
  EXPECT_FALSE(stopped) << stopped.Message();
  std::vector<journal::Job> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].State, "complete");
}

TEST_F(EngineAgainstDevService, BothWorkersTogetherKeepToTheUploadLimit) {
  // Four photos of one part each, two at a time: their 33.6 MB at 8 MB/s take 4.2 s,
  // whether one worker or two send them (two workers with a limit each would take half
  // that). On top come the service's processing of the last photo and the engine's own
  // steps; the limit's accuracy itself is measured in the api tests and bench/throttle.sh.
  auto limit = std::make_shared<api::RateLimit>();
  limit->SetBytesPerSecond(8'000'000);
  api::ClientOptions options;
  options.UploadLimit = limit;
  auto limited = api::Client::New(svc_.origin(), options);
  ASSERT_TRUE(limited.ok());
  auto photos = AddPhotos({8 * kMiB, 8 * kMiB, 8 * kMiB, 8 * kMiB});
  const auto start = std::chrono::steady_clock::now();
  Start(**limited);
  for (const journal::Job& job : WaitForAll(Complete)) {
    Answer held = http_.Get("/dev/uploads/" + job.UploadID + "/bytes");
    EXPECT_TRUE(held.raw == photos[job.Candidate.Path]) << job.Candidate.Filename;
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double expected = 4.0 * 8 * kMiB / 8e6;
  EXPECT_GE(took, expected * 0.95);
  EXPECT_LE(took, expected + 4.0) << "the budget went unused";
  ExpectEachPartStoredOnce();
}

TEST_F(EngineAgainstDevService, NewEngineSendsOnlyTheMissingParts) {
  auto photos = AddPhotos({25 * kMiB});  // parts of 8, 8, 8 and 1 MiB
  StallingRemote stalling(*client_, 3);
  Start(stalling);
  {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), seconds(120));
    ASSERT_FALSE(stalling.stalled.Wait(ctx));
    cancel();
  }
  {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), seconds(10));
    ASSERT_FALSE(engine_->Stop(ctx));
    cancel();
  }
  nlohmann::json before = http_.Stats()["partPuts"];
  EXPECT_EQ(before, (nlohmann::json{{"1", 1}, {"2", 1}}));

  Start(*client_);  // a new engine on the same journal
  journal::Job job = WaitForAll(Complete).front();
  nlohmann::json after = http_.Stats()["partPuts"];
  EXPECT_EQ(after, (nlohmann::json{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}}));
  EXPECT_TRUE(http_.Get("/dev/uploads/" + job.UploadID + "/bytes").raw == photos.begin()->second);
}

TEST_F(EngineAgainstDevService, UnreliableServiceStillGetsEveryPhotoOnce) {
  auto photos = AddPhotos({3 * kMiB, 9 * kMiB, 17 * kMiB, 12 * kMiB, 1 * kMiB, 20 * kMiB});
  http_.SetFaults({{"path", "/"}, {"errorRate", 0.1}, {"dropRate", 0.1}});
  Start(*client_);

  for (const journal::Job& job : WaitForAll(Complete)) {
    EXPECT_FALSE(job.PhotoID.empty());
    EXPECT_TRUE(http_.Get("/dev/uploads/" + job.UploadID + "/bytes").raw ==
                photos[job.Candidate.Path]);
  }
  int64_t faults = 0;
  const nlohmann::json stats = http_.Stats();
  for (const auto& [name, count] : stats["counters"].items()) {
    if (name.rfind("faults.", 0) == 0) faults += count.get<int64_t>();
  }
  EXPECT_GT(faults, 0) << "the service misbehaved as asked";
  ExpectEachPartStoredOnce();
  EXPECT_FALSE(engine_->Err());
}

TEST_F(EngineAgainstDevService, ExpiredSessionAsksToSignInAgain) {
  AddPhotos({2 * kMiB, 3 * kMiB});
  http_.AdvanceClock(31LL * 24 * 3600 * 1000);
  Start(*client_);
  for (const journal::Job& job :
       WaitForAll([](const journal::Job& j) { return j.State == "attention"; })) {
    EXPECT_EQ(job.Message, "Sign in again to continue.");
  }
  EXPECT_FALSE(engine_->Err());
}

// The photo changes on disk between two parts. Whatever happened to it, no byte of the
// changed file reaches the service as the photo: the job stops with the request to
// restore it, or (when the old file is still the one held open) sends the original.
class PhotoChangedMidUpload : public EngineAgainstDevService {
 protected:
  using Change = std::function<void(const std::string& path, const std::string& original)>;

  // mustStop: the change is to the very file the engine reads.
  void Run(const Change& change, bool mustStop) {
    auto photos = AddPhotos({20 * kMiB});  // parts of 8, 8 and 4 MiB
    const auto& [path, original] = *photos.begin();
    GatedRemote gated(*client_, 2);
    Start(gated);
    {
      auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), seconds(120));
      ASSERT_FALSE(gated.reached.Wait(ctx));
      cancel();
    }
    change(path, original);
    gated.release.Fire();
    journal::Job job = WaitForAll([](const journal::Job& j) {
                         return j.State == "attention" || j.State == "complete";
                       }).front();
    if (mustStop || job.State == "attention") {
      EXPECT_EQ(job.State, "attention");
      EXPECT_EQ(job.Message, "Photo unavailable or changed. Restore the original, then retry.");
      Answer view = http_.Get("/api/gallery-uploader/uploads/" + job.UploadID, token_);
      EXPECT_NE(view.body["status"], "complete");
      // Nothing past the change was taken as part of the photo.
      EXPECT_FALSE(http_.Stats()["uploadPartPuts"][job.UploadID].contains("3"));
    } else {
      EXPECT_EQ(job.State, "complete");
      EXPECT_TRUE(http_.Get("/dev/uploads/" + job.UploadID + "/bytes").raw == original);
    }
    EXPECT_FALSE(engine_->Err());
  }
};

TEST_F(PhotoChangedMidUpload, EditedInPlace) {
  Run(
      [](const std::string& path, const std::string& original) {
        std::string bytes = original.substr(17 * kMiB, 4096);
        for (char& b : bytes) b = static_cast<char>(~b);
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(17 * kMiB);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      },
      true);
}

TEST_F(PhotoChangedMidUpload, Truncated) {
  Run([](const std::string& path,
         const std::string&) { ASSERT_EQ(::truncate(path.c_str(), 12 * kMiB), 0); },
      true);
}

TEST_F(PhotoChangedMidUpload, ReplacedByAnotherFile) {
  Run(
      [](const std::string& path, const std::string& original) {
        std::string other = MakeJpeg(original.size(), 99);
        std::ofstream(path + ".new", std::ios::binary)
            .write(other.data(), static_cast<std::streamsize>(other.size()));
        ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
      },
      false);
}

TEST_F(PhotoChangedMidUpload, Deleted) {
  Run([](const std::string& path, const std::string&) { ASSERT_EQ(::unlink(path.c_str()), 0); },
      false);
}

// The data folder on a file system of its own that runs out of space: intake fails
// without losing what was recorded, and once space is freed and the program restarts,
// everything completes. Needs to mount a small tmpfs (root or CAP_SYS_ADMIN).
class DataFolderOutOfSpace : public EngineAgainstDevService {
 protected:
  void SetUp() override {
    EngineAgainstDevService::SetUp();
    if (HasFatalFailure()) return;
    small_ = std::make_unique<testing::SmallDisk>(dir_ / "small", "8m");
    if (!small_->mounted()) GTEST_SKIP() << small_->skipReason();
  }
  void TearDown() override {
    engine_.reset();
    if (small_store_) small_store_->Close();
    small_store_.reset();
    small_.reset();
    EngineAgainstDevService::TearDown();
  }

  void OpenSmallStore() {
    journal::OpenOptions options;
    options.clock = &clock_;
    auto store = journal::Open(base::Context::Background(), *small_ / "queue.sqlite", options);
    ASSERT_TRUE(store.ok()) << store.error().Message();
    small_store_ = std::move(*store);
  }

  // Candidates for count photos of a few KiB written to folder (on the roomy disk).
  std::vector<journal::Candidate> Photos(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
      dir_.WriteFile(folder + "/IMG_" + std::to_string(i) + ".jpg",
                     MakeJpeg(8192 + static_cast<size_t>(i), static_cast<uint32_t>(i + 7)));
    }
    std::vector<journal::Candidate> found;
    source::Scan(base::Context::Background(), {dir_ / folder}, [&](journal::Candidate c) {
      found.push_back(std::move(c));
      return base::Error();
    });
    return found;
  }

  int64_t Count() {
    auto jobs = small_store_->Uploads(base::Context::Background(), account_, svc_.origin());
    EXPECT_TRUE(jobs.ok());
    return jobs.ok() ? static_cast<int64_t>(jobs->size()) : -1;
  }

  std::unique_ptr<testing::SmallDisk> small_;
  std::unique_ptr<journal::Store> small_store_;
};

TEST_F(DataFolderOutOfSpace, IntakeFailsWithoutLosingWorkAndAllCompletesOnceSpaceIsFreed) {
  const auto ctx = base::Context::Background();
  const journal::Destination gallery{kGallery, "", "Gallery"};
  OpenSmallStore();
  auto first = Photos("first", 5);
  ASSERT_EQ(*small_store_->AcceptUploads(ctx, first, gallery, account_, svc_.origin()), 5);

  // Fill the file system to the last byte.
  const std::string filler = small_->Fill();
  auto more = Photos("more", 60);
  auto added = small_store_->AcceptUploads(ctx, more, gallery, account_, svc_.origin());
  ASSERT_FALSE(added.ok()) << "the intake did not run out of space";
  EXPECT_EQ(Count(), 5) << "what was recorded stays, and the failed batch left nothing";

  // Space freed, the program restarted: the intake is repeated and everything uploads.
  small_store_->Close();
  small_store_.reset();
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  OpenSmallStore();
  EXPECT_EQ(Count(), 5);
  ASSERT_EQ(*small_store_->AcceptUploads(ctx, more, gallery, account_, svc_.origin()), 60);
  engine_ = queue::Engine::Start(ctx, *small_store_, *client_, account_, svc_.origin(), token_, {},
                                 clock_);
  auto [wait, cancel] = base::WithTimeout(ctx, seconds(240));
  for (;;) {
    auto changes = small_store_->Changes();
    auto jobs = small_store_->Uploads(ctx, account_, svc_.origin());
    ASSERT_TRUE(jobs.ok());
    if (std::all_of(jobs->begin(), jobs->end(), Complete)) break;
    ASSERT_FALSE(changes->Wait(wait))
        << "not every job completed; engine: " << engine_->Err().Message();
  }
  cancel();
  EXPECT_EQ(Count(), 65);
  EXPECT_FALSE(engine_->Err());
}

TEST_F(DataFolderOutOfSpace, UploadsStopWithoutLosingWorkAndAllCompleteOnceSpaceIsFreed) {
  const auto ctx = base::Context::Background();
  OpenSmallStore();
  // Two photos in parts of 8, 8 and 4 MiB, and a small one; on the roomy disk.
  std::map<std::string, std::string> photos;
  for (int i = 0; i < 3; ++i) {
    std::string bytes = MakeJpeg(i < 2 ? 20 * kMiB : 64 * 1024, static_cast<uint32_t>(i + 40));
    photos[dir_.WriteFile("big/DSC_" + std::to_string(i) + ".jpg", bytes)] = bytes;
  }
  std::vector<journal::Candidate> found;
  source::Scan(ctx, {dir_ / "big"}, [&](journal::Candidate c) {
    found.push_back(std::move(c));
    return base::Error();
  });
  ASSERT_EQ(
      *small_store_->AcceptUploads(ctx, found, {kGallery, "", "Gallery"}, account_, svc_.origin()),
      3);

  // The engine reaches the second part of an upload with the first one recorded; then
  // the data folder fills up, and the next save of progress fails.
  base::SignalSource changed;
  GatedRemote gated(*client_, 2);
  engine_ = queue::Engine::Start(
      ctx, *small_store_, gated, account_, svc_.origin(), token_, [&] { changed.Wake(); }, clock_);
  {
    auto [wait, cancel] = base::WithTimeout(ctx, seconds(120));
    ASSERT_FALSE(gated.reached.Wait(wait));
    cancel();
  }
  std::map<std::string, size_t> recorded;
  auto before = small_store_->Uploads(ctx, account_, svc_.origin());
  ASSERT_TRUE(before.ok());
  for (const journal::Job& job : *before) {
    recorded[job.ID] = job.Parts.size();
  }
  ASSERT_TRUE(std::any_of(recorded.begin(), recorded.end(), [](auto& r) { return r.second > 0; }))
      << "no part was recorded before the folder filled";
  const std::string filler = small_->Fill();
  gated.release.Fire();

  // The stop reaches the engine's listener, as it reaches the window.
  {
    auto [wait, cancel] = base::WithTimeout(ctx, seconds(120));
    for (;;) {
      auto next = changed.Current();
      if (engine_->Err()) break;
      ASSERT_FALSE(next->Wait(wait)) << "the engine never reported that it stopped";
    }
    cancel();
  }
  EXPECT_NE(engine_->Err().Message().find("full"), std::string::npos) << engine_->Err().Message();
  engine_.reset();

  // Space freed, the program restarted: every job is still there with the parts it had
  // recorded, and everything completes without sending a recorded part again.
  (void)small_store_->Close();
  small_store_.reset();
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  OpenSmallStore();
  auto after = small_store_->Uploads(ctx, account_, svc_.origin());
  ASSERT_TRUE(after.ok());
  std::vector<std::pair<std::string, int64_t>> kept;  // upload, part
  for (const journal::Job& job : *after) {
    ASSERT_TRUE(recorded.count(job.ID)) << job.Candidate.Filename;
    EXPECT_GE(job.Parts.size(), recorded[job.ID]) << job.Candidate.Filename;
    recorded.erase(job.ID);
    for (const journal::Part& part : job.Parts) kept.emplace_back(job.UploadID, part.PartNumber);
  }
  EXPECT_TRUE(recorded.empty()) << "a job was lost";

  engine_ = queue::Engine::Start(ctx, *small_store_, *client_, account_, svc_.origin(), token_, {},
                                 clock_);
  auto [wait, cancel] = base::WithTimeout(ctx, seconds(240));
  std::vector<journal::Job> jobs;
  for (;;) {
    auto changes = small_store_->Changes();
    auto listed = small_store_->Uploads(ctx, account_, svc_.origin());
    ASSERT_TRUE(listed.ok());
    jobs = *listed;
    if (std::all_of(jobs.begin(), jobs.end(), Complete)) break;
    ASSERT_FALSE(changes->Wait(wait))
        << "not every job completed; engine: " << engine_->Err().Message();
  }
  cancel();
  ASSERT_EQ(jobs.size(), 3u);
  for (const journal::Job& job : jobs) {
    EXPECT_TRUE(http_.Get("/dev/uploads/" + job.UploadID + "/bytes").raw ==
                photos[job.Candidate.Path])
        << job.Candidate.Filename;
  }
  // A part that was on its way when the engine stopped may land after the new engine
  // asked what the service holds, and go again; a recorded part never does.
  const nlohmann::json puts = http_.Stats()["uploadPartPuts"];
  for (const auto& [upload, n] : kept) {
    EXPECT_EQ(puts[upload][std::to_string(n)], 1) << "upload " << upload << " part " << n;
  }
  EXPECT_FALSE(engine_->Err());
}

}  // namespace
}  // namespace brenvale::e2e
