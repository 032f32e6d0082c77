// Signal: a one-shot broadcast. A waiter fetches the current signal before reading
// shared state and then waits on it; a writer fires it after changing that state and
// installs a fresh one (see SignalSource), so no change between read and wait is
// missed.
#pragma once

#include <memory>
#include <mutex>

#include "base/callback_list.h"
#include "base/context.h"

namespace brenvale::base {

class Signal {
 public:
  Signal() : callbacks_(std::make_shared<CallbackList>()) {}

  void Fire() { callbacks_->Fire(); }
  bool Fired() const { return callbacks_->Fired(); }
  [[nodiscard]] Registration OnFire(std::function<void()> fn) const {
    return callbacks_->Add(std::move(fn));
  }

  // Waits until the signal fires (empty error) or the context ends (its error).
  Error Wait(const Context& ctx) const;

 private:
  std::shared_ptr<CallbackList> callbacks_;
};

// Owner of the current signal: Current() hands out the signal to wait on, Wake()
// fires it and replaces it.
class SignalSource {
 public:
  SignalSource() : current_(std::make_shared<Signal>()) {}

  std::shared_ptr<const Signal> Current() const {
    std::lock_guard lock(mu_);
    return current_;
  }

  void Wake() {
    std::shared_ptr<Signal> fired;
    {
      std::lock_guard lock(mu_);
      fired = std::move(current_);
      current_ = std::make_shared<Signal>();
    }
    fired->Fire();
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<Signal> current_;
};

}  // namespace brenvale::base
