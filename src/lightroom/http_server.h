// The bridge's HTTP transport: a listener on 127.0.0.1 with a port the system picks,
// one thread per connection, and the limits the bridge promises its one client —
// header block size and time, request read time, response write time, keep-alive idle
// time — with a graceful stop and a forced one. When every slot is taken, a connection
// that waits for a request gives way to a new one, so idle clients cannot lock the
// plug-in out. Parsing, routing and writing of
// messages are cpp-httplib's; reading the header block ourselves is what lets us bound
// its size and time and frame each request exactly.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/result.h"

namespace brenvale::lightroom {

struct HTTPLimits {
  std::chrono::milliseconds ReadTimeout{15'000};    // whole request, from its first byte
  std::chrono::milliseconds HeaderTimeout{5'000};   // header block, from its first byte
  std::chrono::milliseconds WriteTimeout{120'000};  // from the end of the header block
  std::chrono::milliseconds IdleTimeout{30'000};    // between requests of one connection
  size_t MaxHeaderBytes = 8192;                     // request line and header fields
  size_t MaxConnections = 16;                       // served at once; others wait
  size_t MaxRequestsPerConnection = 100;
};

// The header fields exactly as they arrived, in order: name and value without the white
// space around them, nothing decoded or dropped. The library's parsed headers leave out
// fields with empty values and decode percent escapes in values, so the checks that
// must see the exact bytes (host, origin, token, content type) read these.
struct RawHeaders {
  std::vector<std::pair<std::string, std::string>> Fields;
  // How many fields have this name (any letter case).
  size_t Count(std::string_view name) const;
  // The first value of the field, "" when absent.
  std::string Get(std::string_view name) const;
};

// Answers one request. body is null when the request cannot carry one (the transport
// read any body already); otherwise the handler reads it through body, or not at all.
using HTTPHandler = std::function<void(const httplib::Request&, const RawHeaders&,
                                       httplib::Response&, const httplib::ContentReader* body)>;

// Checks a request's header fields before anything else reads the request. false refuses
// it: the answer the check put in res is sent with "Connection: close" and the
// connection is closed.
using HTTPAdmission = std::function<bool(const RawHeaders&, httplib::Response&)>;

// Called for a request cpp-httplib could not parse (status already set, 400 or 414);
// the answer's body is up to it.
using HTTPErrorWriter = std::function<void(httplib::Response&)>;

class HTTPServer : private httplib::Server {
 public:
  HTTPServer(HTTPHandler handler, HTTPErrorWriter unreadable, HTTPLimits limits = {});
  ~HTTPServer() override;
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Set before Serve; every request passes it first.
  void SetAdmission(HTTPAdmission admit) { admit_ = std::move(admit); }

  // Listens on 127.0.0.1 with a port the system picks; returns "127.0.0.1:<port>".
  base::Result<std::string> Listen();

  // Accepts and serves connections on this thread until Shutdown or Close.
  void Serve();

  // Stops accepting, closes idle connections and waits until the active ones have
  // answered or ctx ends (its error is returned; the connections are left running).
  base::Error Shutdown(const base::Context& ctx);

  // Closes every connection at once and waits for their threads.
  void Close();

 private:
  struct Connection {
    int fd = -1;
    bool active = false;   // reading or answering a request
    bool evicted = false;  // closed to make room; takes no further request
    std::chrono::steady_clock::time_point idleSince;
    std::thread thread;
  };

  void serveConnection(uint64_t id, int fd);
  // Marks the connection active for a new request; false when the server is stopping.
  bool beginRequest(uint64_t id);
  // Marks it idle; false when the server is stopping.
  bool endRequest(uint64_t id);
  void reapFinished(std::unique_lock<std::mutex>& lock);
  // The open connection that has waited longest for a request, if any.
  Connection* longestIdle();
  void drainWakePipe();
  void wakeAcceptLoop();

  HTTPLimits limits_;
  HTTPErrorWriter unreadable_;
  HTTPAdmission admit_;
  base::UniqueFd listener_;
  base::UniqueFd wakeRead_;
  base::UniqueFd wakeWrite_;

  std::mutex mu_;
  std::condition_variable changed_;
  bool stopping_ = false;  // no new connections or requests
  bool serving_ = false;   // Serve is running
  uint64_t nextID_ = 0;
  std::map<uint64_t, Connection> connections_;
  std::vector<uint64_t> finished_;  // threads to join
};

}  // namespace brenvale::lightroom
