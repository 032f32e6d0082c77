/*
 * Starts the service binary as a child process and looks after it until it is reaped. Spawn forks
 * and executes for both uses: the constructor reads the child's output through a pipe until the
 * first line gives the origin, while RunToExit discards the output and waits for the exit status.
 * Stop asks with SIGTERM and clears pid_, so the destructor's SIGKILL and wait apply only to a
 * child that is still held.
 */
#include "e2e/devservice_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace brenvale::e2e {

namespace {

pid_t Spawn(const std::vector<std::string>& args, int stdout_fd, int stderr_fd = -1) {
  std::vector<char*> argv;
  std::string bin = BRENVALE_DEVSERVICE_BIN;
  argv.push_back(bin.data());
  std::vector<std::string> copy = args;
  // The pointers refer to the strings in copy, which must stay unchanged until execv.
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (stdout_fd >= 0) dup2(stdout_fd, STDOUT_FILENO);
    if (stderr_fd >= 0) dup2(stderr_fd, STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output inherited from the test process.
    _exit(127);
  }
  return pid;
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

DevServiceProcess::DevServiceProcess(std::vector<std::string> args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  pid_ = Spawn(args, fds[1]);
  // With the parent's write end closed, read reports end of file if the child exits without
  // announcing an origin.
  close(fds[1]);
  // The first line names the origin; wait for it (or for the process to give up).
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    // The 20 seconds apply to each wait, not to the whole loop.
    if (poll(&p, 1, 20'000) <= 0) break;
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  const std::string prefix = "http://127.0.0.1:";
  auto nl = line.find('\n');
  if (nl == std::string::npos || line.rfind(prefix, 0) != 0) {
    ADD_FAILURE() << "development service did not announce its origin; got: " << line;
    return;
  }
  origin_ = line.substr(0, nl);
  port_ = std::stoi(origin_.substr(prefix.size()));
}

DevServiceProcess::~DevServiceProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

int DevServiceProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return ExitStatus(status);
}

int DevServiceProcess::RunToExit(const std::vector<std::string>& args) {
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = Spawn(args, devnull, devnull);
  close(devnull);
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitStatus(status);
}

}  // namespace brenvale::e2e
