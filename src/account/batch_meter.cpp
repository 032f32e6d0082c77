#include "account/batch_meter.h"

#include <algorithm>
#include <unordered_set>

namespace brenvale::account {

namespace {

// Queued, uploading, processing or retrying: the batch is not over while one is left.
bool unfinished(const std::string& state, bool damaged) {
  return !damaged && (state == journal::StateQueued || state == journal::StateUploading ||
                      state == journal::StateProcessing || state == journal::StateRetrying);
}

int64_t sentOf(const journal::ListedJob& job) {
  return job.State == journal::StateComplete ? job.Bytes : job.UploadedBytes;
}

}  // namespace

bool BatchMeter::gapBefore(int64_t at) const {
  // Parts arrive whole, so on a slow link each one takes a while: only a wait much longer
  // than the one before, and longer than kSpeedGap, is a gap. The first part after the
  // settling began may take as long as it takes.
  if (lastInterval_ <= 0) return false;
  return at - lastProgressAt_ > std::max<int64_t>(kSpeedGap.count(), 3 * lastInterval_);
}

BatchProgress BatchMeter::Observe(const std::vector<journal::ListedJob>& jobs, base::Time now) {
  const int64_t at = now.UnixNanos();
  BatchProgress progress;
  int64_t received = 0;
  std::unordered_set<std::string> listed;
  for (const auto& job : jobs) {
    const bool open = unfinished(job.State, job.Damaged);
    if (open && job.Control != journal::ControlPause) progress.Uploading = true;
    auto it = members_.find(job.ID);
    if (it == members_.end()) {
      if (!open) continue;
      if (members_.empty()) {
        settleFrom_ = lastProgressAt_ = at;
        lastInterval_ = 0;
        stalled_ = false;
      }
      // Parts sent before the batch was first seen count as sent, not as speed.
      it = members_.emplace(job.ID, Member{job.Bytes, sentOf(job), "", "", false}).first;
    }
    listed.insert(job.ID);
    Member& m = it->second;
    const int64_t sent = sentOf(job);
    if (sent > m.Sent) received += sent - m.Sent;
    m.Bytes = job.Bytes;
    m.Sent = sent;
    m.State = job.State;
    m.Destination = job.DestinationName;
    m.Damaged = job.Damaged;
  }
  // A finished photo that left the list was cleared from view and still counts. An
  // unfinished one can only leave with its account (a disconnect, another account's
  // list): the batch did not end, it was cut short, and what is listed now starts anew.
  bool anyUnfinished = false;
  for (const auto& [id, m] : members_) {
    const bool open = unfinished(m.State, m.Damaged);
    if (open && !listed.count(id)) {
      members_.clear();
      samples_.clear();
      return Observe(jobs, now);
    }
    anyUnfinished = anyUnfinished || open;
  }
  if (!members_.empty()) {
    if (!progress.Uploading) {
      stalled_ = true;
    } else if (stalled_ || (received > 0 && gapBefore(at))) {
      // Uploads go on after a pause or a gap: the speed before says nothing about the
      // speed from here on, so it settles again, and what arrived meanwhile is no sample.
      stalled_ = false;
      settleFrom_ = lastProgressAt_ = at;
      lastInterval_ = 0;
      samples_.clear();
      received = 0;
    }
  }
  if (received > 0) {
    samples_.push_back({at, received});
    lastInterval_ = at - lastProgressAt_;
    lastProgressAt_ = at;
  }
  while (!samples_.empty() && samples_.front().At <= at - kSpeedSpan.count()) samples_.pop_front();

  for (const auto& [id, m] : members_) {
    if (m.State == journal::StateCancelled) continue;
    progress.Total += m.Bytes;
    progress.Sent += m.Sent;
  }
  const int64_t watched = at - settleFrom_;
  if (!members_.empty() && watched >= kSpeedSettle.count() && !samples_.empty()) {
    int64_t bytes = 0;
    for (const Sample& s : samples_) bytes += s.Bytes;
    const int64_t span = std::min<int64_t>(watched, kSpeedSpan.count());
    progress.BytesPerSecond = static_cast<double>(bytes) * 1e9 / static_cast<double>(span);
  }

  if (!anyUnfinished && !members_.empty()) {
    BatchEnd end;
    bool oneDestination = true;
    for (const auto& [id, m] : members_) {
      if (m.Damaged || m.State == journal::StateAttention) {
        ++end.Attention;
      } else if (m.State == journal::StateComplete) {
        if (end.Uploaded == 0) {
          end.Destination = m.Destination;
        } else if (m.Destination != end.Destination) {
          oneDestination = false;
        }
        ++end.Uploaded;
      }
    }
    if (!oneDestination) end.Destination.clear();
    if (end.Uploaded > 0 || end.Attention > 0) progress.Ended = end;
    members_.clear();
    samples_.clear();
    progress = BatchProgress{0, 0, false, std::nullopt, progress.Ended};
  }
  return progress;
}

}  // namespace brenvale::account
