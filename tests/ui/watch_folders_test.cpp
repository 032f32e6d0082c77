// The watch folders in the window: added through Settings → Watch folders into the
// gallery chosen in the window, photos saved into them becoming rows, the line under the
// destination, pause, resume and remove, the refusals, and the texts of every state.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <filesystem>

#include "account/watches.h"
#include "brand/theme.h"
#include "support/scoped_env.h"
#include "ui/dispatch.h"
#include "ui/qt_text.h"
#include "ui/upload_fixture.h"
#include "ui/watch_folders_panel.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

// Drives watch folders with real files in the temporary folder and reads the outcome back from the
// window's line, the rows and tool tips in Settings, and the journal's jobs. startWatches joins
// the two sides: the watches work on the window's own journal and report a change by posting
// WatchesChanged to the window, so checks that follow a file operation mostly have to wait. The
// window is handed a plain pointer to the watches, which is why teardown takes it back before
// destroying them. The last test needs neither window nor files and checks the texts alone.
class WatchFoldersTest : public UploadFixture {
 protected:
  void TearDown() override {
    if (window_) window_->UseWatches(nullptr);
    // The watches were built over the store and post to the window, so they are destroyed while
    // both still exist.
    watches_.reset();
    UploadFixture::TearDown();
  }

  // Watches for account (the window's), with photos taken as soon as they were closed.
  void startWatches(account::Account& account) {
    watches_ = std::make_unique<account::Watches>(account, *store_,
                                                  watch::Options{.settle = base::Duration(0)});
    // Set before Start, so that even the first change reported finds the window knowing its
    // watches.
    window_->UseWatches(watches_.get());
    Window* w = window_.get();
    // Start returns an error that is empty on success. The callback holds the window's bare
    // pointer, so the watches must be gone before the window is; TearDown keeps that order.
    ASSERT_FALSE(watches_->Start([w] { PostTo(w, [w] { w->WatchesChanged(); }); }));
  }
  // Settings → Watch folders…
  QDialog* openDialog() {
    window_->window()->findChild<QAction*>("watchFoldersAction")->trigger();
    // findChildren also returns hidden dialogs, so the title alone is not enough. Nothing is
    // waited for: the dialog has to be up when trigger() returns, or the result is null.
    for (auto* dialog : window_->window()->findChildren<QDialog*>()) {
      if (dialog->windowTitle() == "Watch folders" && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }
  WatchFoldersPanel& panel() const { return window_->watchFolders(); }
  // Gives an empty string for a row that does not exist, so a wait can call it before the row has
  // arrived.
  QString rowText(int row) const {
    auto* item = panel().list()->item(row);
    return item ? item->text() : QString();
  }
  // A hidden label reads as empty, whatever text it still holds. isVisibleTo looks only at the
  // label and its parents below the window, so the answer does not depend on the window itself
  // being on screen.
  QString line() const {
    auto* label = named("watchFolders");
    return label->isVisibleTo(window_->window()) ? label->text() : QString();
  }

  // The account the watches are built on in the test that shows two. Declared before watches_, it
  // is destroyed after them, since members go in reverse order.
  std::shared_ptr<account::Account> first_;
  std::unique_ptr<account::Watches> watches_;
};

TEST_F(WatchFoldersTest, AFolderAddedInSettingsUploadsWhatIsSavedIntoItUntilPausedOrRemoved) {
  connectedWindow();
  window_->Show();
  startWatches(window_->Account());
  // Folders in the home folder are shown from "~".
  testing::ScopedEnv home("HOME", dir_.path());
  const std::string folder = dir_ / "Pictures/Tethered";
  std::filesystem::create_directories(folder);
  // What choosing a folder yields when Add is clicked. It stays set, so the second click further
  // down offers the same folder again and makes the duplicate.
  folderChoice_ = folder;

  QDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(named("watchFoldersNote")->text(),
            "Photos saved into a new watch folder upload to Weddings.");
  ASSERT_TRUE(panel().addButton()->isEnabled());
  panel().addButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return panel().list()->count() == 1; }));
  // The row can appear before its state has settled, so its text gets a wait of its own.
  EXPECT_TRUE(WaitUntil([&] { return rowText(0) == "~/Pictures/Tethered\nWeddings · Watching"; }))
      << rowText(0).toStdString();
  // The line names the folder by its last component, where the row gives the path from the home
  // folder.
  EXPECT_EQ(line(), "Tethered: Watching");
  testing::SaveScreenshot(dialog, "watch_folders_light");
  // The theme belongs to the application and not to the dialog, so the standard palette is put
  // back after the picture; otherwise the rest of the run would stay dark.
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  testing::SaveScreenshot(dialog, "watch_folders_dark");
  brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());

  // A photo saved into the folder, and one in a sub-folder made later, become rows.
  dir_.WriteFile("Pictures/Tethered/IMG_0001.jpg", testing::EncodeJpeg(8, 8, 1));
  std::filesystem::create_directories(folder + "/card2");
  dir_.WriteFile("Pictures/Tethered/card2/IMG_0002.jpg", testing::EncodeJpeg(8, 8, 2));
  ASSERT_TRUE(WaitUntil([&] { return list()->model()->rowCount() == 2; }));
  // The photo in card2 goes to the gallery of the folder being watched; a sub-folder has no
  // destination of its own.
  for (const auto& job : jobs())
    EXPECT_EQ(job.Destination.GalleryID, "gal-1") << job.Candidate.Path;
  EXPECT_TRUE(WaitUntil([&] { return line() == "Tethered: Watching · 2 photos added"; }))
      << line().toStdString();
  testing::SaveScreenshot(window_->window(), "window_watch_folders");
  EXPECT_TRUE(window_->tray()->toolTip().endsWith("\nWatch folders: 2 photos added"))
      << window_->tray()->toolTip().toStdString();

  // A photo whose end never arrived is listed, not uploaded.
  const std::string whole = testing::EncodeJpeg(8, 8, 9);
  // The last two bytes of a JPEG are its end marker, so leaving them off makes a file that looks
  // like one whose writer stopped early.
  dir_.WriteFile("Pictures/Tethered/CUT.jpg", whole.substr(0, whole.size() - 2));
  ASSERT_TRUE(WaitUntil([&] {
    return line() == "Tethered: Watching · 2 photos added · 1 incomplete photo";
  })) << line().toStdString();
  EXPECT_EQ(named("watchFolders")->toolTip(),
            "Incomplete, not uploaded:\n~/Pictures/Tethered/CUT.jpg");
  EXPECT_EQ(jobs().size(), 2u);

  // The same folder again for the same gallery is refused.
  panel().addButton()->click();
  EXPECT_TRUE(statusReads("This folder is already watched for this gallery."));
  EXPECT_EQ(panel().list()->count(), 1);

  // Paused, it takes nothing; resumed, it takes what arrived meanwhile.
  panel().list()->setCurrentRow(0);
  ASSERT_EQ(panel().pauseButton()->text(), "Pause");
  panel().pauseButton()->click();
  // The row gives the state and the incomplete photos but not how many were added; that count is
  // only in the window's line.
  ASSERT_TRUE(WaitUntil(
      [&] { return rowText(0) == "~/Pictures/Tethered\nWeddings · Paused · 1 incomplete photo"; }));
  EXPECT_EQ(panel().pauseButton()->text(), "Resume");
  dir_.WriteFile("Pictures/Tethered/IMG_0003.jpg", testing::EncodeJpeg(8, 8, 3));
  EXPECT_EQ(jobs().size(), 2u);
  panel().pauseButton()->click();
  // Two jobs from before the pause and IMG_0003 make three; CUT.jpg is still not among them.
  ASSERT_TRUE(WaitUntil([&] { return jobs().size() == 3; }));
  EXPECT_TRUE(WaitUntil([&] {
    return line() == "Tethered: Watching · 3 photos added · 1 incomplete photo";
  })) << line().toStdString();
  EXPECT_EQ(panel().list()->item(0)->toolTip(),
            "Incomplete, not uploaded:\n~/Pictures/Tethered/CUT.jpg");

  // Removed, it is gone from Settings and the window, and takes nothing more.
  panel().list()->setCurrentRow(0);
  panel().removeButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return panel().list()->count() == 0; }));
  EXPECT_EQ(line(), "");
  dir_.WriteFile("Pictures/Tethered/IMG_0004.jpg", testing::EncodeJpeg(8, 8, 4));
  EXPECT_EQ(jobs().size(), 3u);
  dialog->close();
}

