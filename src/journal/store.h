// The journal: the program's one durable store of upload jobs and Lightroom records,
// a single SQLite file shared by the window, the upload engine and the bridge. All
// journal operations are methods of Store; they run one after another on its single
// connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "base/signal.h"
#include "base/task_group.h"
#include "journal/errors.h"
#include "journal/job.h"
#include "journal/lightroom_records.h"
#include "journal/listed_job.h"
#include "journal/sqlite.h"

namespace brenvale::journal {

// The schema version this program reads and writes.
inline constexpr int SchemaVersion = 11;

// While this many uploads of one owner are open on the service, no job that would
// open another is picked.
inline constexpr int RemoteUploadLimit = 4;

// Finished jobs are deleted once they finished longer ago than this.
inline constexpr std::chrono::hours UploadHistoryRetention{24 * 30};
// Rows deleted per pruning statement.
inline constexpr int64_t historyPruneBatch = 500;

struct OpenOptions {
  // Time for job timestamps, scheduling and retention; the wall clock by default.
  base::Clock* clock = nullptr;
};

// What NextUpload found: a job to run now (Found), or the time until the earliest
// candidate is due (Wait > 0), or nothing at all (neither).
struct NextJob {
  journal::Job Job;
  base::Duration Wait{0};
  bool Found = false;
};

// What the diagnostics report tells of the journal: its file, its jobs by state, and
// the most recent distinct job messages.
struct JournalSummary {
  std::string Path;
  std::vector<std::pair<std::string, int64_t>> States;  // state and count, by state
  std::vector<std::string> Messages;                    // newest first
};

// Whether "Pause all" holds for an owner, and how many of its jobs "Resume all" would
// resume.
struct PauseAllState {
  bool Held = false;
  int64_t Resumable = 0;
};

// What FindUploads found of a set of job ids.
struct FoundUploads {
  std::map<std::string, Job> Jobs;  // by id
  std::set<std::string> Missing;    // ids the owner has no job for
};

// A folder watched for photos, for one owner and one destination.
struct WatchFolder {
  std::string ID;
  std::string Account;
  std::string Origin;
  std::string Folder;  // absolute
  journal::Destination Destination;
  bool Paused = false;
  friend bool operator==(const WatchFolder&, const WatchFolder&) = default;
};

// How the files of a batch meet jobs that hold the same device and inode under another
// path: the file system gives a deleted file's inode to the next file, so an identity
// alone does not tell that a file was added before.
enum class FileMatch {
  // The file is that job's photo when it still has the size and modification time the
  // job recorded, or when the job's path still names it: it is skipped. Otherwise the
  // job's file is gone; the job gives up the identity and the file is added.
  kByIdentity,
  // Each path was made for its photo alone (a copy): whatever job held the identity
  // held a file that is gone, and gives it up.
  kOwnPaths,
};

// What accepting a batch did.
struct Accepted {
  int64_t Added = 0;  // new jobs
  // Candidates skipped as the photo of a job under another path: no job holds their
  // own path.
  std::vector<std::string> HeldElsewhere;
};

class Store;

// Opens or creates the journal at path. Runs the first history-maintenance pass
// before returning.
base::Result<std::unique_ptr<Store>> Open(const base::Context& ctx, const std::string& path,
                                          OpenOptions options = {});

// Sets the journal at path aside into a new archive folder beside it and opens a new,
// empty one. Only while no store of that path is open.
base::Result<std::unique_ptr<Store>> StartFresh(const base::Context& ctx, const std::string& path,
                                                OpenOptions options = {});

class Store {
 public:
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Stops maintenance, waits for it, closes the database. No other task may still
  // use the store.
  Error Close();

  // The current change signal. Fetch it before reading journal state, then wait on
  // it: the next write that others may wait for fires it.
  std::shared_ptr<const base::Signal> Changes() const { return changes_.Current(); }

  // ---- Upload jobs ----

