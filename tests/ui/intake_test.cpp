// Adding photos in the window: a journal that refuses writes, the refusals of AddPaths,
// the choosers and dropping onto the window.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <set>

#include "support/scoped_env.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::Answer;
using testing::DropOn;
using testing::FindButton;
using testing::GalleryJson;
using testing::Gate;
using testing::PageJson;
using testing::UploadFixture;
using testing::WaitUntil;

class IntakeTest : public UploadFixture {
 protected:
  // "Stop adding" is offered while an intake runs.
  bool adding() const {
    return FindButton(window_->window(), "Stop adding")->isVisibleTo(window_->window());
  }
};

TEST_F(IntakeTest, AddsAFolderFromTheChooserAndListsIt) {
  auto& w = connectedWindow();
  w.Show();
  folderChoice_ = photoFolder("shoot", 250);
  auto* folderButton = FindButton(w.window(), "Choose folder");
  ASSERT_TRUE(folderButton);
  ASSERT_TRUE(folderButton->isEnabled());
  folderButton->click();
  EXPECT_TRUE(statusReads("Added 250 photos."));
  // The list is filled separately from the status text, so it gets a wait of its own.
  EXPECT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 250; }));
  EXPECT_TRUE(WaitUntil([&] { return named("count")->text() == "0 of 250 photos ready"; }));
  EXPECT_TRUE(FindButton(w.window(), "Choose folder")->isEnabled());
  EXPECT_FALSE(FindButton(w.window(), "Stop adding")->isVisible());
  const auto all = jobs();
  ASSERT_EQ(all.size(), 250u);
  EXPECT_EQ(all.front().Destination.Name, "Weddings");
  EXPECT_EQ(all.front().Destination.GalleryID, "gal-1");
}

TEST_F(IntakeTest, ChooserOutcomesAndWhereTheChoosersOpen) {
  auto& w = connectedWindow();
  const std::string one = photoFolder("one", 1);
  const std::string three = photoFolder("three", 3);
  const std::string four = photoFolder("four", 4);
  // The desktop's Pictures folder, as the user's folder settings name it.
  const std::string pictures = dir_ / "Bilder";
  std::filesystem::create_directories(pictures);
  dir_.WriteFile("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures + "\"\n");
  testing::ScopedEnv configHome("XDG_CONFIG_HOME", dir_ / "config");
  // Makes sure that Qt really reads the settings written above. Otherwise the folders expected
  // below would be compared with the wrong place.
  ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString(),
            pictures);
  using Photos = std::vector<std::string>;
  // The cases build on each other in one window. The job counts add up: 1, then 3, then 7. Each
  // chooser opens in the folder of the last successful choice, so a dismissed or failed one leaves
  // Pictures in place and the fifth case opens in "one". The final case is dismissed and keeps the
  // earlier status text.
  const struct {
    const char* button;
    base::Result<Photos> photoChoice;
    base::Result<std::string> folderChoice;
    QString status;
    size_t jobs;
    std::string openedIn;
  } cases[] = {
      {"Choose photo", Photos(), std::string(), "", 0, pictures},  // dismissed: nothing happens
      {"Choose photo", base::Error::New("no portal"), std::string(),
       "Could not open this photo. Try choosing it again.", 0, pictures},
      {"Choose folder", Photos(), base::Error::New("denied"),
       "Could not open this folder. Check its permissions and try again.", 0, pictures},
      {"Choose photo", Photos{one + "/IMG_0000.jpg"}, std::string(), "Added 1 photo.", 1, pictures},
      // Several photos at once, in the folder of the last ones.
      {"Choose photo", Photos{three + "/IMG_0000.jpg", three + "/IMG_0002.jpg"}, std::string(),
       "Added 2 photos.", 3, one},
      {"Choose folder", Photos(), four, "Added 4 photos.", 7, three},
      {"Choose photo", Photos(), std::string(), "Added 4 photos.", 7, four},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    photoChoice_ = c.photoChoice;
    folderChoice_ = c.folderChoice;
    FindButton(w.window(), c.button)->click();
    EXPECT_TRUE(WaitUntil([&] { return !adding(); }));
    EXPECT_TRUE(statusReads(c.status)) << c.button << " " << c.status.toStdString();
    EXPECT_EQ(jobs().size(), c.jobs);
    ASSERT_FALSE(openedIn_.empty());
    EXPECT_EQ(openedIn_.back(), c.openedIn);
  }
}