// One path goes through both states, so it has to move from the incomplete count to the added one
// and must not stay in both.
TEST_F(WatchFoldersTest, APhotoFinishedAfterItWasListedIncompleteUploadsOnceAndLeavesTheList) {
  connectedWindow();
  window_->Show();
  startWatches(window_->Account());
  testing::ScopedEnv home("HOME", dir_.path());
  const std::string folder = dir_ / "Pictures/Tethered";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(watches_->Add(folder, {"gal-1", "", "Weddings"}).ok());
  ASSERT_TRUE(WaitUntil([&] { return line() == "Tethered: Watching"; })) << line().toStdString();

  // The writer stopped before the end, then finished the file.
  const std::string whole = testing::EncodeJpeg(8, 8, 9);
  dir_.WriteFile("Pictures/Tethered/CUT.jpg", whole.substr(0, whole.size() - 2));
  ASSERT_TRUE(WaitUntil([&] { return line() == "Tethered: Watching · 1 incomplete photo"; }))
      << line().toStdString();
  EXPECT_EQ(named("watchFolders")->toolTip(),
            "Incomplete, not uploaded:\n~/Pictures/Tethered/CUT.jpg");
  dir_.WriteFile("Pictures/Tethered/CUT.jpg", whole);
  ASSERT_TRUE(WaitUntil([&] { return line() == "Tethered: Watching · 1 photo added"; }))
      << line().toStdString();
  EXPECT_EQ(named("watchFolders")->toolTip(), "");
  // The dialog was not opened while the photo was being finished, yet its row and tool tip must
  // show the settled state.
  ASSERT_TRUE(openDialog());
  EXPECT_EQ(rowText(0), "~/Pictures/Tethered\nWeddings · Watching");
  EXPECT_EQ(panel().list()->item(0)->toolTip(), "");
  ASSERT_EQ(jobs().size(), 1u);
  // The cut file was two bytes shorter, so the size tells that the job was made from the finished
  // one.
  EXPECT_EQ(jobs()[0].Candidate.Bytes, static_cast<int64_t>(whole.size()));
}

