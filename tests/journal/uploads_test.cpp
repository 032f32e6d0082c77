#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <thread>

#include "base/thread_start.h"
#include "journal/file_identity.h"
#include "journal/job_json.h"
#include "journal/listing_decoder.h"
#include "journal_fixture.h"

namespace brenvale::journal::testing {
namespace {

// Opens a fresh store before each test. A fatal failure in SetUp keeps the test body from running,
// so the tests use the store without checking it again.
class UploadsTest : public JournalTest {
 protected:
  void SetUp() override {
    store = OpenStore();
    ASSERT_TRUE(store);
  }

  // Returns the number of jobs newly added, which may be less than the number of candidates when
  // some are duplicates. A failure gives -1, a count no test expects.
  int64_t Accept(const std::vector<Candidate>& cs, const Destination& d) {
    auto n = store->AcceptUploads(ctx, cs, d, kAccount, kOrigin);
    EXPECT_TRUE(n.ok()) << n.error().Message();
    return n.ok() ? *n : -1;
  }
  // For tests that keep a single job. The copy it returns is a snapshot: later writes to the row
  // don't reach it, which some tests use on purpose to play a stale writer.
  Job Only() {
    auto jobs = store->Uploads(ctx, kAccount, kOrigin);
    EXPECT_TRUE(jobs.ok());
    EXPECT_EQ(jobs->size(), 1u);
    return jobs->empty() ? Job{} : jobs->front();
  }
  std::string Column(const Job& job, const std::string& col) {
    auto rows = Query(path, "SELECT " + col + " FROM upload_jobs WHERE id='" + job.ID + "'");
    return rows.empty() ? "<none>" : rows.front();
  }
  size_t Visible() {
    auto jobs = store->VisibleUploads(ctx, kAccount, kOrigin);
    EXPECT_TRUE(jobs.ok());
    return jobs.ok() ? jobs->size() : 0;
  }

  std::unique_ptr<Store> store;
};

TEST_F(UploadsTest, AcceptedJobIsQueuedWithItsCandidateAndDestination) {
  Candidate c = MakeCandidate("a.jpg", 11);
  ASSERT_EQ(Accept({c}, Gallery("scene-1")), 1);
  Job job = Only();
  EXPECT_EQ(job.ID.size(), 32u);
  EXPECT_EQ(job.ID.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(job.State, "queued");
  EXPECT_EQ(job.Candidate, c);
  EXPECT_EQ(job.Destination, Gallery("scene-1"));
  EXPECT_EQ(job.Account, kAccount);
  EXPECT_EQ(job.Origin, kOrigin);
  // The columns repeat values from the candidate and destination so that SQL can search them. Here
  // the device is 7 and the inode 11, the number given to MakeCandidate.
  EXPECT_EQ(Column(job, "path||'|'||gallery||'|'||scene||'|'||device||'|'||inode"),
            c.Path + "|gal-1|scene-1|7|11");

  auto again = store->Upload(ctx, job.ID, kAccount, kOrigin);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, job);
  // A job that exists under another account gives the same error as one that doesn't exist.
  auto other = store->Upload(ctx, job.ID, "someone-else", kOrigin);
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(base::Is(other.error(), ErrNoRows));
}

TEST_F(UploadsTest, DuplicatesBySameFileAreSkippedPerDestination) {
  Candidate c = MakeCandidate("a.jpg", 11);
  EXPECT_EQ(Accept({c}, Gallery()), 1);
  // A duplicate is not an error: it is skipped and simply doesn't count.
  EXPECT_EQ(Accept({c}, Gallery()), 0);  // same path

  Candidate moved = c;
  moved.Path = dir / "renamed.jpg";
  EXPECT_EQ(Accept({moved}, Gallery()), 0);         // same device and inode
  EXPECT_EQ(Accept({moved}, Gallery("scene")), 1);  // another scene is another destination

  // Files without an identity are told apart by path alone.
  EXPECT_EQ(Accept({MakeCandidate("x.jpg", 0), MakeCandidate("y.jpg", 0)}, Gallery()), 2);

  // A cancelled job no longer holds its file.
  auto jobs = store->Uploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(jobs.ok());
  // The last check relies on the first listed job being the one for c in Gallery(). Cancelling the
  // job in the other scene would leave this destination occupied, and the final Accept would
  // return 0.
  Job first = jobs->front();
  first.State = StateCancelled;
  ASSERT_FALSE(store->SaveUpload(ctx, first));
  EXPECT_EQ(Accept({c}, Gallery()), 1);
}

TEST_F(UploadsTest, InvalidCandidateRollsBackTheWholeBatch) {
  struct Case {
    std::string name;
    int64_t bytes;
    std::string path;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"largest", MaxBytes, "", true},
      {"one too large", MaxBytes + 1, "", false},
      {"smallest", 4, "", true},
      {"too small", 3, "", false},
      {"relative", 1000, "rel.jpg", false},
      {"no path", 1000, "-", false},
      {"text beyond ASCII", 1000, "/photos/caf\xc3\xa9 \xe2\x9c\x93.jpg", true},
      {"not text", 1000, "/photos/caf\xe9.jpg", false},
  };
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Candidate good = MakeCandidate("good" + std::to_string(n) + ".jpg", 100 + n);
    Candidate probe = MakeCandidate("probe" + std::to_string(n) + ".jpg", 200 + n);
    ++n;
    probe.Bytes = tc.bytes;
    if (tc.path == "-") probe.Path.clear();
    if (!tc.path.empty() && tc.path != "-") probe.Path = tc.path;

