// Context: a cancellation tree with deadlines. Every blocking operation takes one
// first; when it ends the operation returns the context's own error unchanged, so a
// caller can tell a shutdown (Canceled) or a time limit (DeadlineExceeded) from a
// failure.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/callback_list.h"
#include "base/error.h"

namespace brenvale::base {

using Duration = std::chrono::nanoseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

inline const Error Canceled = Error::New("context canceled");
inline const Error DeadlineExceeded = Error::New("context deadline exceeded");

class Context {
 public:
  // A context that never ends.
  static Context Background();

  // Empty while the context runs; Canceled or DeadlineExceeded once it ended.
  Error Err() const;
  bool Done() const { return static_cast<bool>(Err()); }
  std::optional<SteadyTime> Deadline() const;

  // Runs fn once when the context ends (at once when it already has). Destroying the
  // registration unregisters fn and waits for it if it is running elsewhere.
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

  // Waits for d or until the context ends: empty error when d elapsed, else Err().
  Error Sleep(Duration d) const;

  struct State;

 private:
  friend std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  friend std::pair<Context, std::function<void()>> WithDeadline(const Context& parent,
                                                                SteadyTime deadline);
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A child context and the function that cancels it (safe to call many times, from
// any thread). The child also ends when its parent ends.
std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
std::pair<Context, std::function<void()>> WithDeadline(const Context& parent, SteadyTime deadline);
std::pair<Context, std::function<void()>> WithTimeout(const Context& parent, Duration timeout);

}  // namespace brenvale::base