// A photo whose name is not text (another encoding's bytes) cannot upload: it is listed
// with why and what to do, beside an unfinished one, until a rename lets it go.
TEST_F(WatchFoldersTest, APhotoWhoseNameIsNotTextIsListedUntilItIsRenamed) {
  connectedWindow();
  window_->Show();
  startWatches(window_->Account());
  testing::ScopedEnv home("HOME", dir_.path());
  const std::string folder = dir_ / "Pictures/Tethered";
  const std::string whole = testing::EncodeJpeg(8, 8, 9);
  // Both files are there before the folder is added, so they have to be found by looking through
  // it and not by a change in it.
  dir_.WriteFile("Pictures/Tethered/CUT.jpg", whole.substr(0, whole.size() - 2));
  // The byte E9 is an accented e in Latin-1. In UTF-8 it opens a sequence of three bytes, which
  // the dot after it cannot continue, so the name is not valid text.
  const std::string misnamed = dir_.WriteFile("Pictures/Tethered/caf\xe9.jpg", whole);
  ASSERT_TRUE(watches_->Add(folder, {"gal-1", "", "Weddings"}).ok());
  ASSERT_TRUE(WaitUntil([&] {
    return line() ==
           "Tethered: Watching · 1 incomplete photo · 1 photo with a name that is not valid text";
  })) << line().toStdString();
  // Each kind of photo has its own heading and a blank line parts them. The byte that cannot be
  // decoded is shown as the replacement character, while the name on disk keeps it.
  EXPECT_EQ(named("watchFolders")->toolTip(),
            "Incomplete, not uploaded:\n~/Pictures/Tethered/CUT.jpg\n\n"
            "Name not valid text, not uploaded. Rename to upload:\n"
            "~/Pictures/Tethered/caf\uFFFD.jpg");
  EXPECT_TRUE(jobs().empty());

  const std::string renamed = folder + "/cafe.jpg";
  ASSERT_EQ(std::rename(misnamed.c_str(), renamed.c_str()), 0);
  // The rename moves the photo from the misnamed count to the added one; the unfinished photo
  // beside it stays listed.
  ASSERT_TRUE(WaitUntil([&] {
    return line() == "Tethered: Watching · 1 photo added · 1 incomplete photo";
  })) << line().toStdString();
  EXPECT_EQ(named("watchFolders")->toolTip(),
            "Incomplete, not uploaded:\n~/Pictures/Tethered/CUT.jpg");
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].Candidate.Path, renamed);
}

