/*
 * Starts Xvfb as a child process and blocks in the constructor until the server writes its display
 * number and a newline to the pipe, the pipe closes or 20 seconds pass.
 */
#include "app/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace brenvale::testing {

using namespace std::chrono_literals;

XServer::XServer() {
  int fds[2];
  if (pipe2(fds, 0) != 0) return;  // the write end must reach the server
  // Keeps the read end from other children.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  process_ = std::make_unique<Process>(
      "/usr/bin/Xvfb",
      std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"},
      std::map<std::string, std::string>{});
  // Only the server may still hold the write end, or its early exit would not show as end of file
  // in the loop below.
  close(fds[1]);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[64];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  // The newline proves that the number is whole: "99\n" gives ":99", while "9" cut short leaves
  // display_ empty.
  if (line.find('\n') != std::string::npos) display_ = ":" + line.substr(0, line.find('\n'));
}

void XServer::End() { process_->Signal(SIGTERM); }

}  // namespace brenvale::testing
