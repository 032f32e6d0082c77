// Runs the real brenvale-devservice binary for a test: started on a system-chosen
// loopback port, its origin read from its first output line, stopped at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brenvale::e2e {

class DevServiceProcess {
 public:
  // Starts the service with extra command-line arguments; fails the test (ADD_FAILURE)
  // and leaves origin() empty when it does not come up.
  explicit DevServiceProcess(std::vector<std::string> args = {});
  ~DevServiceProcess();
  DevServiceProcess(const DevServiceProcess&) = delete;
  DevServiceProcess& operator=(const DevServiceProcess&) = delete;

  // "http://127.0.0.1:PORT".
  const std::string& origin() const { return origin_; }
  int port() const { return port_; }

  // Terminates the service and waits for it; returns its exit status (-1 when it was
  // not running or ended by a signal).
  int Stop();

  // Runs the binary with args to its end and returns the exit status; for refusals that
  // happen before it serves.
  static int RunToExit(const std::vector<std::string>& args);

 private:
  pid_t pid_ = -1;
  std::string origin_;
  int port_ = 0;
};

}  // namespace brenvale::e2e
