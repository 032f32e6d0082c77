#include "lightroom/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "base/thread_start.h"
#include "lightroom/http_chunked.h"
#include "lightroom/http_framing.h"
#include "lightroom/http_head.h"
#include "lightroom/http_request_line.h"

namespace brenvale::lightroom {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();
// Unread body bytes we read and discard to keep a connection; more than this closes it.
constexpr size_t kDrainLimit = 64 * 1024;
// Largest body with a Content-Length that a handler is given.
constexpr uint64_t kMaxPayload = 16 * 1024;
// How long a refused request's connection reads on after the answer before it closes.
constexpr std::chrono::seconds kLinger{2};
constexpr std::chrono::milliseconds kMinAcceptBackoff{10};
constexpr std::chrono::milliseconds kMaxAcceptBackoff{1000};

// Logs the exception being handled: a request's failure is its own, the bridge serves on.
void logFailure(const char* what) {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lightroom bridge: %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "lightroom bridge: %s failed\n", what);
  }
}

// Waits until fd is ready for events: 1 ready (or hung up), 0 deadline passed, -1 error.
int waitFor(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    auto now = SteadyClock::now();
    if (now >= deadline) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(ms, INT_MAX)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n > 0) return 1;
  }
}

// The port a socket is bound to, 0 when it cannot be told.
int localPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      addr.sin_family != AF_INET) {
    return 0;
  }
  return ntohs(addr.sin_port);
}

