// The bridge's HTTP transport: a listener on 127.0.0.1 with a port the system picks,
// one thread per connection, and the limits the bridge promises its one client —
// header block size and time, request read time, response write time, keep-alive idle
// time — with a graceful stop and a forced one. A connection counts as active only from
// the moment its header block is complete and admitted until its answer is written;
// when every slot is taken, a connection that is not active (silent, idle between
// requests, still sending its header block, or refused) gives way to a new one, so
// clients that hold connections without being let in cannot lock the plug-in out.
// Reading the header block ourselves is what lets us bound its size and time and frame
// each request exactly; the request line, the body and the answer are read and written
// here too, plain HTTP/1.1 on loopback with nothing else.
#pragma once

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
#include "lightroom/http_message.h"

namespace brenvale::lightroom {

struct HTTPLimits {
  std::chrono::milliseconds ReadTimeout{15'000};  // whole request, from its first byte
  // The header block, from its first byte; a new connection's first byte must also come
  // within it.
  std::chrono::milliseconds HeaderTimeout{5'000};
  std::chrono::milliseconds WriteTimeout{120'000};  // from the end of the header block
  std::chrono::milliseconds IdleTimeout{30'000};    // between requests of one connection
  size_t MaxHeaderBytes = 8192;                     // request line and header fields
  size_t MaxConnections = 16;                       // served at once; others wait
  size_t MaxRequestsPerConnection = 100;
};

// Answers one request. body is null when the request cannot carry one (the transport
// read any body already); otherwise the handler reads it through body, or not at all.
using HTTPHandler = std::function<void(const HTTPRequest&, const RawHeaders&, HTTPResponse&,
                                       const BodyReader* body)>;

// Checks a request's header fields before anything else reads the request. false refuses
// it: the answer the check put in res is sent with "Connection: close" and the
// connection is closed.
using HTTPAdmission = std::function<bool(const RawHeaders&, HTTPResponse&)>;

// Called for a request that could not be read (status already set: 400, 431, or 501 for
// a transfer coding other than chunked) and for a handler that threw (503); the
// answer's body is up to it.
using HTTPErrorWriter = std::function<void(HTTPResponse&)>;

class HTTPServer {
 public:
  HTTPServer(HTTPHandler handler, HTTPErrorWriter unreadable, HTTPLimits limits = {});
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Set before Serve; every request passes it first.
  void SetAdmission(HTTPAdmission admit) { admit_ = std::move(admit); }

  // Listens on 127.0.0.1 with a port the system picks; returns "127.0.0.1:<port>".
  base::Result<std::string> Listen();

  // Accepts and serves connections on this thread until Shutdown or Close.
  void Serve();

  // Stops accepting, closes the connections that are not active and waits until the
  // active ones have answered or ctx ends (its error is returned; the connections are
  // left running).
  base::Error Shutdown(const base::Context& ctx);

  // Closes every connection at once and waits for their threads.
  void Close();

  // Waits until no connection is open: every connection accepted so far has ended, its
  // thread has been joined and everything it allocated is freed. Returns ctx's error
  // when ctx ends first. A client that needs the bridge to be done with its connection,
  // not only to have answered (a fuzz target before the leak check), waits here.
  base::Error WaitForConnections(const base::Context& ctx);

  // Waits until at least count open connections have begun sending a request that is
  // not let in yet, or ctx ends (its error is returned). For tests that need the bridge
  // to have read what their clients started to send.
  base::Error WaitForSending(const base::Context& ctx, size_t count);

  // Serves one connected socket on the calling thread, as an accepted connection, until
  // the connection ends; closes fd. For the in-process fuzz target: no listener, no
  // thread, and the slot limit does not apply.
  void ServeSocket(int fd);

 private:
  struct Connection {
    int fd = -1;
    bool active = false;    // an admitted request is being read or answered
    bool admitted = false;  // some request of this connection was let in
    bool evicted = false;   // closed to make room; takes no further request
    bool sending = false;   // a request's first bytes arrived; it is not let in yet
    std::chrono::steady_clock::time_point idleSince;
    std::thread thread;
  };

  void serveConnection(uint64_t id, int fd);
  // serveRequests, with what it throws logged: it ends only this connection.
  void guardedRequests(uint64_t id, int fd);
  // The requests of one connection; everything they hold is freed when it returns.
  void serveRequests(uint64_t id, int fd);
  // Marks the connection active for an admitted request; false when the server is
  // stopping or the connection was evicted.
  bool beginRequest(uint64_t id);
  // Notes that the connection's next request has begun to arrive.
  void markSending(uint64_t id);
  // Marks it idle; false when the server is stopping.
  bool endRequest(uint64_t id);
  // Joins the threads of finished connections, then forgets the connections.
  void reapFinished(std::unique_lock<std::mutex>& lock);
  // The open connection that should give way to a new one, if any is not active:
  // connections never let in before those that were, then the one waiting longest.
  Connection* evictable();
  void drainWakePipe();
  void wakeAcceptLoop();

  HTTPLimits limits_;
  HTTPHandler handler_;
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
