/*
 * Passes the photos a scan finds to the accept callback in batches, counts what was taken, and
 * words the result for people. RunIntake fills an outcome, intakeFigures turns it into counts with
 * a way of ending, and intakeText makes the sentences from those. The number and name helpers
 * below hold no state and serve the same texts.
 */
#include "account/intake.h"

#include <algorithm>

namespace brenvale::account {

IntakeOutcome RunIntake(const base::Context& ctx, const std::vector<std::string>& paths,
                        const AcceptBatch& accept, const ScanPaths& scan) {
  IntakeOutcome outcome;
  std::vector<journal::Candidate> batch;
  batch.reserve(IntakeBatch);
  // The counts grow and the batch empties only after accept succeeds. On failure the error goes
  // back through the scan's callback, and earlier batches stay counted.
  auto flush = [&]() -> base::Error {
    auto added = accept(batch);
    if (!added.ok()) return added.error();
    outcome.Added += added->Added;
    outcome.HeldElsewhere += static_cast<int64_t>(added->HeldElsewhere.size());
    batch.clear();
    return {};
  };
  auto [summary, err] = scan(ctx, paths, [&](journal::Candidate candidate) -> base::Error {
    batch.push_back(std::move(candidate));
    if (batch.size() >= IntakeBatch) return flush();
    return {};
  });
  // The last batch is usually smaller than IntakeBatch and still waits here. After a scan error it
  // is dropped, not added.
  if (!err && !batch.empty()) err = flush();
  outcome.Summary = summary;
  outcome.Err = err;
  outcome.Cancelled = ctx.Done();
  return outcome;
}

IntakeFigures intakeFigures(const IntakeOutcome& outcome) {
  IntakeFigures figures = intakeFigures(outcome.Added, outcome.Summary, outcome.HeldElsewhere);
  // Cancellation matters only together with an error: an intake that finished before the cancel
  // was noticed still reads as done.
  if (outcome.Err) {
    figures.end = outcome.Cancelled ? IntakeFigures::End::kStopped : IntakeFigures::End::kFailed;
  }
  return figures;
}

IntakeFigures intakeFigures(int64_t added, const source::Summary& summary, int64_t notAdded) {
  IntakeFigures figures;
  figures.added = added;
  // What the scan accepted but the journal neither added nor held elsewhere was there already: 10
  // accepted, 6 added and 1 held elsewhere leave 3. The floor at 0 keeps a negative count out of
  // the text.
  figures.alreadyAdded = std::max<int64_t>(0, summary.Accepted - added - notAdded);
  figures.notAdded = std::max<int64_t>(0, notAdded);
  figures.skipped = summary.Skipped;
  figures.unreadable = summary.Unreadable;
  figures.misnamed = summary.Misnamed;
  return figures;
}

std::string intakeResult(const IntakeOutcome& outcome) {
  return intakeText(intakeFigures(outcome));
}

std::string formatCount(int64_t count) {
  // Work on the magnitude as unsigned so that the smallest value has one too.
  uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: 1234567 gets one before the 2
    // and one before the 5, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return count < 0 ? "-" + out : out;
}

std::string photos(int64_t count) {
  return count == 1 ? "1 photo" : formatCount(count) + " photos";
}

std::string intakeSummary(int64_t added, const source::Summary& summary, int64_t notAdded) {
  return intakeText(intakeFigures(added, summary, notAdded));
}

std::string intakeText(const IntakeFigures& f) {
  // An intake cut short returns early with the added count alone; the other counts are told only
  // for one that ran to its end.
  switch (f.end) {
    case IntakeFigures::End::kStopped:
      return "Stopped adding photos. " + photos(f.added) + " added.";
    case IntakeFigures::End::kFailed:
      return "Added " + photos(f.added) +
             ". Could not add the remaining files. Check free space and folder access.";
    case IntakeFigures::End::kDone:
      break;
  }
  std::string text = "Added " + photos(f.added) + ".";
  if (f.alreadyAdded > 0) text += " " + formatCount(f.alreadyAdded) + " already added.";
  if (f.notAdded > 0) {
    text += " " + formatCount(f.notAdded) + " not added (added before under another name).";
  }
  if (f.skipped == 1) {
    text += " Skipped 1 other file.";
  } else if (f.skipped > 1) {
    text += " Skipped " + formatCount(f.skipped) + " other files.";
  }
  if (f.unreadable > 0) text += " " + formatCount(f.unreadable) + " could not be read.";
  if (f.misnamed == 1) {
    text += " 1 has a name that is not valid text. Rename it, then add it again.";
  } else if (f.misnamed > 1) {
    text += " " + formatCount(f.misnamed) +
            " have names that are not valid text. Rename them, then add them again.";
  }
  return text;
}

std::string destinationName(const std::string& name, const std::string& gallery,
                            const std::string& sceneName) {
  // A gallery without a name shows its id instead, so the text is blank only if both are.
  std::string text = name.empty() ? gallery : name;
  if (!sceneName.empty()) text += " / " + sceneName;
  return text;
}

}  // namespace brenvale::account
