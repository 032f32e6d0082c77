// Turns a listing's stored rows into list rows on helper threads while the caller reads
// the next ones from SQLite: for a large journal the decoding takes longer than the
// reading, so another helper starts whenever those running fall behind (up to kMaxHelpers,
// and fewer than the machine's cores). Rows come out in the order they went in. A listing
// that fits in one batch is decoded on the caller's thread, and so is every batch when no
// helper can start.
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
  // Batches waiting for a helper before Add waits for one: keeps the copies of a slow
  // decode's rows to a few megabytes.
  static constexpr size_t kMaxQueued = 4;
  // More helpers than this would wait on the caller's reading anyway.
  static constexpr size_t kMaxHelpers = 3;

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
    size_t index = 0;  // its place among the listing's batches
  };

  static void decode(const Batch& batch, std::vector<ListedJob>& rows);  // appends
  void helper();
  // Queues the filled batch for the helpers (starting one the first time, and another
  // while they fall behind) and takes a spare one to fill next.
  void handOver();

  std::unique_ptr<Batch> filling_;  // the caller's
  size_t batches_ = 0;              // handed over so far (the caller's)
  size_t started_ = 0;              // helpers started (the caller's)
  bool alone_ = false;              // no helper could start: the caller decodes (the caller's)
  // The listing so far: the caller's when it decodes, else the appending helper's.
  std::vector<ListedJob> rows_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> queued_;
  std::vector<std::unique_ptr<Batch>> spare_;
  // The rows of the batches handed over and not yet in rows_, from batch appended_ on;
  // empty until decoded (no batch is empty).
  std::deque<std::vector<ListedJob>> decoded_;
  size_t appended_ = 0;
  bool appending_ = false;  // a helper is moving decoded rows into rows_
  bool finished_ = false;   // nothing more will be queued
  base::TaskGroup helpers_;
};

}  // namespace brenvale::journal