    auto before = store->Uploads(ctx, kAccount, kOrigin);
    auto added = store->AcceptUploads(ctx, {good, probe}, Gallery(), kAccount, kOrigin);
    auto after = store->Uploads(ctx, kAccount, kOrigin);
    if (tc.ok) {
      ASSERT_TRUE(added.ok()) << added.error().Message();
      EXPECT_EQ(*added, 2);
    } else {
      ASSERT_FALSE(added.ok());
      EXPECT_TRUE(base::Is(added.error(), ErrInvalidPhoto));
      EXPECT_EQ(after->size(), before->size());
    }
  }
}

TEST_F(UploadsTest, AcceptRequiresAVerifiedDestination) {
  // Each tuple leaves out one of the three required parts. The scene is empty in all of them, and
  // an empty scene alone is no reason for refusal, as Gallery() jobs show elsewhere.
  for (auto [account, origin, gallery] :
       {std::tuple{"", "o", "g"}, std::tuple{"a", "", "g"}, std::tuple{"a", "o", ""}}) {
    auto added =
        store->AcceptUploads(ctx, {MakeCandidate("a.jpg", 1)}, {gallery, "", ""}, account, origin);
    ASSERT_FALSE(added.ok());
    EXPECT_TRUE(base::Is(added.error(), ErrDestinationRequired));
  }
  EXPECT_EQ(Query(path, "SELECT count(*) FROM upload_jobs"), std::vector<std::string>{"0"});
}

TEST_F(UploadsTest, SavesKeepTheTerminalAndDismissedColumns) {
  ASSERT_EQ(Accept({MakeCandidate("a.jpg", 1)}, Gallery()), 1);
  Job job = Only();

  // Complete without a photo is not finished: no terminal time, nothing to dismiss.
  job.State = StateComplete;
  ASSERT_FALSE(store->SaveUpload(ctx, job));
  EXPECT_EQ(Column(job, "terminal_at"), "NULL");
  ASSERT_FALSE(store->DismissFinishedUploads(ctx, kAccount, kOrigin));
  EXPECT_EQ(Visible(), 1u);

  // The first terminal save sets the time; later ones keep it.
  job.PhotoID = "photo-1";
  // Read before the save and compared afterwards. If the second save took the time again, the
  // column would hold finished + 300000, five minutes in milliseconds.
  int64_t finished = clock.UnixMillis();
  ASSERT_FALSE(store->SaveUpload(ctx, job));
  clock.Advance(std::chrono::minutes(5));
  ASSERT_FALSE(store->SaveUpload(ctx, job));
  EXPECT_EQ(Column(job, "terminal_at"), std::to_string(finished));

  // Dismissed survives an ordinary save that keeps it terminal.
  ASSERT_FALSE(store->DismissFinishedUploads(ctx, kAccount, kOrigin));
  EXPECT_EQ(Visible(), 0u);
  ASSERT_FALSE(store->SaveUpload(ctx, job));
  EXPECT_EQ(Column(job, "dismissed"), "1");
  // Dismissing hides a job from VisibleUploads but does not delete it, so the full listing still
  // has it.
  EXPECT_EQ(store->Uploads(ctx, kAccount, kOrigin)->size(), 1u);

  // A user retry brings it back, even though it was dismissed.
  job.RetryRequestID = std::string(32, 'e');
  job.State = StateQueued;
  ASSERT_FALSE(store->SaveUploadForRetry(ctx, job));
  // Joining text with a null gives null in SQL, so ifnull is needed to see both values in one
  // string.
  EXPECT_EQ(Column(job, "dismissed||'|'||ifnull(terminal_at,'NULL')"), "0|NULL");
  EXPECT_EQ(Visible(), 1u);
}

