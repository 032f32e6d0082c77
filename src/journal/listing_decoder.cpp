#include "journal/listing_decoder.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>

#include "journal/job_json.h"

namespace brenvale::journal {

namespace {

// One stored row as a list row, straight into the row's fields; a payload that reads as
// no job gives the damaged row, named by its path. control is the column's, which wins
// over the payload's copy.
ListedJob listedFromRecord(std::string_view payload, std::string_view control, std::string_view id,
                           std::string_view path) {
  if (std::optional<ListedJob> listed = DecodeListedJob(payload)) {
    listed->Control = control;
    return std::move(*listed);
  }
  ListedJob damaged;
  damaged.ID = id;
  const size_t slash = path.find_last_of('/');
  damaged.Filename = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (damaged.Filename.empty()) damaged.Filename = UnknownPhotoName;
  damaged.State = StateAttention;
  damaged.Control = control;
  damaged.Message = DamagedRecordMessage;
  damaged.Damaged = true;
  return damaged;
}

// One core stays the caller's, for reading.
size_t maxHelpers() {
  static const size_t n =
      std::clamp<size_t>(std::thread::hardware_concurrency(), 2, ListingDecoder::kMaxHelpers + 1) -
      1;
  return n;
}

}  // namespace

ListingDecoder::ListingDecoder() : filling_(std::make_unique<Batch>()) {}

ListingDecoder::~ListingDecoder() {
  {
    std::lock_guard lock(mu_);
    queued_.clear();
    finished_ = true;
  }
  changed_.notify_all();
  helpers_.Wait();
}

void ListingDecoder::Add(std::string_view payload, std::string_view control, std::string_view id,
                         std::string_view path) {
  Batch& batch = *filling_;
  for (std::string_view text : {payload, control, id, path}) {
    batch.text.append(text);
    batch.ends.push_back(batch.text.size());
  }
  if (batch.ends.size() == 4 * kBatchRows) handOver();
}

std::vector<ListedJob> ListingDecoder::Finish() {
  if (started_ == 0) {
    decode(*filling_, rows_);
    return std::move(rows_);
  }
  if (!filling_->ends.empty()) handOver();
  {
    std::lock_guard lock(mu_);
    finished_ = true;
  }
  changed_.notify_all();
  helpers_.Wait();
  return std::move(rows_);
}

void ListingDecoder::decode(const Batch& batch, std::vector<ListedJob>& rows) {
  size_t start = 0;
  auto next = [&](size_t i) {
    std::string_view text(batch.text.data() + start, batch.ends[i] - start);
    start = batch.ends[i];
    return text;
  };
  for (size_t i = 0; i + 3 < batch.ends.size(); i += 4) {
    const std::string_view payload = next(i), control = next(i + 1), id = next(i + 2),
                           path = next(i + 3);
    rows.push_back(listedFromRecord(payload, control, id, path));
  }
}

void ListingDecoder::helper() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || finished_; });
    if (queued_.empty()) return;
    std::unique_ptr<Batch> batch = std::move(queued_.front());
    queued_.pop_front();
    changed_.notify_all();  // room for the caller
    lock.unlock();
    std::vector<ListedJob> rows;
    rows.reserve(batch->ends.size() / 4);
    decode(*batch, rows);
    batch->text.clear();
    batch->ends.clear();
    lock.lock();
    decoded_[batch->index - appended_] = std::move(rows);
    spare_.push_back(std::move(batch));
    if (appending_) continue;  // that helper will take these rows too
    // Rows join the listing in the batches' order, by one helper at a time, so that no
    // batch's rows are kept twice at the end.
    appending_ = true;
    while (!decoded_.empty() && !decoded_.front().empty()) {
      std::vector<ListedJob> next = std::move(decoded_.front());
      decoded_.pop_front();
      ++appended_;
      lock.unlock();
      rows_.insert(rows_.end(), std::make_move_iterator(next.begin()),
                   std::make_move_iterator(next.end()));
      lock.lock();
    }
    appending_ = false;
  }
}

void ListingDecoder::handOver() {
  if (alone_) {
    decode(*filling_, rows_);
    filling_->text.clear();
    filling_->ends.clear();
    return;
  }
  std::unique_lock lock(mu_);
  // The first helper, and another whenever the batch before is still waiting for one.
  if (started_ == 0 || (!queued_.empty() && started_ < maxHelpers())) {
    if (helpers_.Go([this] { helper(); })) {
      if (started_ == 0) {
        // Without a helper the caller decodes each batch itself: slower, but the same rows.
        lock.unlock();
        alone_ = true;
        handOver();
        return;
      }
      // Those running will do.
    } else {
      ++started_;
    }
  }
  changed_.wait(lock, [this] { return queued_.size() < kMaxQueued; });
  filling_->index = batches_++;
  decoded_.emplace_back();
  queued_.push_back(std::move(filling_));
  if (spare_.empty()) {
    filling_ = std::make_unique<Batch>();
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

}  // namespace brenvale::journal
