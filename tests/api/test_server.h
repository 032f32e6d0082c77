// An in-process HTTP server on loopback for the service client's tests: it speaks
// real HTTP, records every request and answers through handlers set per test.
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/signal.h"

namespace brenvale::api::testing {

struct Recorded {
  std::string method;
  std::string path;  // target as received, query included
  httplib::Headers headers;
  std::string body;
  int remotePort = 0;

  bool HasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class TestServer {
 public:
  TestServer();
  ~TestServer();

  // Routes method and path pattern to fn; every call is recorded before fn runs.
  void Route(const std::string& method, const std::string& pattern, httplib::Server::Handler fn);
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

  // Requests seen so far, in arrival order.
  std::vector<Recorded> requests() const;
  // Fired when a request has arrived.
  base::SignalSource& arrived() { return arrived_; }

  // Makes every handler that calls Hold() wait until the test ends.
  void Hold();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Recorded> requests_;
  base::SignalSource arrived_;
  base::Signal release_;
};

// A loopback port that nothing listens on.
int ClosedPort();

}  // namespace brenvale::api::testing