// The dismissed flag alone does not hide a job. The listing also asks whether the job could still
// be dismissed now, and a paused one can't, although its state is still cancelled.
TEST_F(UploadsTest, DismissedJobReappearsOnceNoLongerDismissible) {
  ASSERT_EQ(Accept({MakeCandidate("a.jpg", 1)}, Gallery()), 1);
  Job job = Only();
  job.State = StateCancelled;
  ASSERT_FALSE(store->SaveUpload(ctx, job));
  ASSERT_FALSE(store->DismissFinishedUploads(ctx, kAccount, kOrigin));
  EXPECT_EQ(Visible(), 0u);
  // A pause set on a dismissed job (the column only) makes it visible again.
  ASSERT_FALSE(store->UploadControl(ctx, job.ID, ControlPause));
  EXPECT_EQ(Visible(), 1u);
}

TEST_F(UploadsTest, UserControlSurvivesOrdinarySavesAndRetryClearsIt) {
  ASSERT_EQ(Accept({MakeCandidate("a.jpg", 1)}, Gallery()), 1);
  Job job = Only();
  ASSERT_FALSE(store->ScheduleUpload(ctx, job.ID, clock.Now()));
  ASSERT_FALSE(store->UploadControl(ctx, job.ID, ControlPause));

  // The engine's copy was read before the pause.
  job.State = StateRetrying;
  // An upload ID on an unfinished job is what turns remote_active to 1. Setting RemoteEnded
  // further down brings it back to 0 although the ID stays.
  job.UploadID = "up-1";
  ASSERT_FALSE(store->ScheduleUpload(ctx, job.ID, base::Time::FromUnixMillis(99)));
  ASSERT_FALSE(store->SaveUpload(ctx, job));
  // The saved copy still had an empty Control, so "pause" here shows that an ordinary save leaves
  // the control column alone and that reading a job takes the value from that column. The ready
  // time of 99 survives in the same way.
  EXPECT_EQ(Only().Control, "pause");
  EXPECT_EQ(Column(job, "control||'|'||ready_at||'|'||remote_active"), "pause|99|1");

  job.RemoteEnded = true;
  // A retry is the user's newer decision, so it clears the pause and sets the ready time back to
  // 0, making the job due at once.
  ASSERT_FALSE(store->SaveUploadForRetry(ctx, job));
  EXPECT_EQ(Only().Control, "");
  EXPECT_EQ(Column(job, "control||'|'||ready_at||'|'||remote_active"), "|0|0");

  EXPECT_TRUE(base::Is(store->UploadControl(ctx, job.ID, "stop"), ErrInvalidControl));
  // Controlling an unknown job reports no error, unlike saving one, which gives ErrNoRows.
  EXPECT_FALSE(store->UploadControl(ctx, "no-such-job", ControlCancel));
}

TEST_F(UploadsTest, SavingAJobOfAnotherOwnerIsNotFound) {
  ASSERT_EQ(Accept({MakeCandidate("a.jpg", 1)}, Gallery()), 1);
  Job job = Only();
  // The account is part of the lookup, so a job can't be moved to another owner by saving it with
  // a changed account.
  job.Account = "other";
  EXPECT_TRUE(base::Is(store->SaveUpload(ctx, job), ErrNoRows));
  job = Only();
  job.ID = "missing";
  EXPECT_TRUE(base::Is(store->SaveUploadForRetry(ctx, job), ErrNoRows));
}

