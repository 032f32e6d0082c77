// The window's texts as tables: counts, photo counts, intake summaries and outcomes, row
// details. The command line writes the same English with the account's plain functions.
#include <gtest/gtest.h>

#include "ui/texts.h"

namespace brenvale::ui {
namespace {

TEST(TextsTest, FormatCountGroupsThousands) {
  // The sign takes no part in the grouping: -999 must not become "-,999". INT64_MIN is here
  // because its magnitude does not fit in int64_t, so simply negating it would overflow.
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
  for (const auto& c : cases) {
    EXPECT_EQ(countText(c.count).toStdString(), c.text) << c.count;
  }
}

TEST(TextsTest, PhotosSaysOnePhotoOnlyForOne) {
  const struct {
    int64_t count;
    const char* text;
  } cases[] = {{0, "0 photos"}, {1, "1 photo"}, {2, "2 photos"}, {1234, "1,234 photos"}};
  // Zero takes the plural, and the number is grouped as in countText.
  for (const auto& c : cases) {
    EXPECT_EQ(photosText(c.count).toStdString(), c.text) << c.count;
  }
}

TEST(TextsTest, IntakeSummaryJoinsWhatHappened) {
  // In order, the summary holds photos accepted, other files skipped, files that could not be read
  // and names that are not valid text. Already added is what remains of the accepted ones: with 4
  // accepted, 1 added and 2 not added, 1 is left. Parts that come to zero are left out, except for
  // the opening "Added 0 photos."
  const struct {
    int64_t added;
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
    EXPECT_EQ(intakeSummaryText(c.added, c.summary, c.notAdded).toStdString(), c.text) << c.text;
  }
}

TEST(TextsTest, AStoppedIntakeSaysHowManyPhotosItAdded) {
  const struct {
    int64_t added;
    const char* text;
  } cases[] = {
      {100, "Stopped adding photos. 100 photos added."},
      {0, "Stopped adding photos. 0 photos added."},
  };
  for (const auto& c : cases) {
    account::IntakeOutcome outcome;
    outcome.Added = c.added;
    // The outcome carries an error as well as the flag, as a cancelled intake would, yet the text
    // gives only the count and mentions no failure.
    outcome.Err = base::Canceled;
    outcome.Cancelled = true;
    EXPECT_EQ(intakeResultText(outcome).toStdString(), c.text) << c.text;
  }
}

TEST(TextsTest, DestinationNameFallsBackToTheGalleryId) {
  // The id replaces only an empty gallery name. An empty last part takes its separator with it, so
  // no " / " is left dangling.
  EXPECT_EQ(destinationName("Weddings", "gal-1", "Ceremony"), "Weddings / Ceremony");
  EXPECT_EQ(destinationName("", "gal-1", "Ceremony"), "gal-1 / Ceremony");
  EXPECT_EQ(destinationName("Weddings", "gal-1", ""), "Weddings");
}

// Builds a job of 20,000,000 bytes with no parts, which reads as "0.0 / 20.0 MB" because a
// megabyte here is a million bytes.
journal::Job job(const std::string& state, const std::string& control, const std::string& message) {
  journal::Job j;
  j.Candidate.Filename = "IMG_1.jpg";
  j.Candidate.Bytes = 20'000'000;
  j.Destination = {"gal-1", "sec-1", "Weddings / Ceremony"};
  j.State = state;
  j.Control = control;
  j.Message = message;
  return j;
}

TEST(TextsTest, UploadDetailShowsProgressAndState) {
  auto twoParts = job("uploading", "", "");
  // Two parts of 8,388,608 bytes make 16,777,216, shown as 16.8 MB.
  twoParts.Parts = {{1, 8'388'608}, {2, 8'388'608}};
  auto unnamed = job("queued", "", "");
  unnamed.Destination.Name = "";
  // 0.05 MB, which rounds up to 0.1. With the destination's name empty as well, the row shows the
  // gallery id.
  unnamed.Candidate.Bytes = 50'000;

  // Pause and cancel replace the message only while the job is unfinished: "uploading" turns into
  // "Paused" or "Cancelling", while a complete or cancelled job keeps its own message. An empty
  // message reads "Waiting to upload", whatever the state.
  const struct {
    journal::Job job;
    const char* text;
  } cases[] = {
      {twoParts, "Weddings / Ceremony · 16.8 / 20.0 MB · Waiting to upload"},
      {unnamed, "gal-1 · 0.0 / 0.1 MB · Waiting to upload"},
      {job("uploading", "pause", "Uploading"), "Weddings / Ceremony · 0.0 / 20.0 MB · Paused"},
      {job("complete", "pause", "Uploaded"), "Weddings / Ceremony · 0.0 / 20.0 MB · Uploaded"},
      {job("complete", "pause", ""), "Weddings / Ceremony · 0.0 / 20.0 MB · Waiting to upload"},
      {job("uploading", "cancel", "Uploading"), "Weddings / Ceremony · 0.0 / 20.0 MB · Cancelling"},
      {job("cancelled", "cancel", "Upload cancelled"),
       "Weddings / Ceremony · 0.0 / 20.0 MB · Upload cancelled"},
      {job("complete", "cancel", "Ready"), "Weddings / Ceremony · 0.0 / 20.0 MB · Ready"},
      {job("attention", "", "This file is not a photo the service accepts."),
       "Weddings / Ceremony · 0.0 / 20.0 MB · This file is not a photo the service accepts."},
  };
  for (const auto& c : cases) {
    // The row is const, so a copy of its job is made for the conversion.
    EXPECT_EQ(uploadDetail(journal::ListedJob::From(journal::Job(c.job))).toStdString(), c.text)
        << c.text;
  }
}

}  // namespace
}  // namespace brenvale::ui
