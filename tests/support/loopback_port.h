// Loopback ports for tests that start servers of their own or need one that refuses.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace brenvale::testing {

// A loopback port that was free a moment ago (bound to port 0, then let go). Another
// program may take it before the caller does.
int FreeLoopbackPort();

// A loopback port that refuses connections for as long as this lives: bound, never
// listening, so nothing else can take it meanwhile.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  ~RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that takes connections and never answers on them, as a server that
// hangs: listening, so the system completes each connection, and read from but never
// written to.
class SilentLoopbackPort {
 public:
  SilentLoopbackPort();
  ~SilentLoopbackPort();
  SilentLoopbackPort(const SilentLoopbackPort&) = delete;
  SilentLoopbackPort& operator=(const SilentLoopbackPort&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Waits until a client has connected; false when none did within timeout.
  bool WaitForClient(std::chrono::milliseconds timeout);
  // Whether a client that connected still waits for an answer: it has not given up
  // and closed its side.
  bool ClientWaits();

 private:
  void takeClients();
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

}  // namespace brenvale::testing