TEST_F(UploadsTest, CorruptPayloadEndsTheFullListingWithADecodingError) {
  ASSERT_EQ(Accept({MakeCandidate("a.jpg", 1), MakeCandidate("b.jpg", 2)}, Gallery()), 2);
  // Cuts the JSON off after a key. One such row fails the whole Uploads call, while
  // VisibleUploads, tested next, lists the row as damaged and carries on.
  Exec(path, "UPDATE upload_jobs SET payload='{\"Bytes\":' WHERE path LIKE '%b.jpg'");
  auto jobs = store->Uploads(ctx, kAccount, kOrigin);
  ASSERT_FALSE(jobs.ok());
  EXPECT_TRUE(base::Is(jobs.error(), ErrInvalidJob));
}

// One damaged record among good ones: it is listed as damaged and stays byte for byte,
// the scheduler passes over it, "Clear finished" still works, and only the user's
// cancel removes it.
TEST_F(UploadsTest, DamagedRecordIsListedPassedOverAndRemovedOnlyOnRequest) {
  ASSERT_EQ(
      Accept({MakeCandidate("a.jpg", 1), MakeCandidate("b.jpg", 2), MakeCandidate("c.jpg", 3)},
             Gallery()),
      3);
  auto all = store->Uploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(all.ok());
  // Jobs are taken by position, in the order they were accepted: b.jpg stays an open job and c.jpg
  // is finished, so there is something for the dismissal to clear.
  const Job good = (*all)[1];
  Job done = (*all)[2];
  done.State = StateComplete;
  done.PhotoID = "photo-c";
  ASSERT_FALSE(store->SaveUpload(ctx, done));
  // A damaged record that was finished must not break the dismissal's SQL, nor be
  // hidden by it: not JSON at all, or JSON that does not read as a job.
  const std::string garbage = "\x01garbage";
  // This parses as JSON and even has a readable state and photo, but Bytes is text where a number
  // belongs, so it can't be decoded as a job.
  const std::string notAJob = R"({"State":"cancelled","PhotoID":"p","Bytes":"many"})";
  const std::pair<std::string, std::string> cases[] = {
      {garbage, "queued"}, {garbage, "complete"}, {garbage, "cancelled"},
      {notAJob, "queued"}, {notAJob, "complete"}, {notAJob, "cancelled"},
  };
  for (const auto& [payload, state] : cases) {
    SCOPED_TRACE(payload + " " + state);
    // The state column is set apart from the payload, so a row may claim to be complete or
    // cancelled while its payload can't confirm it.
    Exec(path, "UPDATE upload_jobs SET payload='" + payload + "',state='" + state +
                   "' WHERE path LIKE '%a.jpg'");
    auto listed = store->VisibleUploads(ctx, kAccount, kOrigin);
    ASSERT_TRUE(listed.ok()) << listed.error().Message();
    ASSERT_EQ(listed->size(), 3u);
    const ListedJob& bad = listed->front();
    EXPECT_TRUE(bad.Damaged);
    // With an unreadable payload the name comes from the path column. The end of this test empties
    // that column too and gets "Unknown photo".
    EXPECT_EQ(bad.Filename, "a.jpg");
    EXPECT_EQ(bad.State, StateAttention);
    EXPECT_EQ(bad.Message, "This upload's record is damaged. Cancel it and add the photo again.");
    EXPECT_FALSE((*listed)[1].Damaged);
    EXPECT_EQ((*listed)[1].Filename, "b.jpg");

    // Even when the damaged row's column says queued and it stands first, the scheduler must go on
    // to b.jpg and not fail.
    auto next = store->NextUpload(ctx, kAccount, kOrigin, {});
    ASSERT_TRUE(next.ok()) << next.error().Message();
    ASSERT_TRUE(next->Found);
    EXPECT_EQ(next->Job.Candidate.Filename, "b.jpg");

    EXPECT_FALSE(store->DismissFinishedUploads(ctx, kAccount, kOrigin));
    EXPECT_EQ(Visible(), 2u);  // c.jpg cleared, the damaged row kept
    EXPECT_EQ(Query(path, "SELECT payload FROM upload_jobs WHERE path LIKE '%a.jpg'"),
              std::vector<std::string>{payload});
    // Brings c.jpg back into view, so the next round again starts with three visible jobs.
    Exec(path, "UPDATE upload_jobs SET dismissed=0");
  }

  // Removal works on damaged records alone: a readable job gives ErrNoRows, and so does a damaged
  // one asked for by another account.
  auto kept = store->RemoveDamagedUpload(ctx, good.ID, kAccount, kOrigin);
  EXPECT_TRUE(!kept.ok() && base::Is(kept.error(), ErrNoRows));
  const std::string bad_id = Query(path, "SELECT id FROM upload_jobs WHERE path LIKE '%a.jpg'")[0];
  kept = store->RemoveDamagedUpload(ctx, bad_id, "someone-else", kOrigin);
  EXPECT_TRUE(!kept.ok() && base::Is(kept.error(), ErrNoRows));
  auto removed = store->RemoveDamagedUpload(ctx, bad_id, kAccount, kOrigin);
  ASSERT_TRUE(removed.ok()) << removed.error().Message();
  EXPECT_EQ(*removed, "");  // it named no open upload
  auto listed = store->VisibleUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->front().ID, good.ID);

  Exec(path, "UPDATE upload_jobs SET payload='nonsense',path='' WHERE id='" + good.ID + "'");
  listed = store->VisibleUploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->front().Filename, "Unknown photo");
}