// Reads what is there, waiting for it until deadline: bytes read, 0 at the end of the
// stream, -1 on error or when the deadline passed.
ssize_t receive(int fd, char* ptr, size_t size, SteadyClock::time_point deadline) {
  for (;;) {
    if (waitFor(fd, POLLIN, deadline) <= 0) return -1;
    ssize_t n = ::recv(fd, ptr, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return n;
  }
}

// One request's view of its connection: it replays the bytes already read (the header
// block and perhaps more), then reads from the socket, but never past the end of this
// request's body, so a following request stays for the next round. Reads stop at the
// request's read deadline, writes at its write deadline.
class RequestStream {
 public:
  RequestStream(int fd, std::string buffered, size_t allowance, SteadyClock::time_point readBy,
                SteadyClock::time_point writeBy)
      : fd_(fd),
        buf_(std::move(buffered)),
        remaining_(allowance),
        readBy_(readBy),
        writeBy_(writeBy) {}

  // Bytes read (skipping those already taken), 0 at the end of the request or the
  // stream, -1 on error or past the read deadline.
  ssize_t read(char* ptr, size_t size) {
    size_t want = std::min(size, remaining_);
    if (want == 0) return 0;
    if (pos_ < buf_.size()) {
      size_t n = std::min(want, buf_.size() - pos_);
      std::memcpy(ptr, buf_.data() + pos_, n);
      pos_ += n;
      consume(n);
      return static_cast<ssize_t>(n);
    }
    ssize_t n = receive(fd_, ptr, want, readBy_);
    if (n > 0) consume(static_cast<size_t>(n));
    return n;
  }

  // Skips the first n bytes of what was buffered (the header block).
  void skip(size_t n) {
    pos_ += n;
    consume(n);
  }

  // Writes all of data. The socket does not block, so a client that stops reading
  // cannot hold a write past its deadline.
  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      if (waitFor(fd_, POLLOUT, writeBy_) <= 0) return false;
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads and discards what is left of this request's body, when that is little.
  bool drain() {
    if (remaining_ == kUnlimited || remaining_ > kDrainLimit) return remaining_ == 0;
    char scratch[4096];
    while (remaining_ > 0) {
      if (read(scratch, sizeof scratch) <= 0) return false;
    }
    return true;
  }

  // Bytes already read that belong to the next request.
  std::string leftover() const { return buf_.substr(pos_); }

 private:
  void consume(size_t n) {
    if (remaining_ != kUnlimited) remaining_ -= n;
  }

  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  size_t remaining_;
  SteadyClock::time_point readBy_;
  SteadyClock::time_point writeBy_;
};

enum class Head { Complete, TooLarge, Unreadable, Failed };

// Reads until buf holds a whole header block; *length is its size through the blank line.
// A block that already holds what no block may is not waited for.
Head readHead(int fd, std::string& buf, size_t maxBytes, SteadyClock::time_point deadline,
              size_t* length) {
  size_t searched = 0;
  for (;;) {
    size_t end = buf.find("\r\n\r\n", searched > 3 ? searched - 3 : 0);
    if (end != std::string::npos) {
      // The request line and the fields with their line ends; the blank line is free.
      if (end + 2 > maxBytes) return Head::TooLarge;
      *length = end + 4;
      return Head::Complete;
    }
    if (HeadCannotBeRead(buf, searched)) return Head::Unreadable;
    if (buf.size() >= maxBytes + 2) return Head::TooLarge;
    searched = buf.size();
    char chunk[4096];
    ssize_t n = receive(fd, chunk, sizeof chunk, deadline);
    if (n <= 0) return Head::Failed;
    buf.append(chunk, static_cast<size_t>(n));
  }
}

// Longest request line that is read.
constexpr size_t kMaxLine = 8192;

// The methods whose requests can carry a body the handler may read.
bool takesBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

struct Exchange {
  bool written = false;  // the whole answer went out
  bool close = false;    // the connection takes no further request
};

// Reads the body of a request that takes one, as its fields frame it: chunked, or by
// Content-Length (at most kMaxPayload, a longer one is read and dropped so the
// connection can go on); without either there is none.
class BodyRead {
 public:
  BodyRead(RequestStream& stream, const HTTPRequest& req, const RawHeaders& headers,
           const BodyFraming& framing, HTTPResponse& res)
      : stream_(stream), req_(req), headers_(headers), framing_(framing), res_(res) {}

  bool operator()(const BodyReceiver& receiver) const {
    std::string type = headers_.Get("Content-Type");
    std::string coding = headers_.Get("Content-Encoding");
    // Neither form data nor compressed bodies are taken: the bridge's client sends
    // plain JSON.
    if (type.rfind("multipart/form-data", 0) == 0 || coding == "gzip" || coding == "deflate" ||
        coding.find("br") != std::string::npos) {
      return failed(400);
    }
    if (req_.method == "DELETE" && !framing_.length) return true;
    char buf[4096];
    if (framing_.chunked) {
      ChunkedDecoder decoder;
      for (;;) {
        ssize_t n = stream_.read(buf, sizeof buf);
        if (n <= 0) return failed(400);
        size_t used = 0;
        auto state = decoder.Feed(std::string_view(buf, static_cast<size_t>(n)), receiver, &used);
        if (state == ChunkedDecoder::State::Done) return true;
        if (state == ChunkedDecoder::State::Failed) return failed(400);
      }
    }
    const uint64_t length = framing_.length.value_or(0);
    bool tooLarge = length > kMaxPayload;
    for (uint64_t got = 0; got < length;) {
      ssize_t n =
          stream_.read(buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, length - got)));
      if (n <= 0) return failed(tooLarge ? 413 : 400);
      if (!tooLarge && !receiver(buf, static_cast<size_t>(n))) return failed(400);
      got += static_cast<uint64_t>(n);
    }
    return tooLarge ? failed(413) : true;
  }

 private:
  bool failed(int status) const {
    res_.status = status;
    return false;
  }

  RequestStream& stream_;
  const HTTPRequest& req_;
  const RawHeaders& headers_;
  const BodyFraming& framing_;
  HTTPResponse& res_;
};