TEST_F(IntakeTest, AJournalThatRefusesWritesKeepsWhatWasAccepted) {
  auto& w = connectedWindow();
  // Full after 100 jobs, the way a disk runs out of space.
  journalSql(
      "CREATE TRIGGER full BEFORE INSERT ON upload_jobs "
      "WHEN (SELECT count(*) FROM upload_jobs) >= 100 "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  // The first batch inserts while the table holds 0 to 99 jobs and goes through. The next insert
  // finds 100 and is aborted, which ends the intake with the first batch kept.
  w.AddPaths({photoFolder("shoot", 250)});
  EXPECT_TRUE(statusReads(
      "Added 100 photos. Could not add the remaining files. Check free space and folder access."));
  EXPECT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 100; }));
  EXPECT_EQ(jobs().size(), 100u);
  EXPECT_TRUE(FindButton(w.window(), "Choose folder")->isEnabled());
}

TEST_F(IntakeTest, RefusalsOnlySetTheStatusInTheirOrder) {
  auto& w = connectedWindow();
  const std::string folder = photoFolder("shoot", 3);
  // The chosen scene is gone from the gallery when its scenes are refreshed.
  service().Pages({{"", PageJson({GalleryJson("gal-1", "Weddings", {{"s1", "Ceremony"}})})}});
  FindButton(w.window(), "Refresh")->click();
  ASSERT_TRUE(WaitUntil([&] { return sceneSelect()->findText("Ceremony") >= 0; }));
  sceneSelect()->setCurrentIndex(sceneSelect()->findText("Ceremony"));
  ASSERT_EQ(w.destination().Scene, "s1");
  // The same gallery now comes without scenes, so the refresh finds that the chosen scene s1 is
  // gone.
  service().Pages({{"", PageJson({GalleryJson("gal-1", "Weddings")})}});
  FindButton(w.window(), "Refresh")->click();
  ASSERT_TRUE(statusReads("This scene is no longer available. Choose another scene."));

  // A disconnect that the service holds keeps the connection busy. The handler keeps
  // the gate, which may be opened while it still waits.
  auto held = std::make_shared<Gate>();
  service().Disconnect([held](const httplib::Request&, httplib::Response& res) {
    held->Wait();
    Answer(res, nlohmann::json::object());
  });
  // Waits until the button reads "Cancel", the sign that the disconnect is under way. AddPaths
  // called earlier could still find the connection free.
  auto disconnecting = [&] {
    w.Account().Disconnect();
    return WaitUntil(
        [&] { return w.window()->findChild<QPushButton*>("connect")->text() == "Cancel"; });
  };
  auto cancelled = [&] {
    w.Account().Cancel();
    return WaitUntil([&] { return connectButtonHidden(); });
  };

  ASSERT_TRUE(disconnecting());
  // Two reasons to refuse apply here, the missing scene and the busy connection. The scene is
  // checked first, so its message is the one shown.
  w.AddPaths({folder});
  EXPECT_EQ(statusText(), "Choose an available scene before adding photos.");
  EXPECT_FALSE(adding());
  ASSERT_TRUE(cancelled());

  // Removes the scene problem, so that only the busy connection is left to refuse the next call.
  sceneSelect()->setCurrentIndex(sceneSelect()->findText("No scene"));
  ASSERT_TRUE(disconnecting());
  w.AddPaths({folder});
  EXPECT_EQ(statusText(), "Connect your account and choose a gallery first.");
  EXPECT_FALSE(adding());
  ASSERT_TRUE(cancelled());

  held->Open();

  // Without a window connection at all.
  makeWindow();
  // Goes through window_, because w was bound to the window from before makeWindow.
  window_->AddPaths({folder});
  EXPECT_EQ(statusText(), "Connect your account and choose a gallery first.");
  EXPECT_FALSE(adding());
  // Covers all three refused calls: none of them wrote a job.
  EXPECT_TRUE(jobs().empty());
}

