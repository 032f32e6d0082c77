// The data folder fills up while uploads wait: the connected window's engine cannot
// save its progress and the window says so; the list stays whole, and once space is
// freed and the window opened again, every photo uploads to the development service.
// Needs a small tmpfs for the data folder (root or CAP_SYS_ADMIN); skips otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "e2e/devservice_process.h"
#include "source/scan.h"
#include "support/small_disk.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

class DataFolderFullTest : public UploadFixture {
 protected:
  void SetUp() override {
    UploadFixture::SetUp();
    small_ = std::make_unique<testing::SmallDisk>(dir_ / "small", "4m");
    if (!small_->mounted()) GTEST_SKIP() << small_->skipReason();
    (void)store_->Close();
    reopen();
  }
  void TearDown() override {
    UploadFixture::TearDown();
    small_.reset();
  }

  void reopen() {
    auto opened = journal::Open(base::Context::Background(), *small_ / "queue.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error().Message();
    store_ = std::move(*opened);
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

  std::unique_ptr<testing::SmallDisk> small_;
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
  const std::string filler = small_->Fill();

  auto& w = restoringWindow(paired);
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
  restoringWindow(paired);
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