// The answer's status line and fields. closing: the connection ends after it.
std::string answerHead(const HTTPRequest& req, HTTPResponse& res, bool closing,
                       const HTTPLimits& limits) {
  if (closing) {
    res.set_header("Connection", "close");
  } else {
    res.set_header(
        "Keep-Alive",
        fmt::format("timeout={}, max={}",
                    std::chrono::duration_cast<std::chrono::seconds>(limits.IdleTimeout).count(),
                    limits.MaxRequestsPerConnection));
  }
  if (!res.body.empty()) {
    if (res.headers.find("Content-Type") == res.headers.end()) {
      res.set_header("Content-Type", "text/plain");
    }
    res.set_header("Content-Length", std::to_string(res.body.size()));
  } else if (res.headers.find("Content-Length") == res.headers.end()) {
    res.set_header("Content-Length", "0");
  }
  if (req.method == "HEAD" && res.headers.find("Accept-Ranges") == res.headers.end()) {
    res.set_header("Accept-Ranges", "bytes");
  }
  const char* reason = ReasonPhrase(res.status);
  std::string out =
      fmt::format("HTTP/1.1 {} {}\r\n", res.status, reason ? reason : "Internal Server Error");
  for (const auto& [name, value] : res.headers) {
    // A NUL ends a value, as it always has.
    out += fmt::format("{}: {}\r\n", name, std::string_view(value.c_str()));
  }
  out += "\r\n";
  return out;
}

// Reads, answers and writes one admitted request, whose header block the stream has
// passed already. last: the connection ends after this request whatever it asks.
Exchange exchange(RequestStream& stream, const RequestHead& head, const BodyFraming& framing,
                  bool last, const HTTPLimits& limits, const HTTPHandler& handler,
                  const HTTPErrorWriter& unreadable) {
  Exchange ex;
  HTTPRequest req;
  HTTPResponse res;
  const RawHeaders& raw = head.headers;
  bool routed = false;
  if (head.line.size() > kMaxLine) {
    res.status = 414;
  } else {
    RequestLine parsed = ParseRequestLine(head.line);
    req.method = std::move(parsed.method);
    req.target = std::move(parsed.target);
    req.version = std::move(parsed.version);
    req.path = std::move(parsed.path);
    if (!parsed.ok) res.status = 400;
  }
  if (res.status == -1) {
    std::string connection = raw.Get("Connection");
    ex.close = connection == "close" || (req.version == "HTTP/1.0" && connection != "Keep-Alive");
    // The client waits for this before it sends the body.
    if (raw.Get("Expect") == "100-continue" && !stream.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) {
      ex.close = true;
      return ex;
    }
    try {
      if (takesBody(req.method)) {
        BodyReader body = BodyRead(stream, req, raw, framing, res);
        handler(req, raw, res, &body);
        routed = true;
      } else if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS") {
        handler(req, raw, res, nullptr);
        routed = true;
      } else {
        res.status = 400;  // CONNECT, TRACE, PRI: nothing answers them
      }
    } catch (...) {
      logFailure("a request");
      res.status = 503;
      unreadable(res);
    }
    if (routed && res.status == -1) res.status = 200;
  }
  // An error without a body: a request that could not be read was never let in and ends
  // the connection; a bare 404 goes to the handler once more, without a body.
  if (res.status >= 400 && res.body.empty()) {
    if (res.status == 404) {
      try {
        handler(req, raw, res, nullptr);
      } catch (...) {
        logFailure("a request");
        res.status = 503;
        unreadable(res);
      }
    } else {
      res.status = 400;
      unreadable(res);
      res.set_header("Connection", "close");
      ex.close = true;
    }
  }
  std::string out = answerHead(req, res, last || raw.Get("Connection") == "close", limits);
  if (req.method != "HEAD") out += res.body;
  ex.written = stream.writeAll(out);
  return ex;
}

}  // namespace

HTTPServer::HTTPServer(HTTPHandler handler, HTTPErrorWriter unreadable, HTTPLimits limits)
    : limits_(limits), handler_(std::move(handler)), unreadable_(std::move(unreadable)) {}

HTTPServer::~HTTPServer() { Close(); }

