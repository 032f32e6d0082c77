// Starting a thread without ending the program: std::thread throws when the system has
// none to give (the process's or the user's limit reached, memory short), and a throw
// that nobody catches is std::terminate. Every start goes through here, so a caller can
// decide what to do instead.
#pragma once

#include <functional>
#include <thread>

#include "base/error.h"
#include "base/result.h"

namespace brenvale::base {

inline const Error ErrNoThread = Error::New("could not start a thread");

// fn running on a new thread, or ErrNoThread with the system's reason.
Result<std::thread> StartThread(std::function<void()> fn);

// While one lives, every start fails as if the system had no thread left.
class FailThreadStartsForTesting {
 public:
  FailThreadStartsForTesting();
  ~FailThreadStartsForTesting();
  FailThreadStartsForTesting(const FailThreadStartsForTesting&) = delete;
  FailThreadStartsForTesting& operator=(const FailThreadStartsForTesting&) = delete;
};

}  // namespace brenvale::base
