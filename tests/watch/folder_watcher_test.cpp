// The folder watcher on real folders: a slow writer's photo is handed over once and
// whole, photos moved in and those in folders made later are found, an unfinished JPEG
// is reported as incomplete, a scan at the start finds what arrived meanwhile, rescans
// hand nothing over twice, a replaced photo is handed over again, a polled folder is
// scanned on its timer, and a folder that goes away and comes back is followed.
#include "watch/folder_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/jpeg.h"
#include "support/temp_dir.h"

namespace brenvale::watch {
namespace {

using namespace std::chrono_literals;

// What a watcher reported, for the test to wait on; the photos named in refuse are not
// taken the first refuse[path] times they are handed over.
class Reports {
 public:
  FolderWatcher::Found found() {
    return [this](const Arrivals& arrivals) {
      std::lock_guard lock(mu_);
      std::vector<std::string> left;
      for (const auto& path : arrivals.ready) {
        ++ready_[path];
        if (refuse_[path] > 0) {
          --refuse_[path];
          left.push_back(path);
        }
      }
      for (const auto& path : arrivals.incomplete) ++incomplete_[path];
      cv_.notify_all();
      return left;
    };
  }
  void Refuse(const std::string& path, int times) {
    std::lock_guard lock(mu_);
    refuse_[path] = times;
  }
  FolderWatcher::Changed changed() {
    return [this](const Status& status) {
      std::lock_guard lock(mu_);
      statuses_.push_back(status);
      cv_.notify_all();
    };
  }
  // Waits until path was reported ready (incomplete: as incomplete) at least times.
  bool WaitFor(const std::string& path, bool incomplete = false, int times = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] {
      auto& seen = incomplete ? incomplete_ : ready_;
      return seen.count(path) && seen[path] >= times;
    });
  }
  bool WaitForMode(Mode mode) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s,
                        [&] { return !statuses_.empty() && statuses_.back().mode == mode; });
  }
  int Ready(const std::string& path) {
    std::lock_guard lock(mu_);
    return ready_.count(path) ? ready_[path] : 0;
  }
  std::map<std::string, int> AllReady() {
    std::lock_guard lock(mu_);
    return ready_;
  }
  int Incomplete(const std::string& path) {
    std::lock_guard lock(mu_);
    return incomplete_.count(path) ? incomplete_[path] : 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> ready_, incomplete_, refuse_;
  std::vector<Status> statuses_;
};

class FolderWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(root_.c_str(), 0700), 0); }

  std::unique_ptr<FolderWatcher> watch(Options options = {}) {
    if (options.settle == Options{}.settle) options.settle = 200ms;
    auto watcher = FolderWatcher::Start(root_, options, reports_.found(), reports_.changed());
    EXPECT_TRUE(watcher.ok());
    return watcher.ok() ? std::move(*watcher) : nullptr;
  }
  // A photo written elsewhere and moved in whole.
  std::string photo(const std::string& name, uint32_t seed = 1) {
    const std::string staged =
        tmp_.WriteFile("staged-" + std::to_string(staged_++), testing::EncodeJpeg(16, 16, seed));
    const std::string path = root_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::rename(staged, path);
    return path;
  }

  testing::TempDir tmp_;
  const std::string root_ = tmp_ / "watched";
  Reports reports_;
  int staged_ = 0;
};

TEST_F(FolderWatcherTest, ASlowWritersPhotoIsHandedOverOnceAndWhole) {
  auto watcher = watch({.settle = 1s});
  ASSERT_TRUE(watcher);
  // 20 MB in 1 MB steps 200 ms apart, each step opened, appended and closed, as a
  // camera's FTP upload or a slow copy does.
  const std::string bytes = testing::MakeJpeg(20 << 20, 7);
  const std::string path = root_ + "/IMG_0001.jpg";
  for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
    std::ofstream(path, std::ios::binary | std::ios::app).write(bytes.data() + at, 1 << 20);
    std::this_thread::sleep_for(200ms);  // the writer's pace, not a wait for the watcher
  }
  ASSERT_TRUE(reports_.WaitFor(path));
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());

  // Rescans find it again but hand it over no more; a later photo shows they ran.
  watcher->Rescan();
  watcher->Rescan();
  const std::string later = photo("IMG_0002.jpg");
  ASSERT_TRUE(reports_.WaitFor(later));
  EXPECT_EQ(reports_.Ready(path), 1);
}

