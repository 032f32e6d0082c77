// Turns a listing's stored rows into list rows on a helper thread while the caller reads
// the next ones from SQLite: for a large journal the reading and the decoding take about
// as long each, so overlapping them nearly halves the listing. Rows come out in the order
// they went in. A listing that fits in one batch is decoded on the caller's thread, and so
// is every batch when the helper cannot start.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/task_group.h"
#include "journal/listed_job.h"

namespace brenvale::journal {

class ListingDecoder {
 public:
  static constexpr size_t kBatchRows = 1024;
  // Batches waiting for the helper before Add waits for it: keeps the copies of a slow
  // decode's rows to a few megabytes.
  static constexpr size_t kMaxQueued = 4;

  ListingDecoder();
  ListingDecoder(const ListingDecoder&) = delete;
  ListingDecoder& operator=(const ListingDecoder&) = delete;
  // A listing given up (a failed step) drops what is queued and joins the helper.
  ~ListingDecoder();

  // Copies the row's texts: SQLite's buffers last only until its next step.
  void Add(std::string_view payload, std::string_view control, std::string_view id,
           std::string_view path);
  // Every row added, in order. Once.
  std::vector<ListedJob> Finish();

 private:
  // The four texts of each row, one after the other, and where each one ends.
  struct Batch {
    std::string text;
    std::vector<size_t> ends;
  };

  void decode(const Batch& batch);  // appends to rows_
  void helper();
  // Queues the filled batch for the helper (starting it the first time) and takes a
  // spare one to fill next.
  void handOver();

  std::unique_ptr<Batch> filling_;  // the caller's
  std::vector<ListedJob> rows_;     // the helper's while it runs
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> queued_;
  std::vector<std::unique_ptr<Batch>> spare_;
  bool started_ = false;
  bool alone_ = false;     // the helper could not start: the caller decodes (the caller's)
  bool finished_ = false;  // nothing more will be queued
  base::TaskGroup helper_;
};

}  // namespace brenvale::journal
