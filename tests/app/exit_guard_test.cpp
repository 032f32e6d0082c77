// An exit() that the program did not make itself, as Qt's X plug-in makes one when the
// display goes away, while another thread waits on a static object: with a guard the
// process ends at once with status 1 and its buffered output written, instead of
// waiting in that object's destructor for ever. Once the guard is gone, exit runs its
// handlers as usual.
#include "app/exit_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace brenvale::app {
namespace {

struct Ended {
  std::optional<int> status;  // nullopt: still running at the deadline (then killed)
  std::string output;         // what the child wrote to its standard output
};

// Runs body in a forked child whose standard output is a pipe (so fully buffered);
// body ends the child itself.
Ended RunInChild(const std::function<void()>& body) {
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    body();
    _exit(99);  // body did not end the child
  }
  close(out[1]);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  Ended ended;
  pollfd p{pidfd, POLLIN, 0};
  if (poll(&p, 1, 10'000) != 1) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(pidfd);
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    ended.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  return ended;
}

// What the link receiver was: a function-local static that a thread waits on. Its
// destructor, run by exit, waits until that waiter leaves, which it never does.
void WaitOnAStaticForEver() {
  static std::mutex mu;
  static std::condition_variable cv;
  static bool waiting = false;
  std::thread([] {
    std::unique_lock lock(mu);
    waiting = true;
    cv.notify_all();
    cv.wait(lock, [] { return false; });
  }).detach();
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return waiting; });  // the waiter holds the variable from now on
}

TEST(ExitGuard, AnExitUnderLiveWaitersEndsAtOnce) {
  Ended ended = RunInChild([] {
    ExitGuard guard;
    WaitOnAStaticForEver();
    std::atexit([] { std::printf(" and the handlers ran"); });
    std::printf("written before the exit");
    std::exit(0);
  });
  EXPECT_EQ(ended.status, kUnexpectedExitStatus) << "the child did not end by itself";
  EXPECT_EQ(ended.output, "written before the exit");
}

TEST(ExitGuard, WithTheGuardGoneExitRunsItsHandlers) {
  Ended ended = RunInChild([] {
    {
      ExitGuard outer;
      ExitGuard inner;
    }
    std::atexit([] { std::printf(" and the handlers ran"); });
    std::printf("written before the exit");
    std::exit(7);
  });
  EXPECT_EQ(ended.status, 7);
  EXPECT_EQ(ended.output, "written before the exit and the handlers ran");
}

TEST(ExitGuard, GuardsNest) {
  Ended ended = RunInChild([] {
    ExitGuard outer;
    { ExitGuard inner; }
    std::atexit([] { std::printf(" and the handlers ran"); });
    std::exit(0);
  });
  EXPECT_EQ(ended.status, kUnexpectedExitStatus);
  EXPECT_EQ(ended.output, "");
}

TEST(ExitGuard, AnotherThreadEndingDoesNotEndTheProcess) {
  // The guard belongs to the thread that made it; a thread that made none ends alone.
  Ended ended = RunInChild([] {
    ExitGuard guard;
    std::thread([] {}).join();
    std::thread([] { ExitGuard own; }).join();
    std::printf("still here");
    std::fflush(stdout);
    _exit(3);
  });
  EXPECT_EQ(ended.status, 3);
  EXPECT_EQ(ended.output, "still here");
}

}  // namespace
}  // namespace brenvale::app