TEST_F(WatchFoldersTest, AFolderCanOnlyBeAddedForAConnectedAccountWithAGallery) {
  // The window shows one account after the other; the watches follow the first, kept
  // here so that it outlives them.
  makeWindow();
  window_->Show();
  first_ = std::make_shared<account::Account>(*store_, nullptr);
  window_->UseAccount(first_);
  startWatches(*first_);
  ASSERT_TRUE(openDialog());
  EXPECT_FALSE(panel().addButton()->isEnabled());
  // Account and gallery are both missing here, and the note asks for the account first.
  EXPECT_EQ(named("watchFoldersNote")->text(), "Connect your account to add a watch folder.");

  // Connected but with no gallery, the button stays disabled and only the note changes, so both
  // conditions are needed. The dialog is still open and has to follow the change.
  connectWith(NoEngine(), kNoGallery);
  EXPECT_FALSE(panel().addButton()->isEnabled());
  EXPECT_EQ(named("watchFoldersNote")->text(),
            "Choose a gallery in the window to add a watch folder.");
}

// Whole lines are compared, so the order of the parts is fixed as well: state, photos added,
// incomplete, misnamed. A count of zero leaves its part out.
TEST(WatchFolderTexts, EachStateAndCountReads) {
  using State = account::WatchState::State;
  // The last two arguments are counts. They fill the lists with one path repeated, since the line
  // tells how many there are and not which.
  auto state = [](State s, std::string reason = "", int64_t added = 0, size_t incomplete = 0,
                  size_t misnamed = 0) {
    account::WatchState w;
    w.watch.Folder = "/home/ana/Tethered";
    w.state = s;
    w.reason = std::move(reason);
    w.added = added;
    w.incomplete.assign(incomplete, "/home/ana/Tethered/IMG.jpg");
    w.misnamed.assign(misnamed, "/home/ana/Tethered/caf\xe9.jpg");
    return w;
  };
  // The counts cover one and several, for the singular and plural wording, and 1200 for the
  // thousands separator. For a polled folder the reason selects the sentence, so each of the three
  // reasons has a case.
  const struct {
    account::WatchState state;
    std::string line;
  } cases[] = {
      {state(State::kWatching), "Tethered: Watching"},
      {state(State::kWatching, "", 1), "Tethered: Watching · 1 photo added"},
      {state(State::kWatching, "", 1200, 1),
       "Tethered: Watching · 1,200 photos added · 1 incomplete photo"},
      {state(State::kPaused, "", 0, 3), "Tethered: Paused · 3 incomplete photos"},
      {state(State::kWatching, "", 2, 0, 1),
       "Tethered: Watching · 2 photos added · 1 photo with a name that is not valid text"},
      {state(State::kWatching, "", 0, 1, 2),
       "Tethered: Watching · 1 incomplete photo · 2 photos with names that are not valid text"},
      {state(State::kWaiting), "Tethered: Waits for its account to be connected"},
      {state(State::kGone), "Tethered: Folder not found"},
      {state(State::kPolled, "network folder"),
       "Tethered: Checked every minute: changes on network folders are not reported"},
      {state(State::kPolled, "no inotify watch left"),
       "Tethered: Checked every minute: the system’s limit of watched folders is reached"},
      {state(State::kPolled, "no events"),
       "Tethered: Checked every minute: changes are not reported"},
  };
  for (const auto& c : cases) EXPECT_EQ(watchLine(c.state).toStdString(), c.line);

  EXPECT_TRUE(watchTrayLine({}).isEmpty());
  // The tray adds up all folders without naming them, paused ones included: 2 and 1 give 3.
  EXPECT_EQ(
      watchTrayLine({state(State::kWatching, "", 2), state(State::kPaused, "", 1)}).toStdString(),
      "Watch folders: 3 photos added");
}

}  // namespace
}  // namespace brenvale::ui
