// Photos handed over by other programs: they wait, saying for what, until photos may
// be added, then go through the intake into the chosen gallery; they queue behind an
// intake that runs, and Discard drops the ones that wait.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

class HandoffTest : public UploadFixture {
 protected:
  Window& window() {
    makeWindow();
    window_->OnHandedOver = [this](const std::string& id) { handedOver_.push_back(id); };
    window_->Show();
    return *window_;
  }
  static std::string id(char c) { return std::string(32, c); }
  QLabel* waiting() const { return named("handoffWaiting"); }
  QString waitingText() const {
    return waiting()->isVisibleTo(window_->window()) ? waiting()->text() : "";
  }

  std::vector<std::string> handedOver_;
};

TEST_F(HandoffTest, WaitsSayingWhatForAndGoesOnceAGalleryIsChosen) {
  Window& w = window();
  const std::string folder = photoFolder("shoot", 3);
  const std::string loose = photoFolder("loose", 2);
  w.HandOver({id('a'), {loose + "/IMG_0000.jpg", loose + "/IMG_0001.jpg", folder}, 1});
  EXPECT_EQ(waitingText(), "Connect your account to upload 2 photos and 1 folder.");
  testing::SaveScreenshot(w.window(), "handoff_waiting");

  connectWith(NoEngine(), kNoGallery);
  EXPECT_EQ(waitingText(), "Choose a gallery to upload 2 photos and 1 folder.");
  EXPECT_TRUE(handedOver_.empty());
  EXPECT_TRUE(jobs().empty());

  ASSERT_TRUE(w.Account().ChooseGallery("gal-1", "Weddings"));
  EXPECT_TRUE(statusReads("Added 5 photos."));
  EXPECT_EQ(waitingText(), "");
  EXPECT_EQ(handedOver_, std::vector<std::string>{id('a')});
  ASSERT_EQ(jobs().size(), 5u);
  EXPECT_EQ(jobs().front().Destination.GalleryID, "gal-1");

  // The same photos again, from another request: the intake's duplicate rule holds.
  w.HandOver({id('b'), {folder}, 1});
  EXPECT_TRUE(statusReads("Added 0 photos. 3 already added."));
  EXPECT_EQ(jobs().size(), 5u);
}

TEST_F(HandoffTest, QueuesBehindARunningIntakeAndDiscardDropsWhatWaits) {
  Window& w = window();
  connectWith(NoEngine());
  const std::string first = photoFolder("first", 3);
  const std::string second = photoFolder("second", 2);
  // Another program holds the journal's write lock, so the first intake waits.
  auto hold = holdJournal();
  w.AddPaths({first});
  w.HandOver({id('c'), {second}, 1});
  w.HandOver({id('c'), {second}, 1});  // the same request again is taken once
  EXPECT_EQ(waitingText(), "Adding 1 folder next.");
  hold->Release();

  EXPECT_TRUE(statusReads("Added 2 photos."));
  EXPECT_EQ(jobs().size(), 5u);
  EXPECT_EQ(handedOver_, std::vector<std::string>{id('c')});

  // Without a gallery, photos wait until the user drops them.
  connectWith(NoEngine(), kNoGallery);
  w.HandOver({id('d'), {first + "/IMG_0000.jpg"}, 0});
  EXPECT_EQ(waitingText(), "Choose a gallery to upload 1 photo.");
  w.window()->findChild<QPushButton*>("cancelHandoff")->click();
  EXPECT_EQ(waitingText(), "");
  EXPECT_EQ(handedOver_, (std::vector<std::string>{id('c'), id('d')}));
  // A gallery chosen now starts nothing.
  ASSERT_TRUE(w.Account().ChooseGallery("gal-1", "Weddings"));
  ASSERT_TRUE(WaitUntil([&] { return w.destination().Gallery == "gal-1"; }));
  EXPECT_FALSE(testing::FindButton(w.window(), "Stop adding")->isVisibleTo(w.window()));
  EXPECT_EQ(jobs().size(), 5u);
}

}  // namespace
}  // namespace brenvale::ui
