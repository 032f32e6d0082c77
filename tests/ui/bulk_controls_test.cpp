// The overall progress line and the batch it follows, the finished notice through a
// notification service on a D-Bus of the test's own, and pause all / resume all on a
// window uploading to the development service.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <optional>

#include "e2e/devservice_process.h"
#include "ui/batch_meter.h"
#include "ui/private_bus.h"
#include "ui/scripted_service.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

// The time left is the bytes still to send divided by the speed. A result of 59 seconds reads
// "less than a minute" and exactly 60 reads "about 1 minute". Longer times round to the nearest
// unit: 5000 MB at 0.5 MB/s take 10,000 seconds, or 2.8 hours, shown as "about 3 hours".
TEST(ProgressLineTest, BytesSpeedAndTimeLeft) {
  struct Case {
    int64_t sent;
    int64_t total;
    // Empty while no speed is known yet. An empty speed and a speed of 0.0 both leave the line
    // with its byte counts alone.
    std::optional<double> speed;
    std::string want;
  };
  // One MB is 1,000,000 bytes here. In the second row 73.6 MB remain at 170,000 bytes a second,
  // about 433 seconds or 7.2 minutes, so the line says 7 minutes, and the speed of 0.17 is rounded
  // to 0.2.
  const std::vector<Case> cases = {
      {12'400'000, 86'000'000, std::nullopt, "12.4 of 86.0 MB"},
      {12'400'000, 86'000'000, 170'000, "12.4 of 86.0 MB · 0.2 MB/s · about 7 minutes left"},
      {80'000'000, 86'000'000, 9'800'000, "80.0 of 86.0 MB · 9.8 MB/s · less than a minute left"},
      {0, 59'000'000, 1'000'000, "0.0 of 59.0 MB · 1.0 MB/s · less than a minute left"},
      {0, 60'000'000, 1'000'000, "0.0 of 60.0 MB · 1.0 MB/s · about 1 minute left"},
      {0, 600'000'000, 1'000'000, "0.0 of 600.0 MB · 1.0 MB/s · about 10 minutes left"},
      {0, 5'000'000'000, 500'000, "0.0 of 5000.0 MB · 0.5 MB/s · about 3 hours left"},
      // Everything sent, the last photo still processing.
      {86'000'000, 86'000'000, 2'000'000, "86.0 of 86.0 MB · 2.0 MB/s · less than a minute left"},
      // A speed that fell to nothing shows no time at all.
      {1'000'000, 2'000'000, 0.0, "1.0 of 2.0 MB"},
  };
  for (const auto& c : cases) {
    // toStdString gives UTF-8, so the dots between the parts are compared byte for byte with those
    // in the table.
    EXPECT_EQ(progressLine(c.sent, c.total, c.speed).toStdString(), c.want);
  }
}

// The three values are the photos uploaded, the photos needing attention and the gallery name. The
// gallery is named when nothing needs attention; otherwise the second sentence takes its place.
TEST(ProgressLineTest, FinishedNoticeTexts) {
  EXPECT_EQ(batchEndText({30, 0, "Weddings"}).toStdString(), "30 photos uploaded to Weddings.");
  EXPECT_EQ(batchEndText({28, 2, "Weddings"}).toStdString(),
            "28 photos uploaded. 2 need your attention.");
  // Each count picks its own singular or plural: "1 photo" in the first sentence, and "needs"
  // against "need" in the second.
  EXPECT_EQ(batchEndText({1, 1, "Weddings"}).toStdString(),
            "1 photo uploaded. 1 needs your attention.");
  // Without a common gallery the text ends after the count, and counts from a thousand up are
  // grouped with a comma.
  EXPECT_EQ(batchEndText({1200, 0, ""}).toStdString(), "1,200 photos uploaded.");
}

// Builds one listed job of 10 MB for the meter tests. The size is the same for each row, so a
// batch's expected total is 10 MB times its photos.
journal::ListedJob row(const std::string& id, const std::string& state, int64_t uploaded,
                       const std::string& control = "") {
  journal::ListedJob job;
  job.ID = id;
  job.State = state;
  job.Control = control;
  job.Bytes = 10'000'000;
  job.UploadedBytes = uploaded;
  job.DestinationName = "Weddings";
  // A job in "attention" is not terminal here, although the meter lets a batch end with such a job
  // in it.
  job.Terminal = state == journal::StateComplete || state == journal::StateCancelled;
  return job;
}

// Feeds the meter one list after another with times chosen by the test, so the speeds can be
// worked out exactly. The order matters: each result depends on the lists observed before it.
TEST(BatchMeterTest, SpeedSettlesThenAveragesTheLast20Seconds) {
  BatchMeter meter;
  const base::Time t0 = base::Time::FromUnixMillis(1'800'000'000'000);
  auto at = [&](int seconds) {
    // The seconds are widened to 64 bits before the multiplication, because 3 seconds in
    // nanoseconds already overflow a 32-bit int.
    return base::Time::FromUnixNanos(t0.UnixNanos() + int64_t{seconds} * 1'000'000'000);
  };
  // A photo finished before the batch was first seen is not part of it.
  auto p = meter.Observe(
      {row("old", "complete", 10'000'000), row("a", "queued", 0), row("b", "queued", 2'000'000)},
      at(0));
  // Queued photos are enough for the batch to count as uploading; no byte has to move first.
  EXPECT_TRUE(p.Uploading);
  // The 2 MB that "b" had sent earlier count towards the amount sent. With "old" included, this
  // would be 12 MB of 30 MB.
  EXPECT_EQ(p.Sent, 2'000'000);
  EXPECT_EQ(p.Total, 20'000'000);
  EXPECT_FALSE(p.BytesPerSecond);

  p = meter.Observe({row("a", "uploading", 5'000'000), row("b", "queued", 2'000'000)}, at(2));
  EXPECT_EQ(p.Sent, 7'000'000);
  EXPECT_FALSE(p.BytesPerSecond) << "not settled after 2 seconds";

  // A photo in processing has sent all its bytes but is not finished, so it stays in the batch at
  // its full 10 MB.
  p = meter.Observe({row("a", "processing", 10'000'000), row("b", "queued", 2'000'000)}, at(6));
  ASSERT_TRUE(p.BytesPerSecond);
  // The amount sent rose from 2 MB to 12 MB in 6 seconds. The 2 MB present at the start are not
  // part of the speed, otherwise it would be 12 MB over 6 seconds.
  EXPECT_DOUBLE_EQ(*p.BytesPerSecond, 10'000'000.0 / 6);

  // Completions older than 20 seconds no longer count.
  p = meter.Observe({row("a", "complete", 10'000'000), row("b", "uploading", 7'000'000)}, at(30));
  ASSERT_TRUE(p.BytesPerSecond);
  // The window reaches from second 10 to second 30. The amount at its start is still the 12 MB
  // seen at second 6, and 17 MB are sent now, which leaves 5 MB over 20 seconds.
  EXPECT_DOUBLE_EQ(*p.BytesPerSecond, 5'000'000.0 / 20);
  // "a" is complete but remains in the sum: its 10 MB and the 7 MB of "b".
  EXPECT_EQ(p.Sent, 17'000'000);
  EXPECT_FALSE(p.Ended);

  // Paused: nothing is uploading, and the batch is not over.
  p = meter.Observe({row("a", "complete", 10'000'000), row("b", "uploading", 7'000'000, "pause")},
                    at(31));
  // The state of "b" still says uploading; the pause control alone takes it out of the running
  // photos.
  EXPECT_FALSE(p.Uploading);
  EXPECT_FALSE(p.Ended);

  p = meter.Observe({row("a", "complete", 10'000'000), row("b", "complete", 10'000'000)}, at(40));
  ASSERT_TRUE(p.Ended);
  // The count is 2, not 3, as "old" was complete before the batch began. The gallery is named
  // because both photos went to the same one.
  EXPECT_EQ(*p.Ended, (BatchEnd{2, 0, "Weddings"}));
  EXPECT_FALSE(p.Uploading);
  // Seen again, the finished batch ends no second time.
  p = meter.Observe({row("a", "complete", 10'000'000), row("b", "complete", 10'000'000)}, at(41));
  EXPECT_FALSE(p.Ended);
}

// An average that ran on across a stall would be far too low at first, so the meter has to drop
// its history and settle anew. Both kinds of stall go through the same times and amounts.
TEST(BatchMeterTest, SpeedSettlesAgainAfterAPauseOrAGapInProgress) {
  const base::Time t0 = base::Time::FromUnixMillis(1'800'000'000'000);
  auto at = [&](int seconds) {
    return base::Time::FromUnixNanos(t0.UnixNanos() + int64_t{seconds} * 1'000'000'000);
  };
  // 0.5 MB/s for 8 seconds, then nothing arrives for ten minutes: the photo is paused,
  // or it waits for the network while still due.
  struct Case {
    const char* name;
    const char* stalledControl;
    const char* stalledState;
  };
  // The paused case keeps the state and sets the control; the gap case has no control but a
  // retrying state. The meter must treat the two alike for the speed.
  for (const Case& c : {Case{"paused", "pause", "uploading"}, Case{"gap", "", "retrying"}}) {
    SCOPED_TRACE(c.name);
    BatchMeter meter;
    meter.Observe({row("a", "queued", 0)}, at(0));
    auto p = meter.Observe({row("a", "uploading", 4'000'000)}, at(8));
    ASSERT_TRUE(p.BytesPerSecond);
    // 4 MB in the first 8 seconds, which is also the speed expected again after the stall.
    EXPECT_DOUBLE_EQ(*p.BytesPerSecond, 500'000.0);
    // Two lists with the same 4 MB mark the stall, one at its beginning and one nearly ten minutes
    // later.
    meter.Observe({row("a", c.stalledState, 4'000'000, c.stalledControl)}, at(9));
    meter.Observe({row("a", c.stalledState, 4'000'000, c.stalledControl)}, at(600));

    // Going on at the same speed: the first load after the stall starts the settling.
    p = meter.Observe({row("a", "uploading", 4'500'000)}, at(601));
    // 0.5 MB arrived since the stall, but there is no earlier point after it to measure from, so
    // no speed can be given.
    EXPECT_FALSE(p.BytesPerSecond);
    p = meter.Observe({row("a", "uploading", 6'500'000)}, at(605));
    // With the 6 seconds that were enough in the test above, this places the settling time above 4
    // seconds and at most at 6.
    EXPECT_FALSE(p.BytesPerSecond) << "not settled 4 seconds after going on";
    p = meter.Observe({row("a", "uploading", 8'500'000)}, at(609));
    ASSERT_TRUE(p.BytesPerSecond);
    // Measured from second 601, 8.5 MB less 4.5 MB over 8 seconds gives 0.5 MB/s. Measured over
    // the last 20 seconds instead, with the stall in it, the same bytes would give 4.5 MB over 20
    // seconds, less than half.
    EXPECT_DOUBLE_EQ(*p.BytesPerSecond, 500'000.0);
  }
}

// Guards the other side of the stall rule. Here each list brings new bytes, however late, while
// the gap case above had lists that brought none. A rule based on elapsed time alone would hide
// the speed for good on such a link.
TEST(BatchMeterTest, ASlowLinkWhosePartsTakeMinutesStillShowsASpeed) {
  const base::Time t0 = base::Time::FromUnixMillis(1'800'000'000'000);
  auto at = [&](int seconds) {
    return base::Time::FromUnixNanos(t0.UnixNanos() + int64_t{seconds} * 1'000'000'000);
  };
  // One 8 MB part every 90 seconds, longer than a gap: steady progress, not a gap.
  BatchMeter meter;
  meter.Observe({row("a", "queued", 0)}, at(0));
  // Counts the lists that came with a speed, so that one missing anywhere among the four fails the
  // test.
  int shown = 0;
  for (int part = 1; part <= 4; ++part) {
    auto p = meter.Observe({row("a", "uploading", part * 8'000'000)}, at(part * 90));
    shown += p.BytesPerSecond ? 1 : 0;
  }
  EXPECT_EQ(shown, 4);
}

// The time stands still throughout, since only the counts and the end of the batch are looked at,
// not the speed.
TEST(BatchMeterTest, AttentionAndCancelledJobsAtTheEnd) {
  BatchMeter meter;
  const base::Time t = base::Time::FromUnixMillis(1'800'000'000'000);
  meter.Observe({row("a", "queued", 0), row("b", "queued", 0), row("c", "queued", 0),
                 row("d", "retrying", 0)},
                t);
  auto other = row("a", "complete", 10'000'000);
  // A second gallery among the finished photos, so that no one name fits the whole batch.
  other.DestinationName = "Portraits";
  auto p = meter.Observe(
      {other, row("b", "complete", 10'000'000), row("c", "attention", 0), row("d", "cancelled", 0)},
      t);
  ASSERT_TRUE(p.Ended);
  // "a" and "b" are the 2 uploaded and "c" the 1 needing attention. The cancelled "d" appears in
  // neither count, yet does not keep the batch open.
  EXPECT_EQ(*p.Ended, (BatchEnd{2, 1, ""}));

  // A batch whose every photo was cancelled ends without a notice.
  meter.Observe({row("e", "queued", 0)}, t);
  p = meter.Observe({row("e", "cancelled", 0)}, t);
  EXPECT_FALSE(p.Ended);
}

// A photo can leave the list in two ways, and the meter must tell them apart: unfinished, which
// ends the batch without a notice, or finished and cleared away, which keeps its place in the
// count.
TEST(BatchMeterTest, PhotosThatLeaveTheListUnfinishedCutTheBatchShort) {
  BatchMeter meter;
  const base::Time t = base::Time::FromUnixMillis(1'800'000'000'000);
  meter.Observe({row("a", "queued", 0), row("b", "queued", 0), row("c", "queued", 0)}, t);
  meter.Observe({row("a", "complete", 10'000'000), row("b", "complete", 10'000'000),
                 row("c", "uploading", 4'000'000)},
                t);
  // The account went away: its list is empty, and nothing was uploaded by that.
  auto p = meter.Observe({}, t);
  // Two photos had finished by now, but "c" was still on its way when it left, so no end is
  // reported, not even for those two.
  EXPECT_FALSE(p.Ended);
  EXPECT_FALSE(p.Uploading);
  EXPECT_EQ(p.Total, 0);
  // Listed again (the account is back), the photo still on its way is a batch of its
  // own, and its earlier parts count as sent.
  p = meter.Observe({row("a", "complete", 10'000'000), row("b", "complete", 10'000'000),
                     row("c", "uploading", 4'000'000)},
                    t);
  // "a" and "b" are already complete when this batch is first seen and are left out, as "old" was
  // above. That leaves "c" with 4 of its 10 MB.
  EXPECT_EQ(p.Sent, 4'000'000);
  EXPECT_EQ(p.Total, 10'000'000);
  p = meter.Observe({row("a", "complete", 10'000'000), row("b", "complete", 10'000'000),
                     row("c", "complete", 10'000'000)},
                    t);
  ASSERT_TRUE(p.Ended);
  // 1, not 3: the two photos finished before the list emptied are not reported late.
  EXPECT_EQ(*p.Ended, (BatchEnd{1, 0, "Weddings"}));

  // A finished photo cleared from view still counts when the batch ends.
  meter.Observe({row("d", "queued", 0), row("e", "queued", 0)}, t);
  meter.Observe({row("d", "complete", 10'000'000), row("e", "queued", 0)}, t);
  meter.Observe({row("e", "uploading", 5'000'000)}, t);
  p = meter.Observe({row("e", "complete", 10'000'000)}, t);
  ASSERT_TRUE(p.Ended);
  // "d" was seen complete before it left the list, so it counts with "e" although the last two
  // lists no longer hold it.
  EXPECT_EQ(*p.Ended, (BatchEnd{2, 0, "Weddings"}));
}

// Runs a real window over a journal that the test changes directly. The window learns of such a
// change when its list is loaded again, so each change is followed by reloaded() before anything
// is checked.
class BulkWindowTest : public UploadFixture {
 protected:
  // Adds count queued jobs of 1 MB for the gallery straight into the journal.
  void addJobs(int count, const std::string& prefix, const std::string& gallery = "Weddings") {
    std::vector<journal::Candidate> candidates;
    for (int i = 0; i < count; ++i) {
      journal::Candidate c;
      c.Filename = prefix + std::to_string(i) + ".jpg";
      c.Path = dir_ / c.Filename;
      c.Bytes = 1'000'000;
      candidates.push_back(c);
    }
    // The jobs go in under the fixture's account and origin. No photo files are written for them;
    // the tests using this helper set the states themselves or keep the jobs from becoming due.
    auto added = store_->AcceptUploads(base::Context::Background(), candidates,
                                       {"gal-1", "", gallery}, kAccount, origin());
    ASSERT_TRUE(added.ok());
    ASSERT_EQ(*added, count);
  }
  // Sets the state of the jobs whose file name starts with prefix, as the engine would.
  void setState(const std::string& prefix, const std::string& state) {
    // The state is held twice, in its own column and inside the JSON payload, and both are set so
    // they agree. The prefix picks the jobs: "B0" changes one photo, "B" would change the whole
    // group.
    journalSql("UPDATE upload_jobs SET state='" + state +
               "', payload=json_set(payload,'$.State','" + state + "') WHERE path LIKE '%/" +
               prefix + "%'");
  }
  // Reloads the list and waits until the load is done.
  void reloaded() {
    // Reload only starts a load; the window shows the new list once the event loop has run, which
    // WaitUntil lets it do.
    window_->uploads().Reload();
    ASSERT_TRUE(WaitUntil([&] { return !window_->uploads().Loading(); }));
  }
};

TEST_F(BulkWindowTest, OneFinishedNoticePerBatchAndAClickShowsTheWindow) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  // The service has to be on the bus before a batch finishes, as a notice is not kept for one that
  // comes later.
  testing::FakeNotifications service(bus.address());
  ASSERT_TRUE(service.registered());
  preferences_.Set(preference::kNotifyWhenFinished, true);
  Window& w = connectedWindow();
  w.UseNotificationBus(bus.address().toStdString());
  reloaded();

  addJobs(3, "A");
  reloaded();
  auto* progress = w.window()->findChild<QLabel*>("overallProgressText");
  ASSERT_NE(progress, nullptr);
  // isVisibleTo asks whether the label would show if the window did, so the answer does not depend
  // on the window being on screen.
  EXPECT_TRUE(progress->isVisibleTo(w.window()));
  // Three jobs of 1 MB with nothing sent. No speed has settled, so the line stops after the
  // counts.
  EXPECT_EQ(progress->text(), "0.0 of 3.0 MB");
  // The photos had to be loaded unfinished first; had they been complete at first sight, they
  // would belong to no batch.
  setState("A", "complete");
  reloaded();
  ASSERT_TRUE(WaitUntil([&] { return service.bodies().size() == 1; }));
  EXPECT_EQ(service.bodies().at(0), "3 photos uploaded to Weddings.");
  EXPECT_FALSE(progress->isVisibleTo(w.window()));
  // Two more loads of the same finished list. A repeated notice would show up below, where exactly
  // two are expected after the second batch.
  reloaded();
  reloaded();

  // The next batch: one photo needs attention.
  addJobs(2, "B");
  reloaded();
  setState("B0", "complete");
  reloaded();
  // With "B0" complete the batch was still open; this last photo closes it, although it was not
  // uploaded.
  setState("B1", "attention");
  reloaded();
  ASSERT_TRUE(WaitUntil([&] { return service.bodies().size() == 2; }));
  EXPECT_EQ(service.bodies().at(1), "1 photo uploaded. 1 needs your attention.");

  // Clicking the notice brings the hidden window back.
  w.Hide();
  ASSERT_FALSE(w.window()->isVisible());
  service.click(service.lastID());
  EXPECT_TRUE(WaitUntil([&] { return w.window()->isVisible(); }));

  // With the setting off, a finished batch stays quiet.
  preferences_.Set(preference::kNotifyWhenFinished, false);
  addJobs(1, "C");
  reloaded();
  setState("C", "complete");
  reloaded();
  // One more load gives an unwanted notice a further chance to arrive before the count is checked.
  reloaded();
  EXPECT_EQ(service.bodies().size(), 2);
}

// A notification body may be read as markup by the desktop, so the gallery name must reach the
// service escaped: & becomes &amp; and <b> becomes &lt;b&gt;, which is then displayed as typed.
TEST_F(BulkWindowTest, TheNoticeShowsMarkupInAGalleryNameAsWritten) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  testing::FakeNotifications service(bus.address());
  ASSERT_TRUE(service.registered());
  preferences_.Set(preference::kNotifyWhenFinished, true);
  Window& w = connectedWindow();
  w.UseNotificationBus(bus.address().toStdString());
  reloaded();
  addJobs(1, "A", "Smith & Jones <b>2024</b>");
  reloaded();
  setState("A", "complete");
  reloaded();
  ASSERT_TRUE(WaitUntil([&] { return service.bodies().size() == 1; }));
  EXPECT_EQ(service.bodies().at(0),
            "1 photo uploaded to Smith &amp; Jones &lt;b&gt;2024&lt;/b&gt;.");
}

// The batch finishes while the bus has no notification service on it. The window must carry on,
// and the notice must not be held back for a service that starts later.
TEST_F(BulkWindowTest, NoNotificationServiceMeansNoNoticeAndNoFault) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  preferences_.Set(preference::kNotifyWhenFinished, true);
  Window& w = connectedWindow();
  w.UseNotificationBus(bus.address().toStdString());
  addJobs(2, "A");
  reloaded();
  setState("A", "complete");
  reloaded();
  // A service that appears afterwards was never sent the finished batch.
  testing::FakeNotifications late(bus.address());
  ASSERT_TRUE(late.registered());
  reloaded();
  EXPECT_TRUE(late.bodies().isEmpty());
  // The list itself followed the batch to its end, so the absent service cost nothing but the
  // notice.
  EXPECT_TRUE(named("count")->text() == "2 of 2 photos ready");
}

// The window-level counterpart of the meter test in which photos leave the list unfinished:
// disconnecting empties the list while two of four photos are done.
TEST_F(BulkWindowTest, DisconnectingMidBatchSendsNoFinishedNotice) {
  testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  testing::FakeNotifications notices(bus.address());
  ASSERT_TRUE(notices.registered());
  preferences_.Set(preference::kNotifyWhenFinished, true);
  testing::ScriptedService service;
  connection_ = connection(service.origin());
  ASSERT_FALSE(connection_->Credentials->Save(base::Context::Background(), service.origin(),
                                              testing::ScriptedService::Token()));
  // The service is a local of the test, while the window and the connection belong to the fixture
  // and would outlive it. The hook drops them while the service is still there, the window first
  // because it uses the connection.
  service.beforeStop = [this] {
    window_.reset();
    connection_.reset();
  };
  // Not due while the test runs: no attempt reaches the service.
  addJobs(4, "A");
  // Done before the window exists, so its engine finds no job due when it starts.
  journalSql("UPDATE upload_jobs SET ready_at=32503680000000");
  Window& w = makeWindow();
  w.UseNotificationBus(bus.address().toStdString());
  w.ConfigureConnection(connection_);
  w.Start();
  ASSERT_TRUE(WaitUntil([&] { return shows("Connected to Ana"); }));
  reloaded();
  setState("A0", "complete");
  setState("A1", "complete");
  reloaded();
  // setState changes nothing but the state, so the 2.0 MB come from finished photos counting with
  // their full size.
  EXPECT_EQ(named("overallProgressText")->text(), "2.0 of 4.0 MB");

  for (auto* action : w.window()->findChildren<QAction*>()) {
    if (action->text() == "Settings…") action->trigger();
  }
  QWidget* settings = testing::VisibleWindow("Settings");
  ASSERT_NE(settings, nullptr);
  testing::FindButton(settings, "Disconnect account")->click();
  ASSERT_TRUE(WaitUntil([&] { return shows("Account disconnected."); }));
  // Loads the list of a window without an account, which must take the progress line away without
  // reporting an end.
  reloaded();
  EXPECT_FALSE(named("overallProgressText")->isVisibleTo(w.window()));
  // Two photos never left: nothing finished.
  EXPECT_FALSE(WaitUntil([&] { return !notices.bodies().isEmpty(); }, 1000))
      << notices.bodies().join(" | ").toStdString();
}

// Pause all is a lasting setting and not just a command to the photos listed at that moment:
// photos added later start out paused, until Resume all clears them together.
TEST_F(BulkWindowTest, PauseAllHoldsForPhotosAddedUntilResumeAll) {
  Window& w = connectedWindow();
  w.Show();
  // Not due while the test runs: the engine takes commands but starts no attempt.
  addJobs(2, "A");
  journalSql("UPDATE upload_jobs SET ready_at=32503680000000");
  connectWith({});
  reloaded();
  QAction* pause = w.window()->findChild<QAction*>("pauseAllAction");
  QAction* resume = w.window()->findChild<QAction*>("resumeAllAction");
  ASSERT_TRUE(pause && resume);
  // Each action is enabled only while it has something to act on: Pause all needs a photo that is
  // not paused, Resume all a paused one.
  EXPECT_TRUE(pause->isEnabled());
  EXPECT_FALSE(resume->isEnabled()) << "nothing to resume";

  const QString paused = "Uploads paused. New photos wait until you choose Resume all.";
  QLabel* line = named("overallProgressText");
  pause->trigger();
  ASSERT_TRUE(statusReads("Paused 2 uploads."));
  reloaded();
  EXPECT_TRUE(line->isVisibleTo(w.window()));
  // The label that otherwise shows the progress carries the paused message, so the two never
  // appear side by side.
  EXPECT_EQ(line->text(), paused);
  EXPECT_FALSE(pause->isEnabled()) << "everything is paused";
  EXPECT_TRUE(resume->isEnabled());

  // Photos dropped meanwhile join the paused ones.
  testing::DropOn(w.window(),
                  {QUrl::fromLocalFile(QString::fromStdString(photoFolder("later", 2)))});
  ASSERT_TRUE(statusReads("Added 2 photos."));
  reloaded();
  ASSERT_EQ(jobs().size(), 4u);
  // Covers the two photos from before the pause and the two dropped after it.
  for (const auto& job : jobs()) EXPECT_EQ(job.Control, "pause") << job.Candidate.Filename;
  EXPECT_EQ(line->text(), paused);
  testing::SaveScreenshot(w.window(), "window_paused_all");

  resume->trigger();
  // 4, although Pause all reported 2: the photos that joined later are resumed with the others.
  ASSERT_TRUE(statusReads("Resumed 4 uploads."));
  reloaded();
  for (const auto& job : jobs()) EXPECT_EQ(job.Control, "") << job.Candidate.Filename;
  EXPECT_NE(line->text(), paused);
  EXPECT_TRUE(pause->isEnabled());
  EXPECT_FALSE(resume->isEnabled());
}

// Real uploads, paused while at least one is running and then resumed to the end. A photo the user
// had paused alone must come through both commands unchanged.
TEST_F(BulkWindowTest, PauseAllAndResumeAllAgainstTheDevService) {
  e2e::DevServiceProcess service({"--auto-approve", "--poll-interval", "1"});
  ASSERT_FALSE(service.origin().empty());
  auto paired = connection(service.origin());
  // The service approves by itself, so the callback has no browser to open and just reports
  // success.
  ASSERT_FALSE(
      paired->Pair(base::Context::Background(), [](const api::Pairing&) { return base::Error(); }));
  auto& w = restoringWindow(paired);
  ASSERT_TRUE(w.Account().Now().engine != nullptr);
  chooseInAccount("gal-0002", "Quarry Open Day 2022", "sec-0002-1", "Part 1");
  // Reads the jobs from the journal and not from the window, so the checks do not depend on a list
  // load. A failed read fails the test and yields an empty list.
  auto listed = [&] {
    auto all = store_->Uploads(base::Context::Background(), connection_->Current.AccountID,
                               service.origin());
    EXPECT_TRUE(all.ok());
    return all.ok() ? *all : std::vector<journal::Job>{};
  };

  // Both menus carry the two items.
  QAction* pause = w.window()->findChild<QAction*>("pauseAllAction");
  QAction* resume = w.window()->findChild<QAction*>("resumeAllAction");
  ASSERT_TRUE(pause && resume);
  // Both menus hold the same QAction object, so enabling or disabling it changes both at once.
  EXPECT_TRUE(w.trayMenu()->actions().contains(pause));
  EXPECT_TRUE(w.trayMenu()->actions().contains(resume));
  EXPECT_TRUE(w.window()->menuBar()->actions().at(0)->menu()->actions().contains(pause));

  const std::string folder = dir_ / "Quarry";
  std::filesystem::create_directories(folder);
  constexpr int kPhotos = 8;
  for (int i = 0; i < kPhotos; ++i) {
    dir_.WriteFile("Quarry/DSC_" + std::to_string(4100 + i) + ".jpg",
                   testing::MakeJpeg(12'000'000, static_cast<uint32_t>(i + 1)));
  }
  // One photo the user paused on their own before.
  const std::string own = dir_ / "Own.jpg";
  dir_.WriteFile("Own.jpg", testing::MakeJpeg(2'000'000, 99));
  journal::Candidate ownPhoto;
  ownPhoto.Path = own;
  ownPhoto.Filename = "Own.jpg";
  // The size is taken from the written file, so the job states what will really be sent.
  ownPhoto.Bytes = static_cast<int64_t>(std::filesystem::file_size(own));
  ASSERT_TRUE(store_
                  ->AcceptUploads(base::Context::Background(), {ownPhoto},
                                  {"gal-0002", "sec-0002-1", "Quarry Open Day 2022 / Part 1"},
                                  connection_->Current.AccountID, service.origin())
                  .ok());
  // This is the only job in the journal at this point, which is why at(0) finds it and why the
  // folder is dropped afterwards.
  ASSERT_FALSE(w.Account().Now().engine->Command(listed().at(0).ID, "pause"));
  testing::DropOn(w.window(), {QUrl::fromLocalFile(QString::fromStdString(folder))});
  ASSERT_TRUE(statusReads("Added 8 photos."));

  auto uploading = [&] {
    int n = 0;
    for (const auto& job : listed()) n += job.State == journal::StateUploading;
    return n;
  };
  // Waits for a running upload, so that Pause all has an attempt to interrupt and not just a
  // queue.
  ASSERT_TRUE(WaitUntil([&] { return uploading() >= 1; }, 60000));
  auto* bar = w.window()->findChild<QProgressBar*>("overallProgress");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return bar->isVisibleTo(w.window()); }));

  pause->trigger();
  // How many photos are left at the pause depends on timing, so the wait looks at the beginning of
  // the message and the number is checked below.
  ASSERT_TRUE(WaitUntil([&] { return statusText().startsWith("Paused "); }));
  // Works out the expected number from the journal. Photos that finished before the pause drop
  // out, and so does Own.jpg, which was paused already: with one of the eight done, the message
  // must say 7.
  const int64_t unfinishedAtPause = [&] {
    int64_t n = 0;
    for (const auto& job : listed()) {
      n += !job.Terminal() && job.Control == journal::ControlPause &&
           job.Candidate.Filename != "Own.jpg";
    }
    return n;
  }();
  EXPECT_EQ(statusText(),
            QString::fromStdString("Paused " + std::to_string(unfinishedAtPause) + " uploads."));
  // Within a second no attempt runs any more: the development service sees no part.
  auto before = listed();
  for (const auto& job : before) {
    if (!job.Terminal()) {
      EXPECT_EQ(job.Control, journal::ControlPause) << job.Candidate.Filename;
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return !bar->isVisibleTo(w.window()); }, 1000));
  EXPECT_EQ(listed().size(), static_cast<size_t>(kPhotos + 1));

  resume->trigger();
  ASSERT_TRUE(WaitUntil([&] { return statusText().startsWith("Resumed "); }));
  // The same number as at the pause. Counting Own.jpg would make it one higher.
  EXPECT_EQ(statusText(),
            QString::fromStdString("Resumed " + std::to_string(unfinishedAtPause) + " uploads."));
  ASSERT_TRUE(WaitUntil(
      [&] {
        int done = 0;
        for (const auto& job : listed()) done += job.State == journal::StateComplete;
        // Own.jpg is the ninth job and stays paused, so eight complete jobs are all there can be.
        return done == kPhotos;
      },
      180000));
  const auto after = listed();
  ASSERT_EQ(after.size(), static_cast<size_t>(kPhotos + 1));
  for (const auto& job : after) {
    if (job.Candidate.Filename == "Own.jpg") {
      EXPECT_EQ(job.Control, journal::ControlPause);
      EXPECT_NE(job.State, journal::StateComplete);
    } else {
      // A completed photo must also carry the ID of its uploaded copy, not just the state.
      EXPECT_FALSE(job.PhotoID.empty()) << job.Candidate.Filename;
    }
  }
}

}  // namespace
}  // namespace brenvale::ui