  // Adds one job per candidate, all or nothing. A candidate already queued for the
  // same owner and destination is skipped: by path, or as the same file under another
  // path (see FileMatch). A job that gives up its identity keeps everything else.
  base::Result<Accepted> Accept(const base::Context& ctx, const std::vector<Candidate>& candidates,
                                const Destination& destination, const std::string& account,
                                const std::string& origin,
                                FileMatch match = FileMatch::kByIdentity);
  // Accept by identity; returns the number of jobs added.
  base::Result<int64_t> AcceptUploads(const base::Context& ctx,
                                      const std::vector<Candidate>& candidates,
                                      const Destination& destination, const std::string& account,
                                      const std::string& origin);
  // Every job of the owner, in insertion order.
  base::Result<std::vector<Job>> Uploads(const base::Context& ctx, const std::string& account,
                                         const std::string& origin);
  // The jobs the window lists: all but those dismissed while still dismissible. A job
  // whose record cannot be read is listed as Damaged, named by its path.
  base::Result<std::vector<ListedJob>> VisibleUploads(const base::Context& ctx,
                                                      const std::string& account,
                                                      const std::string& origin);
  // Deletes a job whose record cannot be read, at the user's request, and with it what
  // a Lightroom export of the same ID still holds: its spool space and the receipt its
  // runs wait for. Returns the service upload the record still names as open ("" when
  // none), for the caller to end there. A job that reads fine is left alone: ErrNoRows.
  base::Result<std::string> RemoveDamagedUpload(const base::Context& ctx, const std::string& id,
                                                const std::string& account,
                                                const std::string& origin);
  // The owner's job for each of paths in destination, by path: the one the duplicate
  // rule keeps (not cancelled). Paths without one are absent.
  base::Result<std::map<std::string, Job>> UploadsAt(const base::Context& ctx,
                                                     const std::string& account,
                                                     const std::string& origin,
                                                     const Destination& destination,
                                                     const std::vector<std::string>& paths);
  // The owner's jobs among ids whose state is one of states, read in one statement
  // however many ids there are: a caller that follows many jobs pays one query per look.
  // A record that cannot be read is neither found nor missing.
  base::Result<FoundUploads> FindUploads(const base::Context& ctx, const std::string& account,
                                         const std::string& origin,
                                         const std::vector<std::string>& ids,
                                         const std::vector<std::string>& states);
  // For each path under folder that some job names (of any owner): whether every such
  // job has ended, uploaded or cancelled.
  base::Result<std::map<std::string, bool>> EndedUploadsUnder(const base::Context& ctx,
                                                              const std::string& folder);
  // One job of the owner; ErrNoRows when there is none.
  base::Result<Job> Upload(const base::Context& ctx, const std::string& id,
                           const std::string& account, const std::string& origin);
  // Saves the job; the user's control, the ready time and the receipt obligation (the
  // column and the payload's copy) stay as the journal holds them.
  Error SaveUpload(const base::Context& ctx, const Job& job);
  // Saves the job for a user retry: clears the control and makes it ready at once.
  Error SaveUploadForRetry(const base::Context& ctx, const Job& job);
  // Sets the user control ("", "pause" or "cancel") of a job of any owner.
  Error UploadControl(const base::Context& ctx, const std::string& id, const std::string& control);
  // The same for a job of the given owner only; ErrNoRows when the owner has no such job.
  Error UploadControl(const base::Context& ctx, const std::string& id, const std::string& account,
                      const std::string& origin, const std::string& control);
  // Hides the owner's dismissible jobs from the visible list.
  Error DismissFinishedUploads(const base::Context& ctx, const std::string& account,
                               const std::string& origin);

  // Pauses every queued, uploading, processing or retrying job of the owner that is
  // not paused or cancelled yet, in one transaction, and remembers them as paused
  // together. Until ResumeAllUploads, every job added for the owner starts paused and
  // joins them. Returns their ids.
  base::Result<std::vector<std::string>> PauseAllUploads(const base::Context& ctx,
                                                         const std::string& account,
                                                         const std::string& origin);
  // Resumes the owner's jobs that PauseAllUploads paused and that are still paused, in
  // one transaction, and forgets them all; new jobs no longer start paused. Returns how
  // many were resumed.
  base::Result<int64_t> ResumeAllUploads(const base::Context& ctx, const std::string& account,
                                         const std::string& origin);
  // Whether Pause all holds for the owner, and how many of its jobs are paused together.
  base::Result<PauseAllState> PausedAll(const base::Context& ctx, const std::string& account,
                                        const std::string& origin);
  // The owner's "retrying" jobs that wait past now become due at now. Returns how many.
  base::Result<int64_t> RetryWaitingUploadsNow(const base::Context& ctx, const std::string& account,
                                               const std::string& origin, base::Time now);