// A long listing is decoded while it is read, batch by batch: every row comes back once
// and in the order added, damaged ones where they were, across the batches' edges too;
// also when no thread can be had for the decoding.
TEST_F(UploadsTest, LongListingKeepsEveryRowInOrder) {
  const size_t batch = ListingDecoder::kBatchRows;
  const size_t n = 3 * batch + 7;
  std::vector<Candidate> cs;
  for (size_t i = 0; i < n; ++i) cs.push_back(MakeCandidate(std::to_string(i) + ".jpg", i + 1));
  ASSERT_EQ(Accept(cs, Gallery()), static_cast<int64_t>(n));
  const std::string first = Query(path, "SELECT min(rowid) FROM upload_jobs")[0];
  Exec(path, "UPDATE upload_jobs SET payload='nonsense' WHERE rowid IN (" + first + "+" +
                 std::to_string(batch) + ",(SELECT max(rowid) FROM upload_jobs))");
  Exec(path, "UPDATE upload_jobs SET control='pause' WHERE rowid=" + first + "+" +
                 std::to_string(batch - 1));

  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "with a helper" : "without a thread for one");
    std::optional<base::FailThreadStartsForTesting> noThreads;
    if (!threads) noThreads.emplace();
    auto listed = store->VisibleUploads(ctx, kAccount, kOrigin);
    ASSERT_TRUE(listed.ok()) << listed.error().Message();
    ASSERT_EQ(listed->size(), n);
    for (size_t i = 0; i < n; ++i) {
      const ListedJob& row = (*listed)[i];
      ASSERT_EQ(row.Filename, std::to_string(i) + ".jpg");
      EXPECT_EQ(row.Damaged, i == batch || i == n - 1) << i;
      EXPECT_EQ(row.Control, i == batch - 1 ? ControlPause : "") << i;
    }
  }
}

// A listing whose reading fails part way gives up its decoding without waiting for rows
// that will not come.
TEST(ListingDecoder, GivenUpPartWayStopsItsHelper) {
  Job job;
  job.ID = "x";
  job.Candidate.Filename = "a.jpg";
  const std::string payload = EncodeJob(job);
  ListingDecoder decoder;
  for (size_t i = 0; i < (ListingDecoder::kMaxQueued + 1) * ListingDecoder::kBatchRows; ++i) {
    decoder.Add(payload, "", "x", "/a.jpg");
  }
}

// However many helpers share the decoding, the rows come back in the order added, damaged
// ones in their places, also in the middle of a batch.
TEST(ListingDecoder, ManyBatchesKeepTheirOrder) {
  const size_t n = 12 * ListingDecoder::kBatchRows + 5;
  std::vector<std::string> payloads(n), paths(n);
  for (size_t i = 0; i < n; ++i) {
    Job job;
    job.ID = std::to_string(i);
    job.Candidate.Filename = job.ID + ".jpg";
    payloads[i] = i % 777 == 400 ? "nonsense" : EncodeJob(job);
    paths[i] = "/" + job.Candidate.Filename;
  }
  // Added as fast as they come, as from SQLite, so that the decoding falls behind.
  ListingDecoder decoder;
  for (size_t i = 0; i < n; ++i) decoder.Add(payloads[i], "", std::to_string(i), paths[i]);
  const std::vector<ListedJob> rows = decoder.Finish();
  ASSERT_EQ(rows.size(), n);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(rows[i].ID, std::to_string(i));
    ASSERT_EQ(rows[i].Filename, std::to_string(i) + ".jpg");
    ASSERT_EQ(rows[i].Damaged, i % 777 == 400) << i;
  }
}

