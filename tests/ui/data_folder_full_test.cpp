// The data folder fills up while uploads wait: the connected window's engine cannot
// save its progress and the window says so; the list stays whole, and once space is
// freed and the window opened again, every photo uploads to the development service.
// Needs a small tmpfs for the data folder (root or CAP_SYS_ADMIN); skips otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "e2e/devservice_process.h"
#include "source/scan.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

class DataFolderFullTest : public UploadFixture {
 protected:
  void SetUp() override {
    UploadFixture::SetUp();
    small_ = dir_ / "small";
    ASSERT_EQ(::mkdir(small_.c_str(), 0700), 0);
    if (::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a small file system for the data folder here ("
                   << std::strerror(errno) << "); needs root or CAP_SYS_ADMIN";
    }
    mounted_ = true;
    (void)store_->Close();
    reopen();
  }
  void TearDown() override {
    UploadFixture::TearDown();
    if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
  }

  void reopen() {
    auto opened = journal::Open(base::Context::Background(), small_ + "/queue.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error().Message();
    store_ = std::move(*opened);
  }

  // Fills the small file system to its last byte; returns the filler's path.
  std::string fill() {
    const std::string filler = small_ + "/filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    const std::string block(64 * 1024, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
    return filler;
  }

  // A window on store_ that restores the saved connection, as at a program start.
  Window& openWindow(const std::shared_ptr<api::Connection>& paired) {
    connection_ = std::make_shared<api::Connection>(paired->Client, paired->Credentials);
    auto& w = makeWindow();
    w.ConfigureConnection(connection_);
    w.Start();
    EXPECT_TRUE(WaitUntil([&] { return WindowTestAccess::engine(w) != nullptr; }, 30000));
    return w;
  }

  int readyRows() const {
    auto* model = list()->model();
    int ready = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
      if (model->index(r, 0).data(Qt::AccessibleDescriptionRole).toString().endsWith("· Ready")) {
        ++ready;
      }
    }
    return ready;
  }

  std::string small_;
  bool mounted_ = false;
};

TEST_F(DataFolderFullTest, UploadsStopWithTheirStatusAndFinishAfterSpaceIsFreed) {
  e2e::DevServiceProcess service({"--auto-approve", "--poll-interval", "1"});
  ASSERT_FALSE(service.origin().empty());
  auto paired = connection(service.origin());
  ASSERT_FALSE(
      paired->Pair(base::Context::Background(), [](const api::Pairing&) { return base::Error(); }));

  // Three photos added in an earlier session; then the data folder fills up.
  constexpr int kPhotos = 3;
  for (int i = 0; i < kPhotos; ++i) {
    dir_.WriteFile("photos/DSC_" + std::to_string(i) + ".jpg",
                   testing::MakeJpeg(2'000'000, static_cast<uint32_t>(i + 1)));
  }
  std::vector<journal::Candidate> found;
  source::Scan(base::Context::Background(), {dir_ / "photos"}, [&](journal::Candidate c) {
    found.push_back(std::move(c));
    return base::Error();
  });
  auto added =
      store_->AcceptUploads(base::Context::Background(), found, {"gal-0001", "", "Gallery"},
                            paired->Current.AccountID, service.origin());
  ASSERT_TRUE(added.ok() && *added == kPhotos);
  const std::string filler = fill();

  auto& w = openWindow(paired);
  EXPECT_TRUE(statusReads(
      "Uploads stopped because progress could not be saved. Check free space and reopen the "
      "uploader."));
  EXPECT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == kPhotos; }))
      << "the stop hides no upload";
  EXPECT_EQ(readyRows(), 0);
  testing::SaveScreenshot(w.window(), "upload_list_data_folder_full");

  // Space freed and the uploader reopened: everything uploads.
  window_.reset();
  (void)store_->Close();
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  reopen();
  openWindow(paired);
  EXPECT_TRUE(WaitUntil(
      [&] { return list()->model()->rowCount() == kPhotos && readyRows() == kPhotos; }, 180000));
  auto listed =
      store_->Uploads(base::Context::Background(), paired->Current.AccountID, service.origin());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), static_cast<size_t>(kPhotos));
  for (const auto& job : *listed) EXPECT_FALSE(job.PhotoID.empty()) << job.Candidate.Filename;
}

}  // namespace
}  // namespace brenvale::ui
