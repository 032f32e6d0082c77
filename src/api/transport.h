// The HTTP transport under the service client: one exchange at a time per curl
// handle, handles pooled so that connections (and TLS sessions) are reused, and every
// transfer driven through curl's multi interface so that ending the caller's context
// stops it at once instead of at the next time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/proxy_resolver.h"
#include "api/rate_limit.h"
#include "api/reader.h"
#include "base/context.h"
#include "base/error.h"

namespace brenvale::api::detail {

struct Exchange {
  std::string method;  // "GET", "POST", "PUT", ...
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // sent as is, with its length
  Reader* upload = nullptr;          // streamed instead of body: exactly uploadBytes
  int64_t uploadBytes = 0;
  // The shared budget the upload takes its bytes from; the time spent waiting for it
  // does not count against timeout.
  RateLimit* limit = nullptr;
  // Chooses the proxy for url; none: curl's own choice from the environment.
  ProxyResolver* proxies = nullptr;
  std::chrono::milliseconds timeout{0};
  // How many answer bytes to keep for a status; the transfer stops once more arrive.
  std::function<size_t(long status)> keep;
};

enum class ProxyFailure {
  None,
  Refused,      // not reachable, or it would not connect to the address
  Credentials,  // it asks for a user and password it was not given (407)
};

struct Outcome {
  bool sent = false;      // the transfer was started (the context had not ended)
  long status = 0;        // 0 when no answer arrived
  bool complete = false;  // the answer arrived whole (or was cut off on purpose)
  bool cut = false;       // more than keep(status) bytes arrived; body holds that many
  bool redirect = false;  // a redirect with a location was offered (never followed)
  std::string body;
  base::Error readerError;                         // the upload reader failed or ended early
  ProxyFailure proxyFailure = ProxyFailure::None;  // status then is the proxy's, if any
};

// The proxy's failure as an error that is also kind (errNetwork, ErrResponse), so that
// callers retry it as they retry kind; none when there was no proxy failure.
base::Error ProxyError(ProxyFailure failure, const base::Error& kind);

class Transport {
 public:
  Transport();
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Runs one exchange. When ctx ends first the transfer is abandoned at once.
  Outcome Perform(const base::Context& ctx, const Exchange& exchange);

 private:
  struct Handle;
  std::unique_ptr<Handle> acquire();
  void release(std::unique_ptr<Handle> handle);

  std::mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_;  // guarded by mu_
};

}  // namespace brenvale::api::detail
