// TaskGroup: counted background threads that are always joined, never detached.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "base/error.h"

namespace brenvale::base {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { Wait(); }

  // Starts fn on a new thread counted by this group; ErrNoThread, without running fn,
  // when the system has no thread to give.
  [[nodiscard]] Error Go(std::function<void()> fn);
  // Like Go, but runs fn on the caller's thread when no thread can be had: for work
  // that must be done and may take the caller's time.
  void GoOrRunHere(const std::function<void()>& fn);
  // Joins every thread started so far (and those they start while we wait).
  void Wait();

 private:
  std::mutex mu_;
  std::list<std::thread> threads_;
};

}  // namespace brenvale::base