TEST_F(IntakeTest, AddingDuringAnIntakeLeavesItAlone) {
  auto& w = connectedWindow();
  const std::string first = photoFolder("first", 3);
  const std::string second = photoFolder("second", 2);
  // Another program holds the journal's write lock, so the intake waits at its write.
  auto hold = holdJournal();

  w.AddPaths({first});
  EXPECT_EQ(statusText(), "Adding photos…");
  EXPECT_TRUE(FindButton(w.window(), "Stop adding")->isVisibleTo(w.window()));
  EXPECT_FALSE(FindButton(w.window(), "Choose photo")->isEnabled());
  // A second AddPaths is refused, not queued, and its photos are not remembered. Only the status
  // changes, and the running intake carries on.
  w.AddPaths({second});
  EXPECT_EQ(statusText(), "Photos are still being added. Wait a moment before adding more.");

  hold->Release();
  EXPECT_TRUE(statusReads("Added 3 photos."));
  const auto all = jobs();
  ASSERT_EQ(all.size(), 3u);
  // The prefix check shows that the three jobs are those of the first folder; the count alone
  // would not tell where they came from.
  for (const auto& job : all)
    EXPECT_EQ(job.Candidate.Path.rfind(first, 0), 0u) << job.Candidate.Path;
}

TEST_F(IntakeTest, DropTakesOnlyFileItems) {
  auto& w = connectedWindow();
  w.Show();
  const std::string photo = photoFolder("drop", 2) + "/IMG_0001.jpg";

  // Neither address is a local file, so the drop does nothing at all: no intake starts and no
  // message appears.
  DropOn(w.window(), {QUrl("https://example.com/a.jpg"), QUrl("mailto:a@b.c")});
  EXPECT_FALSE(status()->isVisible());
  EXPECT_FALSE(adding());

  // In a mixed drop the web and network addresses are passed over without an error, although they
  // end like photos. The folder holds two photos, but only the dropped one is added.
  DropOn(w.window(), {QUrl("https://example.com/IMG_0000.jpg"),
                      QUrl::fromLocalFile(QString::fromStdString(photo)),
                      QUrl("smb://server/share/IMG_0002.jpg")});
  EXPECT_TRUE(statusReads("Added 1 photo.")) << statusText().toStdString();
  const auto all = jobs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Candidate.Path, photo);
}

// A file manager sends a name in another encoding percent-encoded. Taken as text it
// would become another name (here one that is there too, so the wrong photo would go);
// taken as its bytes it is refused with its sentence, and so are such photos in folders.
TEST_F(IntakeTest, DroppedPhotosWhoseNamesAreNotTextAreRefusedWithTheirSentence) {
  auto& w = connectedWindow();
  w.Show();
  const std::string folder = photoFolder("drop", 1);
  const std::string valid = dir_.WriteFile("drop/caf\xc3\xa9.jpg", testing::EncodeJpeg(8, 8, 5));
  dir_.WriteFile("drop/caf\xe9.jpg", testing::EncodeJpeg(8, 8, 6));
  dir_.WriteFile("drop/caf\xef\xbf\xbd.jpg", testing::EncodeJpeg(8, 8, 7));  // U+FFFD
  dir_.WriteFile("drop/inner/\x80lone.jpg", testing::EncodeJpeg(8, 8, 8));
  dir_.WriteFile("drop/inner/over\xc0\xaflong.jpg", testing::EncodeJpeg(8, 8, 9));
  dir_.WriteFile("drop/inner/IMG_1.jpg", testing::EncodeJpeg(8, 8, 10));

  DropOn(w.window(),
         {QUrl::fromEncoded(QByteArray::fromStdString("file://" + folder) + "/caf%E9.jpg"),
          QUrl::fromEncoded(QByteArray::fromStdString("file://" + folder) +
                            "/caf%e9.jpg%00/IMG_0000.jpg")});
  EXPECT_TRUE(statusReads(
      "Added 0 photos. 1 has a name that is not valid text. Rename it, then add it again."))
      << statusText().toStdString();
  EXPECT_TRUE(jobs().empty());

  DropOn(w.window(), {QUrl::fromLocalFile(QString::fromStdString(valid)),
                      QUrl::fromLocalFile(QString::fromStdString(folder + "/inner"))});
  EXPECT_TRUE(
      statusReads("Added 2 photos. 2 have names that are not valid text. Rename them, "
                  "then add them again."))
      << statusText().toStdString();
  std::set<std::string> paths;
  for (const auto& job : jobs()) paths.insert(job.Candidate.Path);
  EXPECT_EQ(paths, (std::set<std::string>{valid, folder + "/inner/IMG_1.jpg"}));
}

}  // namespace
}  // namespace brenvale::ui
