// The intake against a real journal: the batches it writes, what a stop keeps, and the
// sentences the command line and the status line read, as tables.
#include "account/intake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "account/account_fixture.h"
#include "support/jpeg.h"

namespace brenvale::account {
namespace {

// Scans real folders of small JPEGs through RunIntake and writes them to the fixture's journal by
// way of an accept callback that also records the size of each batch. The tests compare three
// views of one run: the batch sizes, the sentence made from the outcome, and the number of jobs
// the journal then lists. The account and origin below are used both to write and to list, and
// must stay the same pair for the counts to match. The remaining tests check the text functions on
// their own, without a journal.
constexpr char kAccount[] = "acct-1";
constexpr char kOrigin[] = "http://127.0.0.1:9";

class IntakeTest : public testing::AccountTest {
 protected:
  // Writes to the real journal and remembers each batch's size.
  AcceptBatch countingAccept(std::vector<size_t>& sizes) {
    // Holds sizes by reference, so the caller's vector must outlive the callback.
    return [this, &sizes](const std::vector<journal::Candidate>& batch) {
      sizes.push_back(batch.size());
      return store_->Accept(base::Context::Background(), batch, {"gal-1", "", "Weddings"}, kAccount,
                            kOrigin);
    };
  }
  // A failed listing counts as 0, which shows up as a wrong number in the caller's check.
  size_t journalJobs() {
    auto all = store_->Uploads(base::Context::Background(), kAccount, kOrigin);
    return all.ok() ? all->size() : 0;
  }
  // A folder of count small JPEGs named IMG_0000.jpg, IMG_0001.jpg, …
  std::string photoFolder(const std::string& name, int count) {
    const std::string folder = dir_ / name;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "IMG_%04d.jpg", i);
      dir_.WriteFile(name + "/" + file, testing::EncodeJpeg(8, 8, static_cast<uint32_t>(i)));
    }
    return folder;
  }
};

TEST_F(IntakeTest, WritesTheJournalInBatchesOfAHundred) {
  const std::string folder = photoFolder("shoot", 250);
  std::vector<size_t> sizes;
  IntakeOutcome outcome = RunIntake(base::Context::Background(), {folder}, countingAccept(sizes));
  // 250 photos fill two batches of 100, and the remaining 50 are written when the scan ends.
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
  EXPECT_FALSE(outcome.Err);
  EXPECT_EQ(outcome.Added, 250);
  EXPECT_EQ(intakeResult(outcome), "Added 250 photos.");
  EXPECT_EQ(journalJobs(), 250u);

  // The same folder again: everything is already there.
  sizes.clear();
  outcome = RunIntake(base::Context::Background(), {folder}, countingAccept(sizes));
  EXPECT_EQ(intakeResult(outcome), "Added 0 photos. 250 already added.");
  EXPECT_EQ(journalJobs(), 250u);
}

TEST_F(IntakeTest, StoppingKeepsOnlyTheFullBatchesWritten) {
  // Photos waiting in an unfinished batch are dropped on a stop. After 150, the first 100 are in
  // the journal and 50 are lost; after 40, no batch was full and nothing is written.
  const struct {
    int stopAfter;
    const char* text;
    size_t written;
  } cases[] = {
      {150, "Stopped adding photos. 100 photos added.", 100},
      {40, "Stopped adding photos. 0 photos added.", 0},
  };
  for (const auto& c : cases) {
    // A fresh folder each round, so that every photo is new.
    const std::string folder = photoFolder("round" + std::to_string(c.stopAfter), 250);
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    // The real scan, stopped by the user once it has found stopAfter new photos.
    ScanPaths stoppedScan = [&](const base::Context& scanCtx, const std::vector<std::string>& paths,
                                const source::Emit& forward) {
      int found = 0;
      return source::Scan(scanCtx, paths, [&](journal::Candidate candidate) {
        base::Error err = forward(std::move(candidate));
        // Cancels after the photo has been passed on, so exactly stopAfter photos have reached the
        // intake when the stop takes effect.
        if (++found == c.stopAfter) cancel();
        return err;
      });
    };
    std::vector<size_t> sizes;
    // Both rounds share one journal: the second starts with the 100 jobs of the first, so only the
    // difference is compared.
    const size_t before = journalJobs();
    IntakeOutcome outcome = RunIntake(ctx, {folder}, countingAccept(sizes), stoppedScan);
    EXPECT_TRUE(outcome.Cancelled);
    EXPECT_EQ(intakeResult(outcome), c.text);
    EXPECT_EQ(journalJobs() - before, c.written);
    cancel();
  }
}

// The minus sign takes no part in the grouping: -999 gets no comma, -1234 gets one. The lowest
// int64_t has no positive counterpart in its type, so negating it before formatting would
// overflow.
TEST(IntakeTextsTest, FormatCountGroupsThousands) {
  const struct {
    int64_t count;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {-1234, "-1,234"},
      {-999, "-999"},
      {1234567, "1,234,567"},
      {100000, "100,000"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCount(c.count), c.text) << c.count;
}

TEST(IntakeTextsTest, PhotosSaysOnePhotoOnlyForOne) {
  const struct {
    int64_t count;
    const char* text;
  } cases[] = {{0, "0 photos"}, {1, "1 photo"}, {2, "2 photos"}, {1234, "1,234 photos"}};
  for (const auto& c : cases) EXPECT_EQ(photos(c.count), c.text) << c.count;
}

TEST(IntakeTextsTest, IntakeSummaryJoinsWhatHappened) {
  const struct {
    int64_t added;
    // In order: photos accepted, other files, unreadable files, and names that are not valid text.
    // "Already added" is what remains of the accepted: 3 accepted and 1 added leave 2, while 4
    // accepted, 1 added and 2 not added leave 1. Parts that come to zero are left out of the
    // sentence.
    source::Summary summary;
    const char* text;
    int64_t notAdded = 0;  // accepted, but held by a job under another path
  } cases[] = {
      {1, {3, 1, 2}, "Added 1 photo. 2 already added. Skipped 1 other file. 2 could not be read."},
      {0, {0, 0, 0}, "Added 0 photos."},
      {1234, {1234, 0, 0}, "Added 1,234 photos."},
      {0, {1500, 0, 0}, "Added 0 photos. 1,500 already added."},
      {2, {2, 2000, 0}, "Added 2 photos. Skipped 2,000 other files."},
      {5, {5, 0, 1}, "Added 5 photos. 1 could not be read."},
      {1,
       {4, 0, 0},
       "Added 1 photo. 1 already added. 2 not added (added before under another name).",
       2},
      {0, {1, 0, 0}, "Added 0 photos. 1 not added (added before under another name).", 1},
      {0,
       {0, 0, 0, 1},
       "Added 0 photos. 1 has a name that is not valid text. Rename it, then add it again."},
      {3,
       {3, 1, 1, 1200},
       "Added 3 photos. Skipped 1 other file. 1 could not be read. 1,200 have names that are "
       "not valid text. Rename them, then add them again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intakeSummary(c.added, c.summary, c.notAdded), c.text) << c.text;
  }
}

}  // namespace
}  // namespace brenvale::account
