// TaskGroup: counted background threads that are always joined, never detached.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace brenvale::base {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { Wait(); }

  // Starts fn on a new thread counted by this group.
  void Go(std::function<void()> fn);
  // Joins every thread started so far (and those they start while we wait).
  void Wait();

 private:
  std::mutex mu_;
  std::list<std::thread> threads_;
};

}  // namespace brenvale::base