TEST_F(UploadsTest, ChangesReleasesWaitersThatFetchedBeforeAWrite) {
  ASSERT_EQ(Accept({MakeCandidate("a.jpg", 1)}, Gallery()), 1);
  Job job = Only();
  // The handle must be fetched before the write. One fetched afterwards stands for the next
  // change, and waiting on it would miss this one.
  auto before = store->Changes();
  std::thread writer([&] { EXPECT_FALSE(store->UploadControl(ctx, job.ID, ControlPause)); });
  // The time limit keeps a lost notification from hanging the test: Wait would then return an
  // error after 30 seconds.
  auto [wctx, cancel] = base::WithTimeout(ctx, std::chrono::seconds(30));
  EXPECT_FALSE(before->Wait(wctx));
  writer.join();
  cancel();

  auto after = store->Changes();
  // A new handle starts unfired even though an earlier write has already happened; the schedule
  // call below is what fires it.
  EXPECT_FALSE(after->Fired());
  ASSERT_FALSE(store->ScheduleUpload(ctx, job.ID, clock.Now()));
  EXPECT_TRUE(after->Fired());
}

TEST_F(UploadsTest, CancelledContextReturnsItsOwnError) {
  auto [cctx, cancel] = base::WithCancel(ctx);
  cancel();
  auto added =
      store->AcceptUploads(cctx, {MakeCandidate("a.jpg", 1)}, Gallery(), kAccount, kOrigin);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), base::Canceled);
  auto jobs = store->Uploads(cctx, kAccount, kOrigin);
  ASSERT_FALSE(jobs.ok());
  EXPECT_EQ(jobs.error(), base::Canceled);
  // An empty job matches no row, so ErrNoRows here would mean that the lookup had come before the
  // context check.
  EXPECT_EQ(store->SaveUpload(cctx, Job{}), base::Canceled);
}

TEST_F(UploadsTest, EndedUploadsUnderAFolderAreTheOnesWhoseEveryJobEnded) {
  // Paths in "copies", one in a folder whose name only starts like it, one elsewhere.
  Candidate done = MakeCandidate("copies/a/done.jpg", 1);
  Candidate twice = MakeCandidate("copies/b/twice.jpg", 2);
  Candidate open = MakeCandidate("copies/c/open.jpg", 3);
  Candidate beside = MakeCandidate("copies-old/d.jpg", 4);
  Candidate elsewhere = MakeCandidate("e.jpg", 5);
  ASSERT_EQ(Accept({done, twice, open, beside, elsewhere}, Gallery()), 5);
  // Gives the same path a second job in another scene. Only the first of the two is completed
  // below, so the path as a whole must report false.
  Candidate twiceElsewhere = twice;
  twiceElsewhere.File.Inode = 6;
  ASSERT_EQ(Accept({twiceElsewhere}, Gallery("scene-1")), 1);

  auto jobs = store->Uploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(jobs.ok());
  for (Job job : *jobs) {
    const bool uploaded = job.Candidate.Path == done.Path ||
                          (job.Candidate.Path == twice.Path && job.Destination.SceneID.empty());
    if (!uploaded) continue;
    job.State = StateComplete;
    job.PhotoID = "photo-" + job.ID;
    ASSERT_FALSE(store->SaveUpload(ctx, job));
  }

  auto ended = store->EndedUploadsUnder(ctx, dir / "copies");
  ASSERT_TRUE(ended.ok()) << ended.error().Message();
  // The map holds one entry per path, not per job. The path in "copies-old" is absent, which a
  // plain text prefix match on "copies" would have let in.
  EXPECT_EQ(*ended, (std::map<std::string, bool>{
                        {done.Path, true}, {twice.Path, false}, {open.Path, false}}));
}

