// End to end: a folder of real JPEGs dropped on a connected window uploads to the real
// development service, and every row reaches "Ready".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include "brand/theme.h"
#include "e2e/devservice_process.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

// Runs the whole upload path against a service process instead of the scripted one. Pairing stores
// the credentials first, because the window built afterwards shares them and starts its engine
// from them. A gallery and scene are chosen before the drop, then the test polls the list model
// until the rows finish. Last, it checks the journal itself, so a list that merely looks finished
// is not enough.
class UploadEndToEndTest : public UploadFixture {};

TEST_F(UploadEndToEndTest, DroppedFolderUploadsToTheDevService) {
  e2e::DevServiceProcess service({"--auto-approve", "--poll-interval", "1"});
  ASSERT_FALSE(service.origin().empty());

  // Connect account once, as an approving browser would; the window then restores the
  // saved connection at its start.
  auto paired = connection(service.origin());
  ASSERT_FALSE(
      paired->Pair(base::Context::Background(), [](const api::Pairing&) { return base::Error(); }));
  auto& w = restoringWindow(paired);
  ASSERT_TRUE(w.Account().Now().engine != 0);
  chooseInAccount("gal-0002", "Quarry Open Day 2022", "sec-0002-1", "Part 1");

  // Twelve photos, two of them large enough to go in several parts.
  const std::string folder = dir_ / "Quarry";
  std::filesystem::create_directories(folder);
  constexpr int kPhotos = 12;
  for (int i = 0; i < kPhotos; ++i) {
    // Photos 0 and 1 are 18,000,000 bytes; the rest grow from 2,520,000 (i = 2) to 2,610,000 (i =
    // 11).
    const size_t bytes = i < 2 ? 18'000'000 : 2'500'000 + 10'000 * static_cast<size_t>(i);
    dir_.WriteFile("Quarry/DSC_" + std::to_string(4100 + i) + ".jpg",
                   testing::MakeJpeg(bytes, static_cast<uint32_t>(i + 1)));
  }
  testing::DropOn(w.window(), {QUrl::fromLocalFile(QString::fromStdString(folder))});
  ASSERT_TRUE(statusReads("Added 12 photos."));

  auto* model = list()->model();
  auto readyRows = [&] {
    int ready = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
      if (model->index(r, 0).data(Qt::AccessibleDescriptionRole).toString().endsWith("· Ready")) {
        ++ready;
      }
    }
    return ready;
  };
  bool midShot = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const int ready = readyRows();
        // The picture is taken only if a poll lands between 1 and 11 ready rows; a run that skips
        // that range still passes.
        if (!midShot && ready > 0 && ready < kPhotos) {
          testing::SaveScreenshot(w.window(), "upload_list_mid_upload");
          midShot = true;
        }
        return model->rowCount() == kPhotos && ready == kPhotos;
      },
      180000));
  ASSERT_TRUE(WaitUntil([&] { return named("count")->text() == "12 of 12 photos ready"; }));
  // Sizes are shown in decimal megabytes, so 18,000,000 bytes reads 18.0; row 0 must be one of the
  // two large photos.
  EXPECT_TRUE(model->index(0, 0)
                  .data(Qt::AccessibleDescriptionRole)
                  .toString()
                  .startsWith("Quarry Open Day 2022 / Part 1 · 18.0 / 18.0 MB"));
  // The fixture's jobs() reads under kAccount, so the journal is queried here with the paired
  // account's ID.
  auto listed = store_->Uploads(base::Context::Background(), connection_->Current.AccountID,
                                service.origin());
  ASSERT_TRUE(listed.ok());
  const auto& all = *listed;
  ASSERT_EQ(all.size(), static_cast<size_t>(kPhotos));
  for (const auto& job : all) EXPECT_FALSE(job.PhotoID.empty()) << job.Candidate.Filename;
  testing::SaveScreenshot(w.window(), "upload_list_finished");

  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  testing::SaveScreenshot(w.window(), "upload_list_finished_dark");
  // The theme belongs to the application, which outlives this test, so the standard palette is put
  // back.
  brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());
}

}  // namespace
}  // namespace brenvale::ui