base::Result<std::string> HTTPServer::Listen() {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) return base::ErrnoError("pipe", "", errno);
  wakeRead_.reset(pipefd[0]);
  wakeWrite_.reset(pipefd[1]);

  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return base::ErrnoError("socket", "127.0.0.1:0", errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return base::ErrnoError("bind", "127.0.0.1:0", errno);
  }
  if (::listen(fd.get(), 64) != 0) return base::ErrnoError("listen", "127.0.0.1:0", errno);
  const int port = localPort(fd.get());
  if (port == 0) return base::ErrnoError("getsockname", "127.0.0.1:0", errno ? errno : EINVAL);
  listener_ = std::move(fd);
  return fmt::format("127.0.0.1:{}", port);
}

void HTTPServer::wakeAcceptLoop() {
  if (wakeWrite_.valid()) {
    char one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_.get(), &one, 1);
  }
}

void HTTPServer::drainWakePipe() {
  char drain[64];
  while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
  }
}

void HTTPServer::reapFinished(std::unique_lock<std::mutex>& lock) {
  while (!finished_.empty()) {
    std::vector<uint64_t> ids;
    ids.swap(finished_);
    std::vector<std::thread> done;
    for (uint64_t id : ids) {
      auto it = connections_.find(id);
      if (it != connections_.end()) done.push_back(std::move(it->second.thread));
    }
    lock.unlock();
    for (auto& t : done) {
      if (t.joinable()) t.join();
    }
    lock.lock();
    // Only now is the connection gone: its thread, and all it held, have ended.
    for (uint64_t id : ids) connections_.erase(id);
    changed_.notify_all();
  }
}

HTTPServer::Connection* HTTPServer::evictable() {
  Connection* found = nullptr;
  for (auto& [id, conn] : connections_) {
    if (conn.active || conn.evicted || conn.fd < 0) continue;
    if (!found ||
        std::tie(conn.admitted, conn.idleSince) < std::tie(found->admitted, found->idleSince)) {
      found = &conn;
    }
  }
  return found;
}

void HTTPServer::Serve() {
  std::unique_lock lock(mu_);
  if (stopping_ || !listener_.valid()) return;
  serving_ = true;
  std::chrono::milliseconds backoff{0};
  while (!stopping_) {
    reapFinished(lock);
    if (stopping_) break;
    lock.unlock();
    bool pending = true;
    if (backoff.count() > 0) {
      // The listener stays readable after an error such as running out of descriptors:
      // wait before trying again rather than spin.
      pollfd wake{wakeRead_.get(), POLLIN, 0};
      if (::poll(&wake, 1, static_cast<int>(backoff.count())) > 0) drainWakePipe();
    } else {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n > 0 && (fds[1].revents & POLLIN)) drainWakePipe();
      pending = n > 0 && (fds[0].revents & POLLIN);
    }
    lock.lock();
    if (stopping_) break;
    if (!pending) continue;
    reapFinished(lock);
    if (stopping_) break;
    if (connections_.size() >= limits_.MaxConnections) {
      // Someone is waiting to connect and every slot is taken: a connection that is not
      // answering an admitted request gives way; when all are, wait until one ends or
      // idles.
      if (Connection* idle = evictable()) {
        idle->evicted = true;
        ::shutdown(idle->fd, SHUT_RDWR);
        changed_.wait(lock, [&] { return stopping_ || !finished_.empty(); });
      } else {
        changed_.wait(lock,
                      [&] { return stopping_ || !finished_.empty() || evictable() != nullptr; });
      }
      continue;
    }
    lock.unlock();
    int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    int err = errno;
    lock.lock();
    if (fd < 0) {
      switch (err) {
        // Nothing waiting, or a connection that failed on its own way in.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
          backoff = std::chrono::milliseconds{0};
          break;
        default:
          backoff = std::min(std::max(backoff * 2, kMinAcceptBackoff), kMaxAcceptBackoff);
      }
      continue;
    }
    backoff = std::chrono::milliseconds{0};
    if (stopping_) {
      ::close(fd);
      break;
    }
    uint64_t id = nextID_++;
    Connection& conn = connections_[id];
    conn.fd = fd;
    conn.idleSince = SteadyClock::now();
    auto thread = base::StartThread([this, id, fd] { serveConnection(id, fd); });
    if (!thread.ok()) {
      // No thread left for it (the process is at its limit): closed unanswered, as a
      // full server would; the plug-in tries again.
      std::fprintf(stderr, "lightroom bridge: a connection could not start: %s\n",
                   thread.error().Message().c_str());
      connections_.erase(id);
      ::close(fd);
      continue;
    }
    conn.thread = std::move(*thread);
  }
  listener_.reset();
  serving_ = false;
  changed_.notify_all();
}