TEST_F(UploadsTest, UploadsAtFindsThePathsJobInThatDestinationOnly) {
  Candidate a = MakeCandidate("a.jpg", 1), b = MakeCandidate("b.jpg", 2);
  ASSERT_EQ(Accept({a}, Gallery("scene-1")), 1);
  ASSERT_EQ(Accept({b}, Gallery()), 1);
  // Asks for four paths and expects one entry: a.Path is listed twice but appears once, b.Path has
  // a job only in another destination, and the missing file is left out without an error.
  auto found = store->UploadsAt(ctx, kAccount, kOrigin, Gallery("scene-1"),
                                {a.Path, b.Path, dir / "missing.jpg", a.Path});
  ASSERT_TRUE(found.ok()) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->at(a.Path).Candidate, a);
  EXPECT_TRUE(
      store->UploadsAt(ctx, "someone-else", kOrigin, Gallery("scene-1"), {a.Path})->empty());
}

// Many jobs followed at once: those in the states asked for come back, ids the owner has
// none for are missing (another owner's, removed, hostile text), a damaged record is
// neither, and more ids than a statement has parameters fit in one call.
TEST_F(UploadsTest, FindUploadsReadsTheAskedStatesOfManyJobsAtOnce) {
  std::vector<Candidate> cs;
  for (uint64_t i = 0; i < 5; ++i) cs.push_back(MakeCandidate(std::to_string(i) + ".jpg", i + 1));
  ASSERT_EQ(Accept(cs, Gallery()), 5);
  auto jobs = store->Uploads(ctx, kAccount, kOrigin);
  ASSERT_TRUE(jobs.ok());
  Job done = (*jobs)[0], stuck = (*jobs)[1], damaged = (*jobs)[2];
  const Job moving = (*jobs)[3], theirs = (*jobs)[4];
  done.State = StateComplete;
  done.PhotoID = "photo-0";
  stuck.State = StateAttention;
  stuck.Message = "Could not read this photo.";
  damaged.State = StateComplete;
  for (const Job& job : {done, stuck, damaged}) ASSERT_FALSE(store->SaveUpload(ctx, job));
  ASSERT_FALSE(store->UploadControl(ctx, stuck.ID, ControlPause));
  Exec(path, "UPDATE upload_jobs SET payload='not a job' WHERE id='" + damaged.ID + "'");
  Exec(path, "UPDATE upload_jobs SET account='someone-else' WHERE id='" + theirs.ID + "'");

  const std::vector<std::string> hostile = {"", "x' OR 1=1 --", R"("],["queued)", "\xff\xfe"};
  std::vector<std::string> ids = {done.ID, stuck.ID, damaged.ID, moving.ID, theirs.ID, done.ID};
  ids.insert(ids.end(), hostile.begin(), hostile.end());
  const std::vector<std::string> settled = {StateComplete, StateCancelled, StateAttention};
  auto found = store->FindUploads(ctx, kAccount, kOrigin, ids, settled);
  ASSERT_TRUE(found.ok()) << found.error().Message();
  ASSERT_EQ(found->Jobs.size(), 2u);
  EXPECT_EQ(found->Jobs.at(done.ID), done);
  EXPECT_EQ(found->Jobs.at(stuck.ID).Message, stuck.Message);
  EXPECT_EQ(found->Jobs.at(stuck.ID).Control, ControlPause);
  std::set<std::string> missing(hostile.begin(), hostile.end());
  missing.insert(theirs.ID);
  EXPECT_EQ(found->Missing, missing);

  // Every state: the moving job too.
  found = store->FindUploads(ctx, kAccount, kOrigin, {moving.ID},
                             {StateQueued, StateUploading, StateProcessing, StateRetrying});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->Jobs.at(moving.ID), moving);

  std::vector<std::string> many(40'000, moving.ID);
  many.push_back(done.ID);
  found = store->FindUploads(ctx, kAccount, kOrigin, many, settled);
  ASSERT_TRUE(found.ok()) << found.error().Message();
  EXPECT_EQ(found->Jobs.size(), 1u);
  EXPECT_TRUE(found->Missing.empty());
}

