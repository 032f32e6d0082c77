#include "account/intake.h"

namespace brenvale::account {

IntakeOutcome RunIntake(const base::Context& ctx, const std::vector<std::string>& paths,
                        const AcceptBatch& accept, const ScanPaths& scan) {
  IntakeOutcome outcome;
  std::vector<journal::Candidate> batch;
  batch.reserve(IntakeBatch);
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
  if (!err && !batch.empty()) err = flush();
  outcome.Summary = summary;
  outcome.Err = err;
  outcome.Cancelled = ctx.Done();
  return outcome;
}

std::string intakeResult(const IntakeOutcome& outcome) {
  if (!outcome.Err) return intakeSummary(outcome.Added, outcome.Summary, outcome.HeldElsewhere);
  if (outcome.Cancelled) return "Stopped adding photos. " + photos(outcome.Added) + " added.";
  return "Added " + photos(outcome.Added) +
         ". Could not add the remaining files. Check free space and folder access.";
}

std::string formatCount(int64_t count) {
  // Work on the magnitude as unsigned so that the smallest value has one too.
  uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return count < 0 ? "-" + out : out;
}

std::string photos(int64_t count) {
  return count == 1 ? "1 photo" : formatCount(count) + " photos";
}

std::string intakeSummary(int64_t added, const source::Summary& summary, int64_t notAdded) {
  std::string text = "Added " + photos(added) + ".";
  if (int64_t already = summary.Accepted - added - notAdded; already > 0) {
    text += " " + formatCount(already) + " already added.";
  }
  if (notAdded > 0) {
    text += " " + formatCount(notAdded) + " not added (added before under another name).";
  }
  if (summary.Skipped == 1) {
    text += " Skipped 1 other file.";
  } else if (summary.Skipped > 1) {
    text += " Skipped " + formatCount(summary.Skipped) + " other files.";
  }
  if (summary.Unreadable > 0) text += " " + formatCount(summary.Unreadable) + " could not be read.";
  if (summary.Misnamed == 1) {
    text += " 1 has a name that is not valid text. Rename it, then add it again.";
  } else if (summary.Misnamed > 1) {
    text += " " + formatCount(summary.Misnamed) +
            " have names that are not valid text. Rename them, then add them again.";
  }
  return text;
}

std::string destinationName(const std::string& name, const std::string& gallery,
                            const std::string& sceneName) {
  std::string text = name.empty() ? gallery : name;
  if (!sceneName.empty()) text += " / " + sceneName;
  return text;
}

}  // namespace brenvale::account
