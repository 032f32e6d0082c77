// The Lightroom bridge: a loopback HTTP server that only this user's Lightroom plug-in
// may use. It publishes where it listens and its bearer token in the discovery file,
// admits a request only with the exact host, no Origin, the token and a connected
// account, serialises every routed request under one lock, and answers runs, jobs,
// recovery and verification from the journal and the spool.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/result.h"
#include "base/signal.h"
#include "journal/lightroom_records.h"
#include "lightroom/discovery.h"
#include "lightroom/http_server.h"
#include "lightroom/options.h"
#include "lightroom/spool.h"
#include "lightroom/views.h"

namespace brenvale::journal {
class Store;
}

namespace brenvale::lightroom {

class Server {
 public:
  // Starts the bridge for dataDir. On failure nothing keeps running: the listener is
  // closed and the lock released.
  static base::Result<std::unique_ptr<Server>> Start(const std::string& dataDir,
                                                     journal::Store& store, Options options);
  // Closes the bridge when Close was never called, allowing it a few seconds.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Stops serving: cancels requests in flight, shuts the HTTP server down gracefully
  // within ctx (then forcibly), ends maintenance, removes the discovery file when it is
  // still ours and releases the lock. Only the first call acts; every call returns its
  // result.
  base::Error Close(const base::Context& ctx);

  // Admits and answers one request. body is null when the request carries none.
  void ServeHTTP(const HTTPRequest& req, const RawHeaders& headers, HTTPResponse& res,
                 const BodyReader* body);

  // Waits until the bridge holds no connection: each one has ended and its thread is
  // joined (see HTTPServer::WaitForConnections).
  base::Error WaitForConnections(const base::Context& ctx) {
    return http_->WaitForConnections(ctx);
  }

  // See HTTPServer::WaitForSending.
  base::Error WaitForSending(const base::Context& ctx, size_t count) {
    return http_->WaitForSending(ctx, count);
  }

  // "127.0.0.1:<port>".
  const std::string& host() const { return host_; }

 private:
  struct Request {
    const HTTPRequest& http;
    const RawHeaders& headers;
    HTTPResponse& res;
    const BodyReader* body;
    const Session& session;
    const std::vector<std::string>& segments;
  };

  Server(journal::Store& store, Options options, std::string dataDir);
  // The checks before anything else: our host, no origin, our token. false puts the
  // refusal into res.
  bool admit(const RawHeaders& headers, HTTPResponse& res) const;
  void route(const Request& r);
  void maintain();
  // Removes the discovery file when it still names this server.
  void removeDiscovery();

  // Views.
  base::Result<JobView> view(const journal::LightroomExport& e);
  // view for a list: a damaged export, or an upload job that is missing or does not read
  // back, is shown as that job's own failure instead of failing the list.
  base::Result<JobView> listedView(const journal::LightroomExport& e);
  base::Result<RunView> runView(const journal::LightroomRun& run);

  // Runs and jobs.
  void createRun(const Request& r);
  void showRun(const Request& r, const journal::LightroomRun& run);
  void reserve(const Request& r, const journal::LightroomRun& run);
  void cancelRun(const Request& r, const journal::LightroomRun& run);
  void accept(const Request& r, const journal::LightroomExport& e);
  void acknowledge(const Request& r, const journal::LightroomExport& e, bool release);
  void cancelReservation(const Request& r, const journal::LightroomExport& e);
  void retry(const Request& r, const journal::LightroomExport& e);

  // Recovery and verification.
  void recovery(const Request& r);
  void verifyRecovery(const Request& r, const journal::LightroomExport& e);

  // Reads a {"runId": …} body.
  bool decodeRunID(const Request& r, std::string* runID);

  base::Signal maintenanceDone_;
  journal::Store& store_;
  Options options_;
  std::string dataDir_;
  std::string spoolDir_;
  std::string host_;
  Discovery discovery_;
  std::unique_ptr<HTTPServer> http_;
  base::UniqueFd lock_;
  base::Context ctx_;
  std::function<void()> cancel_;
  std::mutex mu_;  // held by every routed request and each maintenance pass
  std::once_flag closeOnce_;
  base::Error closeErr_;

  std::unique_ptr<Spool> spool_;
  bool started_ = false;
  std::thread serveThread_;
  std::thread maintenanceThread_;
};

}  // namespace brenvale::lightroom