// The file system gives a deleted file's inode to the next file it makes. A job that
// holds a file's identity under another path holds that very photo only while the file
// is what the job recorded, or still at the job's path; otherwise the job gives the
// identity up (the columns only) and the new photo is added. A copy is never taken for
// another photo.
TEST_F(UploadsTest, AFileWithTheIdentityOfAJobUnderAnotherPathIsAddedUnlessItIsThatPhoto) {
  const struct {
    const char* name;
    const char* held;      // the state of the job that holds the identity
    bool sameSizeAndTime;  // the job recorded the file's size and modification time
    bool stillAtHeldPath;  // the job's path is another link to the file
    bool damaged;          // the job's record does not decode
    FileMatch match;
    bool added;
  } cases[] = {
      {"deleted, its inode now a new photo's", StateComplete, false, false, false,
       FileMatch::kByIdentity, true},
      {"deleted before it uploaded", StateQueued, false, false, false, FileMatch::kByIdentity,
       true},
      {"moved or renamed", StateComplete, true, false, false, FileMatch::kByIdentity, false},
      {"moved while queued", StateQueued, true, false, false, FileMatch::kByIdentity, false},
      {"another link to it, changed since", StateComplete, false, true, false,
       FileMatch::kByIdentity, false},
      {"a damaged record whose path is gone", StateComplete, true, false, true,
       FileMatch::kByIdentity, true},
      {"a copy as large and as old", StateComplete, true, false, false, FileMatch::kOwnPaths, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scene = "scene-" + std::to_string(n++);
    const std::string file = dir.WriteFile(scene + "-new.jpg", std::string(2000, 'n'));
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    Candidate fresh;
    fresh.Path = file;
    fresh.Filename = scene + "-new.jpg";
    fresh.Bytes = st.st_size;
    fresh.ModTime = base::Time::FromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    fresh.File = FileIDOf(st);
    // The job that recorded this identity under another path.
    Candidate held = fresh;
    held.Path = dir / (scene + "-old.jpg");
    held.Filename = scene + "-old.jpg";
    if (!c.sameSizeAndTime) {
      held.Bytes = 1500;
      held.ModTime = base::Time::FromUnixNanos(1'700'000'000'000'000'000);
    }
    if (c.stillAtHeldPath) {
      ASSERT_EQ(::link(file.c_str(), held.Path.c_str()), 0);
    }
    ASSERT_EQ(Accept({held}, Gallery(scene)), 1);
    const std::string id =
        Query(path, "SELECT id FROM upload_jobs WHERE path='" + held.Path + "'").at(0);
    if (c.held == std::string(StateComplete)) {
      auto job = store->Upload(ctx, id, kAccount, kOrigin);
      ASSERT_TRUE(job.ok());
      job->State = StateComplete;
      job->PhotoID = "photo-" + scene;
      ASSERT_FALSE(store->SaveUpload(ctx, *job));
    }
    if (c.damaged) Exec(path, "UPDATE upload_jobs SET payload='nonsense' WHERE id='" + id + "'");
    const std::string rest =
        "SELECT state,control,payload,ifnull(terminal_at,'-'),dismissed,ready_at FROM upload_jobs "
        "WHERE id='" +
        id + "'";
    const auto before = Query(path, rest);

    auto accepted = store->Accept(ctx, {fresh}, Gallery(scene), kAccount, kOrigin, c.match);
    ASSERT_TRUE(accepted.ok()) << accepted.error().Message();
    EXPECT_EQ(accepted->Added, c.added ? 1 : 0);
    EXPECT_EQ(accepted->HeldElsewhere,
              c.added ? std::vector<std::string>{} : std::vector<std::string>{fresh.Path});
    EXPECT_EQ(Query(path, "SELECT count(*) FROM upload_jobs WHERE path='" + fresh.Path + "'"),
              std::vector<std::string>{c.added ? "1" : "0"});
    const std::string identity =
        std::to_string(fresh.File.Device) + "|" + std::to_string(fresh.File.Inode);
    EXPECT_EQ(Query(path,
                    "SELECT ifnull(device,'-')||'|'||ifnull(inode,'-') FROM upload_jobs "
                    "WHERE id='" +
                        id + "'"),
              std::vector<std::string>{c.added ? "-|-" : identity});
    EXPECT_EQ(Query(path, rest), before) << "the job that gave its identity up is unchanged";
  }
}

}  // namespace
}  // namespace brenvale::journal::testing