  // The journal's file, the jobs of every owner counted by state, and up to limit
  // distinct job messages, those of the most recently added jobs first.
  base::Result<JournalSummary> Summary(const base::Context& ctx, int64_t limit);

  // ---- Scheduling ----

  // The job the caller should run next, skipping the jobs in active (those its
  // workers hold).
  base::Result<NextJob> NextUpload(const base::Context& ctx, const std::string& account,
                                   const std::string& origin,
                                   const std::vector<std::string>& active);
  // The job is not picked before at.
  Error ScheduleUpload(const base::Context& ctx, const std::string& id, base::Time at);

  // ---- Watch folders ----

  // Watches folder for the owner, into destination. ErrWatchedAlready when the owner
  // watches that folder already.
  base::Result<WatchFolder> AddWatchFolder(const base::Context& ctx, const std::string& account,
                                           const std::string& origin, const std::string& folder,
                                           const Destination& destination);
  // Every watch of every owner, in the order they were added.
  base::Result<std::vector<WatchFolder>> WatchFolders(const base::Context& ctx);
  // Pauses or resumes a watch; ErrNoRows when there is none.
  Error PauseWatchFolder(const base::Context& ctx, const std::string& id, bool paused);
  // Forgets a watch (its jobs stay); one already gone is no error.
  Error RemoveWatchFolder(const base::Context& ctx, const std::string& id);

  // ---- History retention ----

  // One pruning batch with the given cutoff, Lightroom history included. Returns the
  // number of upload jobs deleted.
  base::Result<int64_t> PruneUploadHistory(const base::Context& ctx, base::Time cutoff);

  // ---- Lightroom records ----
  // Runs, exports and their memberships live in the lightroom_* tables; their
  // operations are defined in lightroom*.cpp. Declare further ones here.

  // Deletes retired Lightroom history older than cutoff, at most historyPruneBatch
  // rows per statement. Returns the number of rows deleted.
  base::Result<int64_t> PruneLightroomHistory(const base::Context& ctx, base::Time cutoff);

  // Creates the run as "active", or confirms an identical one (only the display names
  // may differ; the stored ones stay). ErrLightroomConflict for an invalid run, a run
  // id used with other content, or a cancelled run; ErrNoRows for another owner's id.
  Error CreateLightroomRun(const base::Context& ctx, journal::LightroomRun run);
  // One run of the owner; ErrNoRows when there is none.
  base::Result<journal::LightroomRun> LightroomRun(const base::Context& ctx, const std::string& id,
                                                   const std::string& account,
                                                   const std::string& origin);
  // One export of the owner; ErrNoRows when there is none.
  base::Result<journal::LightroomExport> LightroomExport(const base::Context& ctx,
                                                         const std::string& id,
                                                         const std::string& account,
                                                         const std::string& origin);
  // Reserves spool room and an export id for one photo of the run, or returns the
  // export that already stands for that photo and revision. capacity is the spool
  // limit, free the free space less the reserve, both in bytes.
  base::Result<journal::LightroomExport> ReserveLightroom(const base::Context& ctx,
                                                          const journal::LightroomRun& run,
                                                          journal::LightroomExport e,
                                                          int64_t capacity, int64_t free);
  // The run's exports in the order they were created, at most LightroomRunLimit + 1.
  base::Result<std::vector<journal::LightroomExport>> LightroomRunExports(
      const base::Context& ctx, const journal::LightroomRun& run);
  // An active run of the export's owner that holds the export; ErrNoRows when none.
  base::Result<journal::LightroomRun> LightroomActiveRun(const base::Context& ctx,
                                                         const journal::LightroomExport& e);
  // Turns a reserved export whose file is in the spool (c, with its SHA-256 hash) into
  // a queued upload job owing a receipt. Accepting again is harmless.
  Error AcceptLightroom(const base::Context& ctx, const journal::LightroomExport& e,
                        const journal::LightroomRun& run, const Candidate& c,
                        const std::string& hash);
  // Every export that holds spool space, of all owners.
  base::Result<std::vector<journal::LightroomExport>> LightroomSpoolEntries(
      const base::Context& ctx);
  // Succeeds when the active run runID of the export's owner holds the export.
  Error LightroomOwnsExport(const base::Context& ctx, const journal::LightroomExport& e,
                            const std::string& runID);

