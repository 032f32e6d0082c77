// How a failed upload attempt is shown to the user and when it is tried again.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace brenvale::queue {

struct Outcome {
  std::string State;    // "attention" (the user must act) or "retrying"
  std::string Message;  // the sentence the window shows
};

// Maps the error of an attempt that failed on its own (not interrupted) to the job's
// new state and message. Errors are recognised through wrapping.
Outcome Classify(const base::Error& err);

// Delay before the next attempt after the given number of consecutive failures
// (1, 2, …): 2, 4, 8, 16, then 32 seconds from the fifth failure on.
base::Duration Backoff(int failures);

// Delay before the next attempt after a successful one.
inline constexpr base::Duration AfterSuccess = std::chrono::seconds(1);

// The error a step returns for a service answer that contradicts the job (another
// upload, another part, another part size): a 409 of our own making, shown like one
// from the service.
base::Error Conflict(const std::string& what);

}  // namespace brenvale::queue
