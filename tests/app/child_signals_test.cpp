// The program blocks SIGINT and SIGTERM in every thread; the programs it starts must
// not keep them blocked (a blocked signal survives exec): a child made with fork()
// gets them back from the program's fork handler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/signal_watcher.h"

namespace brenvale::app {
namespace {

// The SigBlk line of the status of a program started by fork and exec.
std::string ChildBlocked() {
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl("/bin/grep", "grep", "^SigBlk:", "/proc/self/status", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char buffer[128];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return line;
}

bool Blocked(const std::string& sigBlkLine, int sig) {
  auto colon = sigBlkLine.find(':');
  if (colon == std::string::npos) return true;
  unsigned long long mask = std::strtoull(sigBlkLine.c_str() + colon + 1, nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

TEST(StopSignals, AForkedChildStartsWithThemUnblocked) {
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  BlockStopSignals();
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_TRUE(sigismember(&now, SIGINT));
  EXPECT_TRUE(sigismember(&now, SIGTERM));

  std::string line = ChildBlocked();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_NE(line.find("SigBlk:"), std::string::npos) << line;
  EXPECT_FALSE(Blocked(line, SIGINT)) << line;
  EXPECT_FALSE(Blocked(line, SIGTERM)) << line;
}

}  // namespace
}  // namespace brenvale::app