TEST_F(FolderWatcherTest, PhotosMovedInOrWrittenInNewFoldersAreFoundAndUnfinishedOnesAreNot) {
  auto watcher = watch();
  ASSERT_TRUE(watcher);
  EXPECT_EQ(watcher->status(), (Status{Mode::kWatching, ""}));

  const std::string moved = photo("moved in.JPEG");
  // A folder made later, with photos written into it at once: before the watcher can
  // have watched it, or after.
  const std::string nested = photo("2026/12-16/ceremony/IMG_0100.jpg");
  const std::string nextDoor = photo("2026/12-16/ceremony/IMG_0101.jpg", 2);
  // A JPEG whose writer stopped halfway, and a file that is no photo.
  const std::string whole = testing::MakeJpeg(4000, 3);
  const std::string cut = tmp_.WriteFile("cut.jpg", whole.substr(0, 2000));
  std::filesystem::rename(cut, root_ + "/cut.jpg");
  tmp_.WriteFile("watched/notes.txt", "not a photo");

  EXPECT_TRUE(reports_.WaitFor(moved));
  EXPECT_TRUE(reports_.WaitFor(nested));
  EXPECT_TRUE(reports_.WaitFor(nextDoor));
  EXPECT_TRUE(reports_.WaitFor(root_ + "/cut.jpg", /*incomplete=*/true));
  const auto ready = reports_.AllReady();
  EXPECT_EQ(ready.size(), 3u);
  EXPECT_EQ(reports_.Incomplete(root_ + "/cut.jpg"), 1);
}

TEST_F(FolderWatcherTest, WhatArrivedMeanwhileIsFoundAtTheStartAndAReplacedPhotoAgain) {
  // Photos that came while nothing watched, some in folders.
  std::vector<std::string> earlier;
  for (int i = 0; i < 30; ++i) {
    earlier.push_back(photo("day" + std::to_string(i % 3) + "/IMG_" + std::to_string(i) + ".jpg",
                            static_cast<uint32_t>(i)));
  }
  auto watcher = watch();
  ASSERT_TRUE(watcher);
  for (const auto& path : earlier) ASSERT_TRUE(reports_.WaitFor(path)) << path;

  // Replaced in place by another version: handed over again. Every other photo stays
  // handed over once, however often the tree is scanned (as after an overflow).
  photo("day0/IMG_0.jpg", 99);
  for (int i = 0; i < 3; ++i) watcher->Rescan();
  const std::string marker = photo("marker.jpg");
  ASSERT_TRUE(reports_.WaitFor(marker));
  std::map<std::string, int> ready = reports_.AllReady();
  for (const auto& path : earlier) {
    EXPECT_EQ(ready[path], path == root_ + "/day0/IMG_0.jpg" ? 2 : 1) << path;
  }
}

TEST_F(FolderWatcherTest, APhotoTheReceiverCouldNotTakeIsHandedOverAgainUntilItIsTaken) {
  // Events and the slow timer alike: nothing else happens to the photo meanwhile.
  for (const bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "polled" : "events");
    auto watcher = watch({.poll = 300ms, .retry = 300ms, .forcePoll = polled});
    ASSERT_TRUE(watcher);
    const std::string name = polled ? "IMG_0002.jpg" : "IMG_0001.jpg";
    reports_.Refuse(root_ + "/" + name, 2);
    const std::string refused = photo(name);
    ASSERT_TRUE(reports_.WaitFor(refused, false, 3));

    // Taken the third time, it stays taken: rescans and later photos hand it over no more.
    watcher->Rescan();
    const std::string later = photo(polled ? "IMG_1002.jpg" : "IMG_1001.jpg");
    ASSERT_TRUE(reports_.WaitFor(later));
    watcher->Rescan();
    const std::string last = photo(polled ? "IMG_2002.jpg" : "IMG_2001.jpg");
    ASSERT_TRUE(reports_.WaitFor(last));
    EXPECT_EQ(reports_.Ready(refused), 3);
    EXPECT_EQ(reports_.Ready(later), 1);
  }
}