  // Cancels the run, its reservations and the unfinished uploads no other active run
  // waits for. Returns the ids of the upload jobs now told to cancel.
  base::Result<std::vector<std::string>> CancelLightroomRun(const base::Context& ctx,
                                                            const journal::LightroomRun& run);
  // The run stops waiting for the export's receipt.
  Error ReleaseLightroomOwnership(const base::Context& ctx, const journal::LightroomExport& e,
                                  const std::string& runID);
  // The run acknowledges the receipt of the export's finished upload. ErrNoRows while
  // the upload has not finished or when the run does not hold the export.
  Error AcknowledgeLightroom(const base::Context& ctx, const journal::LightroomExport& e,
                             const std::string& runID);
  // The export's spool file is gone: its budget returns to 0.
  Error ReleaseLightroomSpool(const base::Context& ctx, const std::string& id);
  // Reservations whose expiry lies before now become "expired" and free their budget.
  Error ExpireLightroomReservations(const base::Context& ctx, base::Time now);
  // The run gives up one export; a reservation nobody else waits for is cancelled.
  Error ReleaseLightroomReservation(const base::Context& ctx, const journal::LightroomExport& e,
                                    const std::string& runID);

  // One page of the receipts the owner's active runs still wait for, recorded for
  // exactly the scope's catalog file, publish service and collection.
  base::Result<journal::LightroomRecoveryPage> LightroomRecovery(
      const base::Context& ctx, const std::string& account, const std::string& origin,
      const journal::LightroomRecoveryScope& scope);
  // Succeeds when the active run runID of the export's owner still waits for its receipt.
  Error LightroomPendingOwner(const base::Context& ctx, const journal::LightroomExport& e,
                              const std::string& runID);
  // Receipts the run still waits for; 0 for a cancelled run.
  base::Result<int64_t> LightroomPendingReceipts(const base::Context& ctx,
                                                 const journal::LightroomRun& run);

  // ---- end of Lightroom records ----

 private:
  friend base::Result<std::unique_ptr<Store>> Open(const base::Context&, const std::string&,
                                                   OpenOptions);

  // What one pruning batch deleted: upload jobs, and rows of every table. err may
  // come with counts when the clean-up after a deletion failed.
  struct PruneCounts {
    int64_t jobs = 0;
    int64_t rows = 0;
    Error err;
  };

  Store(std::unique_ptr<Database> db, base::Clock* clock);

  // Announces a change to everyone waiting on Changes().
  void wake() { changes_.Wake(); }
  int64_t nowMillis() const { return clock_->UnixMillis(); }

  Error initialize(const base::Context& ctx);
  // Makes a new, empty journal and puts it at path in one rename.
  static Error makeAside(const base::Context& ctx, const std::string& path, base::Clock* clock);
  Error saveUpload(const base::Context& ctx, const Job& job, bool retry);

  // One pruning batch.
  PruneCounts pruneHistory(const base::Context& ctx, base::Time cutoff);
  // One maintenance pass: up to ten batches within five seconds; errors end it quietly.
  void maintainHistory(const base::Context& ctx);
  // Runs one pass now (on ctx) when firstPass, then one a day on the maintenance task
  // until Close.
  void startMaintenance(const base::Context& ctx, bool firstPass);

  std::unique_ptr<Database> db_;
  base::Clock* clock_;
  base::SignalSource changes_;
  std::function<void()> maintenanceCancel_;
  base::TaskGroup maintenance_;
};

}  // namespace brenvale::journal
