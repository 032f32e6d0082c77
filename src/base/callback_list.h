// A list of callbacks that fire once. Shared by Context (cancellation) and Signal
// (journal change) so that any blocking wait can race both.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace brenvale::base {

class CallbackList;

// Undoes a registration when destroyed. When the callback is running on another
// thread at that moment, the destructor waits for it, so the callback may safely use
// objects that the registering scope owns.
class Registration {
 public:
  Registration() = default;
  Registration(std::weak_ptr<CallbackList> list, uint64_t id) : list_(std::move(list)), id_(id) {}
  Registration(Registration&& other) noexcept;
  Registration& operator=(Registration&& other) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Reset(); }

  void Reset();

 private:
  std::weak_ptr<CallbackList> list_;
  uint64_t id_ = 0;
};

class CallbackList : public std::enable_shared_from_this<CallbackList> {
 public:
  // Runs fn once when Fire is called; at once (on this thread) when already fired.
  [[nodiscard]] Registration Add(std::function<void()> fn);
  // Fires every registered callback once; returns false when already fired.
  bool Fire();
  bool Fired() const;

 private:
  friend class Registration;
  void remove(uint64_t id);

  mutable std::mutex mu_;
  std::condition_variable idle_;
  bool fired_ = false;
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::function<void()>> callbacks_;
  uint64_t running_ = 0;  // id of the callback being run by Fire, 0 when none
  std::thread::id runner_;
};

}  // namespace brenvale::base
