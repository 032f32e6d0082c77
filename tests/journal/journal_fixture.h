// Shared set-up for the journal tests: a private folder, a manual clock, and helpers
// that build candidates and inspect the file with a connection of their own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "journal/store.h"
#include "support/temp_dir.h"

namespace brenvale::journal::testing {

inline const std::string kAccount = "acct-1";
inline const std::string kOrigin = "https://service.test";

class JournalTest : public ::testing::Test {
 protected:
  base::Context ctx = base::Context::Background();
  brenvale::testing::TempDir dir;
  base::ManualClock clock;
  std::string path = dir / "queue.sqlite";

  OpenOptions options() { return OpenOptions{&clock}; }
  // Opens the journal at path; fails the test when it cannot.
  std::unique_ptr<Store> OpenStore();

  // A candidate of 1000 bytes at dir/name with the given inode (device 7).
  Candidate MakeCandidate(const std::string& name, uint64_t inode);
  Destination Gallery(const std::string& scene = "") { return {"gal-1", scene, "Gallery"}; }
};

// Runs sql on the journal file through a separate connection (the store must not
// hold a transaction meanwhile). Returns every row as text, columns joined by "|" and
// NULL written as NULL.
std::vector<std::string> Query(const std::string& path, const std::string& sql);
// Like Query, creating the file when it is missing.
void Exec(const std::string& path, const std::string& sql);

}  // namespace brenvale::journal::testing
