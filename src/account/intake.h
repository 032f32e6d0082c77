// The intake behind choosing, dropping and handing over photos: the scan's candidates
// go to the journal in batches, and the outcome becomes one status text. The window
// and the command channel both add photos through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "journal/job.h"
#include "journal/store.h"
#include "source/scan.h"

namespace brenvale::account {

// Candidates written per journal call, so a large folder reaches the journal in steps.
inline constexpr size_t IntakeBatch = 100;

struct IntakeOutcome {
  int64_t Added = 0;  // new jobs the journal reported
  // Photos the journal holds as the same file under another path: accepted by the scan
  // but neither added nor added before under their own path.
  int64_t HeldElsewhere = 0;
  source::Summary Summary;
  base::Error Err;
  bool Cancelled = false;  // the intake's context had ended when the scan returned
};

// Writes one batch; returns what the journal did with it.
using AcceptBatch =
    std::function<base::Result<journal::Accepted>(const std::vector<journal::Candidate>&)>;
using ScanPaths = std::function<std::pair<source::Summary, base::Error>(
    const base::Context&, const std::vector<std::string>&, const source::Emit&)>;

// Scans paths and hands the candidates to accept in batches of at most IntakeBatch.
// A failed batch ends the scan; after a failed scan the unwritten rest is dropped.
IntakeOutcome RunIntake(const base::Context& ctx, const std::vector<std::string>& paths,
                        const AcceptBatch& accept, const ScanPaths& scan = source::Scan);

// What the sentence after an intake tells, counted once for both of its builders (the
// English one here, the window's in its catalogue's plural forms).
struct IntakeFigures {
  enum class End {
    kDone,
    kStopped,  // the user stopped it
    kFailed,   // the journal refused a batch, or a folder could not be read
  };
  End end = End::kDone;
  int64_t added = 0;
  int64_t alreadyAdded = 0;  // accepted, and already a job of its own path
  int64_t notAdded = 0;      // accepted, but held by a job under another path
  int64_t skipped = 0;
  int64_t unreadable = 0;
  int64_t misnamed = 0;
};

IntakeFigures intakeFigures(const IntakeOutcome& outcome);
// The figures of a finished intake whose notAdded accepted candidates have no job of
// their own path.
IntakeFigures intakeFigures(int64_t added, const source::Summary& summary, int64_t notAdded = 0);

// The intake's sentence in English.
std::string intakeText(const IntakeFigures& figures);

// The status line after an intake.
std::string intakeResult(const IntakeOutcome& outcome);

// Decimal with "," between groups of three digits: 1234567 → "1,234,567".
std::string formatCount(int64_t count);

// "1 photo", otherwise formatCount followed by " photos" ("0 photos").
std::string photos(int64_t count);

// What an intake added, already had, did not add, skipped, could not read and refused for
// their names, as one sentence list: "Added 1 photo. 2 already added. Skipped 1 other
// file. 2 could not be read. 1 has a name that is not valid text. Rename it, then add it
// again."; notAdded of the accepted candidates have no job of their own path.
std::string intakeSummary(int64_t added, const source::Summary& summary, int64_t notAdded = 0);

// The name, or the gallery id when the name is empty, followed by " / " and the scene
// name when there is one.
std::string destinationName(const std::string& name, const std::string& gallery,
                            const std::string& sceneName);

}  // namespace brenvale::account
