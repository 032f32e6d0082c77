// The development service's shared core: options, state, faults and counters behind
// one lock, and the clock every expiry is measured with.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "devservice/blob_store.h"
#include "devservice/faults.h"
#include "devservice/options.h"
#include "devservice/state.h"
#include "devservice/stats.h"

namespace brenvale::devservice {

class Service {
 public:
  Service(Options options, Catalog catalog, std::unique_ptr<BlobStore> blobs);

  // Loads the saved state (when a state file is set) or starts fresh.
  base::Error Open();

  const Options& options() const { return options_; }
  const Catalog& catalog() const { return catalog_; }
  // The origin this process serves, "http://127.0.0.1:PORT".
  const std::string& origin() const { return origin_; }
  void set_origin(std::string origin) { origin_ = std::move(origin); }

  // Everything below is guarded by mu().
  std::mutex& mu() { return mu_; }
  State& state() { return state_; }
  const State& state() const { return state_; }
  Faults& faults() { return faults_; }
  // Counters about the traffic, not part of the service's state: views count too.
  Stats& stats() const { return stats_; }
  BlobStore& blobs() { return *blobs_; }
  const BlobStore& blobs() const { return *blobs_; }

  // Service time in Unix milliseconds: the wall clock plus the offset moved by
  // /dev/clock, so that expiry can be exercised without waiting.
  int64_t Now() const;
  void Advance(int64_t millis) { clock_offset_ += millis; }

  // Writes the state durably when a state file is set. Caller holds mu().
  base::Error Save();
  // Save, reporting a failure on standard error: the answer already given stands.
  void Persist();

  // HMAC-SHA-256 of data under the service's signing key, as hex. Caller holds mu().
  std::string Sign(const std::string& data) const;

 private:
  Options options_;
  Catalog catalog_;
  std::string origin_;
  std::mutex mu_;
  State state_;
  Faults faults_;
  mutable Stats stats_;
  std::unique_ptr<BlobStore> blobs_;
  std::atomic<int64_t> clock_offset_{0};
};

}  // namespace brenvale::devservice
