// Follows one batch of uploads across list loads: the bytes sent of the jobs not yet
// finished, the speed over the last 20 seconds of part completions, and, when the
// batch ends, what became of its photos. Fed with each list of the account's jobs as it
// is loaded; it keeps only the batch's own jobs. The window and the status command read
// the same figures from the account (Account::ObserveBatch, Account::Batch).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/time.h"
#include "journal/listed_job.h"

namespace brenvale::account {

// Speeds are averaged over this span of part completions, and shown once the batch
// has been watched for kSpeedSettle. The settling starts again when uploads go on
// after a pause, or after a wait for progress longer than kSpeedGap and than three
// times the wait before it.
inline constexpr base::Duration kSpeedSpan = std::chrono::seconds(20);
inline constexpr base::Duration kSpeedSettle = std::chrono::seconds(5);
inline constexpr base::Duration kSpeedGap = std::chrono::seconds(60);

// A batch that ended with at least one photo uploaded or in need of attention.
struct BatchEnd {
  int64_t Uploaded = 0;
  int64_t Attention = 0;
  std::string Destination;  // the one destination of every uploaded photo, or ""
  friend bool operator==(const BatchEnd&, const BatchEnd&) = default;
};

struct BatchProgress {
  int64_t Sent = 0;                      // bytes of the batch's recorded parts and finished photos
  int64_t Total = 0;                     // bytes of the batch's photos, cancelled ones left out
  bool Uploading = false;                // some job of the batch is due to run (not paused)
  std::optional<double> BytesPerSecond;  // once settled
  std::optional<BatchEnd> Ended;         // set by the load that saw the batch end
};

class BatchMeter {
 public:
  // Takes the list as loaded at now.
  BatchProgress Observe(const std::vector<journal::ListedJob>& jobs, base::Time now);

 private:
  struct Member {
    int64_t Bytes = 0;
    int64_t Sent = 0;
    std::string State;
    std::string Destination;
    bool Damaged = false;
  };
  struct Sample {
    int64_t At = 0;  // Unix nanoseconds
    int64_t Bytes = 0;
  };

  // Whether bytes that arrive at at come after a gap in progress.
  bool gapBefore(int64_t at) const;

  std::unordered_map<std::string, Member> members_;
  std::deque<Sample> samples_;
  int64_t settleFrom_ = 0;      // Unix nanoseconds: the speed is measured from here
  int64_t lastProgressAt_ = 0;  // the last load that saw bytes arrive, or settleFrom_
  int64_t lastInterval_ = 0;    // between the last two loads that saw bytes arrive
  bool stalled_ = false;        // a load saw nothing of the batch due to run
};

}  // namespace brenvale::account