bool HTTPServer::beginRequest(uint64_t id) {
  std::lock_guard lock(mu_);
  Connection& conn = connections_.at(id);
  if (stopping_ || conn.evicted) return false;
  conn.active = true;
  conn.admitted = true;
  conn.sending = false;
  return true;
}

void HTTPServer::markSending(uint64_t id) {
  std::lock_guard lock(mu_);
  connections_.at(id).sending = true;
  changed_.notify_all();
}

base::Error HTTPServer::WaitForSending(const base::Context& ctx, size_t count) {
  auto reg = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  for (;;) {
    size_t sending = 0;
    for (const auto& [id, conn] : connections_) sending += conn.sending && conn.fd >= 0 ? 1 : 0;
    if (sending >= count) return {};
    if (ctx.Done()) return ctx.Err();
    changed_.wait(lock);
  }
}

bool HTTPServer::endRequest(uint64_t id) {
  std::lock_guard lock(mu_);
  Connection& conn = connections_.at(id);
  conn.active = false;
  conn.idleSince = SteadyClock::now();
  changed_.notify_all();
  return !stopping_ && !conn.evicted;
}

void HTTPServer::serveConnection(uint64_t id, int fd) {
  // The requests' buffers, parsed requests and answers are freed before the socket is
  // closed, so a client that saw its connection end finds nothing of it held.
  guardedRequests(id, fd);

  std::unique_lock lock(mu_);
  Connection& conn = connections_.at(id);
  conn.fd = -1;
  conn.active = false;
  lock.unlock();
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  lock.lock();
  finished_.push_back(id);
  changed_.notify_all();
  lock.unlock();
  wakeAcceptLoop();
}

void HTTPServer::ServeSocket(int fd) {
  std::unique_lock lock(mu_);
  if (stopping_) {
    lock.unlock();
    ::close(fd);
    return;
  }
  uint64_t id = nextID_++;
  Connection& conn = connections_[id];
  conn.fd = fd;
  conn.idleSince = SteadyClock::now();
  lock.unlock();

  guardedRequests(id, fd);

  lock.lock();
  connections_.at(id).fd = -1;
  lock.unlock();
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  lock.lock();
  connections_.erase(id);
  changed_.notify_all();
}

void HTTPServer::guardedRequests(uint64_t id, int fd) {
  // A handler's failure is answered 503 where it happens; this is for the rest.
  try {
    serveRequests(id, fd);
  } catch (...) {
    logFailure("a connection");
  }
}

