// The intake behind "Choose photo", "Choose folder" and dropping: the scan's
// candidates go to the journal in batches, and the outcome becomes one status text.
// Plain functions without Qt so that they run in tests on their own.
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
#include "source/scan.h"

namespace brenvale::ui {

// Candidates written per journal call, so a large folder reaches the journal in steps.
inline constexpr size_t IntakeBatch = 100;

struct IntakeOutcome {
  int64_t Added = 0;  // new jobs the journal reported
  source::Summary Summary;
  base::Error Err;
  bool Cancelled = false;  // the intake's context had ended when the scan returned
};

// Writes one batch; returns the number of new jobs.
using AcceptBatch = std::function<base::Result<int64_t>(const std::vector<journal::Candidate>&)>;
using ScanPaths = std::function<std::pair<source::Summary, base::Error>(
    const base::Context&, const std::vector<std::string>&, const source::Emit&)>;

// Scans paths and hands the candidates to accept in batches of at most IntakeBatch.
// A failed batch ends the scan; after a failed scan the unwritten rest is dropped.
IntakeOutcome RunIntake(const base::Context& ctx, const std::vector<std::string>& paths,
                        const AcceptBatch& accept, const ScanPaths& scan = source::Scan);

// The status line after an intake.
std::string intakeResult(const IntakeOutcome& outcome);

}  // namespace brenvale::ui