TEST_F(FolderWatcherTest, APolledFolderIsScannedOnItsTimerAndAFolderThatGoesIsFollowed) {
  auto watcher = watch({.poll = 300ms, .forcePoll = true});
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(reports_.WaitForMode(Mode::kPolled));
  EXPECT_EQ(watcher->status().reason, "polled");
  const std::string path = photo("IMG_0001.jpg");
  EXPECT_TRUE(reports_.WaitFor(path));

  std::filesystem::remove_all(root_);
  ASSERT_TRUE(reports_.WaitForMode(Mode::kGone));
  const std::string back = photo("IMG_0002.jpg");
  ASSERT_TRUE(reports_.WaitForMode(Mode::kPolled));
  EXPECT_TRUE(reports_.WaitFor(back));
}

TEST_F(FolderWatcherTest, AWatchedFolderThatGoesAndComesBackIsWatchedAgain) {
  auto watcher = watch({.poll = 300ms});
  ASSERT_TRUE(watcher);
  std::filesystem::remove_all(root_);
  ASSERT_TRUE(reports_.WaitForMode(Mode::kGone));
  ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
  ASSERT_TRUE(reports_.WaitForMode(Mode::kWatching));
  EXPECT_TRUE(reports_.WaitFor(photo("IMG_0003.jpg")));
}

// A receiver that throws (its journal failed in a way nobody foresaw) loses what it was
// given, never the watcher: the next photo is handed over as ever.
TEST_F(FolderWatcherTest, AReceiverThatThrowsLeavesTheWatcherWatching) {
  bool thrown = false;  // the watcher's thread only
  std::promise<void> failed;
  auto found = reports_.found();
  auto watcher = FolderWatcher::Start(root_, {.settle = 200ms},
                                      [&](const Arrivals& arrivals) -> std::vector<std::string> {
                                        if (!thrown) {
                                          thrown = true;
                                          failed.set_value();
                                          throw std::runtime_error("the receiver failed");
                                        }
                                        return found(arrivals);
                                      });
  ASSERT_TRUE(watcher.ok());
  photo("IMG_0001.jpg");
  ASSERT_EQ(failed.get_future().wait_for(30s), std::future_status::ready);
  const std::string next = photo("later/IMG_0002.jpg", 2);
  ASSERT_TRUE(reports_.WaitFor(next));
  EXPECT_EQ((*watcher)->status(), (Status{Mode::kWatching, ""}));
}

TEST(HasJpegEnd, FindsTheEndMarkerNearTheEndOnly) {
  testing::TempDir tmp;
  const std::string jpeg = testing::EncodeJpeg(8, 8);
  EXPECT_TRUE(HasJpegEnd(tmp.WriteFile("whole.jpg", jpeg)));
  EXPECT_TRUE(HasJpegEnd(tmp.WriteFile("padded.jpg", jpeg + std::string(32, '\0'))));
  EXPECT_FALSE(HasJpegEnd(tmp.WriteFile("cut.jpg", jpeg.substr(0, jpeg.size() - 2))));
  EXPECT_FALSE(HasJpegEnd(tmp.WriteFile("far.jpg", jpeg + std::string(200, '\0'))));
  EXPECT_FALSE(HasJpegEnd(tmp / "missing.jpg"));
}

}  // namespace
}  // namespace brenvale::watch