void HTTPServer::serveRequests(uint64_t id, int fd) {
  const auto accepted = SteadyClock::now();
  std::string buffered;
  for (size_t count = 0; count < limits_.MaxRequestsPerConnection; ++count) {
    // Until its header block is complete and admitted the connection is not active: a
    // stop, or a new connection that needs the slot, closes the socket, which ends the
    // wait for a request or for the rest of its header block. A new connection's first
    // byte must come within the header time, a later request's within the idle time;
    // every header block must be complete within the header time of its first byte.
    if (buffered.empty()) {
      auto by =
          count == 0 ? accepted + limits_.HeaderTimeout : SteadyClock::now() + limits_.IdleTimeout;
      if (waitFor(fd, POLLIN, by) <= 0) return;
    }
    const auto start = SteadyClock::now();
    markSending(id);

    size_t headLength = 0;
    Head head =
        readHead(fd, buffered, limits_.MaxHeaderBytes, start + limits_.HeaderTimeout, &headLength);
    auto writeBy = SteadyClock::now() + limits_.WriteTimeout;
    // Answers a request refused before it was let in, and closes the connection: such a
    // client never holds a slot that a newcomer could not take.
    auto refuse = [&](HTTPResponse& res) {
      const char* reason = ReasonPhrase(res.status);
      std::string out = fmt::format("HTTP/1.1 {} {}\r\n", res.status, reason ? reason : "Error");
      for (const auto& [name, value] : res.headers) out += fmt::format("{}: {}\r\n", name, value);
      out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", res.body.size());
      out += res.body;
      RequestStream stream(fd, "", 0, start, writeBy);
      if (!stream.writeAll(out)) return;
      // Unread bytes at close would reset the connection and could destroy the answer
      // before the client read it; read a little of what follows, as a connection that
      // gives way to a new one.
      ::shutdown(fd, SHUT_WR);
      char scratch[4096];
      auto lingerBy = std::min(SteadyClock::now() + kLinger, start + limits_.ReadTimeout);
      for (size_t discarded = 0; discarded < kDrainLimit;) {
        ssize_t n = receive(fd, scratch, sizeof scratch, lingerBy);
        if (n <= 0) break;
        discarded += static_cast<size_t>(n);
      }
    };
    auto refuseWith = [&](int status) {
      HTTPResponse res;
      res.status = status;
      unreadable_(res);
      refuse(res);
    };
    if (head == Head::Failed) return;
    if (head == Head::TooLarge) {
      refuseWith(431);
      return;
    }
    // Admission, framing, the transport and the handler all read these fields.
    std::optional<RequestHead> parsed =
        head == Head::Complete ? ParseRequestHead(std::string_view(buffered).substr(0, headLength))
                               : std::nullopt;
    if (!parsed) {
      refuseWith(400);
      return;
    }
    BodyFraming framing = FrameBody(parsed->headers);
    if (framing.refusal != 0) {
      refuseWith(framing.refusal);
      return;
    }
    if (admit_) {
      HTTPResponse res;
      if (!admit_(parsed->headers, res)) {
        refuse(res);
        return;
      }
    }
    // Let in: from here until its answer is written the connection keeps its slot.
    if (!beginRequest(id)) return;
    size_t allowance = framing.chunked ? kUnlimited : headLength + framing.length.value_or(0);
    RequestStream stream(fd, std::move(buffered), allowance, start + limits_.ReadTimeout, writeBy);
    stream.skip(headLength);
    bool last = framing.chunked || count + 1 == limits_.MaxRequestsPerConnection;
    Exchange ex = exchange(stream, *parsed, framing, last, limits_, handler_, unreadable_);
    if (!ex.written || ex.close || last || !stream.drain()) return;
    buffered = stream.leftover();
    if (!endRequest(id)) return;
  }
}

base::Error HTTPServer::WaitForConnections(const base::Context& ctx) {
  auto reg = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  for (;;) {
    // While Serve runs it joins the finished threads; after it, whoever waits does.
    if (!serving_) reapFinished(lock);
    if (connections_.empty()) return {};
    if (ctx.Done()) return ctx.Err();
    changed_.wait(lock);
  }
}

base::Error HTTPServer::Shutdown(const base::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (auto& [id, conn] : connections_) {
      if (!conn.active && conn.fd >= 0) ::shutdown(conn.fd, SHUT_RDWR);
    }
    changed_.notify_all();
  }
  wakeAcceptLoop();
  auto reg = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  changed_.wait(
      lock, [&] { return ctx.Done() || (!serving_ && finished_.size() == connections_.size()); });
  if (!serving_ && finished_.size() == connections_.size()) {
    reapFinished(lock);
    return {};
  }
  return ctx.Err();
}

void HTTPServer::Close() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  for (auto& [id, conn] : connections_) {
    if (conn.fd >= 0) ::shutdown(conn.fd, SHUT_RDWR);
  }
  changed_.notify_all();
  lock.unlock();
  wakeAcceptLoop();
  lock.lock();
  changed_.wait(lock, [&] { return !serving_ && finished_.size() == connections_.size(); });
  reapFinished(lock);
}

}  // namespace brenvale::lightroom
