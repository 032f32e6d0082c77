/*
 * Turns the std::system_error of a failed thread start into an ErrNoThread result, and lets tests
 * force that result.
 */
#include "base/thread_start.h"

#include <atomic>
#include <system_error>

namespace brenvale::base {

namespace {

// A counter, not a flag, so overlapping test objects keep starts failing until the last one is
// destroyed.
std::atomic<int> failingStarts{0};

}  // namespace

Result<std::thread> StartThread(std::function<void()> fn) {
  if (failingStarts.load() > 0) {
    return Errorf("{}: {}", ErrNoThread,
                  std::make_error_code(std::errc::resource_unavailable_try_again).message());
  }
  try {
    return std::thread(std::move(fn));
  } catch (const std::system_error& e) {
    return Errorf("{}: {}", ErrNoThread, e.code().message());
  }
}

FailThreadStartsForTesting::FailThreadStartsForTesting() { ++failingStarts; }

FailThreadStartsForTesting::~FailThreadStartsForTesting() { --failingStarts; }

}  // namespace brenvale::base
