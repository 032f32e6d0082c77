// Runs Debian's tinyproxy for a test: on a free loopback port, logging every request to
// a file the test reads, optionally asking for a user and password. Stopped at the end.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace brenvale::e2e {

class ProxyProcess {
 public:
  struct Options {
    std::string user;  // with password: every request must carry them (else 407)
    std::string password;
  };
  // Fails the test (ADD_FAILURE) and leaves port() 0 when the proxy does not come up.
  explicit ProxyProcess(Options options);
  ProxyProcess();
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const;
  // The requests the proxy took so far, one "METHOD URL" per line.
  std::string Requests() const;

 private:
  bool start(const Options& options, int port);

  brenvale::testing::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace brenvale::e2e
