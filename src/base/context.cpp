/*
 * Keeps contexts as linked states, each with one final error, an optional deadline and callbacks
 * that fire when it ends. A child registers with its parent, so an end travels down the tree,
 * never up. Deadlines wait in one time-ordered queue, served by a single thread that ends a state
 * through the same cancel as other callers. A background context has no state, so its queries come
 * back empty.
 */
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/thread_start.h"

namespace brenvale::base {

struct Context::State {
  std::shared_ptr<CallbackList> done = std::make_shared<CallbackList>();
  std::mutex mu;
  Error err;
  std::optional<SteadyTime> deadline;
  std::shared_ptr<State> parent;  // kept alive so its deadline still fires
  Registration parent_link;       // unregisters from the parent when this state dies

  // The first reason wins: a deadline passing after Canceled changes nothing. The lock is released
  // before Fire because a child's callback locks this same mutex to read err.
  void cancel(const Error& why) {
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = why;
    }
    done->Fire();
  }
};

namespace {

// One thread that ends contexts when their deadline passes. It is joined when the
// program ends.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer timer;
    return timer;
  }

  void Add(SteadyTime when, std::weak_ptr<Context::State> state) {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) {
      // Without a thread the deadline waits in the queue for a later one to start it.
      auto started = StartThread([this] { run(); });
      if (started.ok()) thread_ = std::move(*started);
    }
    // Held weakly, so a waiting deadline does not keep a dropped context alive. The thread must
    // wake because this deadline may come before the one it sleeps towards.
    queue_.emplace(when, std::move(state));
    wake_.notify_one();
  }

  ~DeadlineTimer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        wake_.wait_until(lock, first->first);
        continue;
      }
      auto state = first->second.lock();
      queue_.erase(first);
      if (state) {
        // cancel runs callbacks, and one that calls WithDeadline needs mu_ in Add, so it must be
        // free here.
        lock.unlock();
        state->cancel(DeadlineExceeded);
        lock.lock();
      }
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::multimap<SteadyTime, std::weak_ptr<Context::State>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

std::shared_ptr<Context::State> childOf(const std::shared_ptr<Context::State>& parent) {
  auto child = std::make_shared<Context::State>();
  if (parent) {
    child->parent = parent;
    {
      std::lock_guard lock(parent->mu);
      child->deadline = parent->deadline;
    }
    std::weak_ptr<Context::State> weak = child;
    // The child owns its parent, so a strong pointer here would close a cycle. Once the child is
    // locked, the raw parent pointer is valid too. If the parent has already ended, this runs at
    // once and the child starts out ended.
    child->parent_link = parent->done->Add([weak, parent_raw = parent.get()] {
      auto c = weak.lock();
      if (!c) return;
      Error why;
      {
        std::lock_guard lock(parent_raw->mu);
        why = parent_raw->err;
      }
      c->cancel(why);
    });
  }
  return child;
}

}  // namespace

Context Context::Background() { return Context(nullptr); }

Error Context::Err() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<SteadyTime> Context::Deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

Registration Context::OnDone(std::function<void()> fn) const {
  if (!state_) return Registration();
  return state_->done->Add(std::move(fn));
}

Error Context::Sleep(Duration d) const {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  auto reg = OnDone([&] {
    std::lock_guard lock(mu);
    ended = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait_for(lock, d, [&] { return ended; });
  // Reset waits for a running callback, which itself needs mu, so keeping the lock would deadlock.
  lock.unlock();
  reg.Reset();
  return Err();
}

std::pair<Context, std::function<void()>> WithCancel(const Context& parent) {
  auto state = childOf(parent.state_);
  std::weak_ptr<Context::State> weak = state;
  auto cancel = [weak] {
    if (auto s = weak.lock()) s->cancel(Canceled);
  };
  return {Context(state), cancel};
}

std::pair<Context, std::function<void()>> WithDeadline(const Context& parent, SteadyTime deadline) {
  auto state = childOf(parent.state_);
  // Under a parent with 5 s left, a child asking for 10 s keeps the 5 s and ends with the parent;
  // one asking for 2 s gets its own queue entry.
  bool sooner = !state->deadline || deadline < *state->deadline;
  if (sooner) {
    state->deadline = deadline;
    DeadlineTimer::Get().Add(deadline, state);
  }
  std::weak_ptr<Context::State> weak = state;
  auto cancel = [weak] {
    if (auto s = weak.lock()) s->cancel(Canceled);
  };
  // A deadline already past ends the context before it is returned, without waiting for the timer
  // thread.
  if (sooner && std::chrono::steady_clock::now() >= deadline) state->cancel(DeadlineExceeded);
  return {Context(state), cancel};
}

std::pair<Context, std::function<void()>> WithTimeout(const Context& parent, Duration timeout) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + timeout);
}

}  // namespace brenvale::base
