/*
 * Starts, runs and stops the loopback HTTP server for one data folder. Start takes the lock, opens
 * the listener, reconciles the spool and writes the discovery file, then starts one thread for
 * maintenance and one for serving. A request passes admit, the method check, the account callback
 * and the path check; then, under mu_, the spool is reconciled and route picks a handler. The
 * maintenance thread takes the same mutex, so its passes and routed requests never overlap. Close
 * cancels the context they share, ends both threads, and removes the discovery file before it
 * releases the lock.
 */
#include "lightroom/server.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "base/constant_time.h"
#include "base/random.h"
#include "base/thread_start.h"
#include "journal/store.h"
#include "lightroom/messages.h"
#include "lightroom/respond.h"

namespace brenvale::lightroom {

namespace {

constexpr std::string_view kRoutePrefix = "/v1/lightroom/";
// What the destructor allows a bridge that was never closed.
constexpr std::chrono::seconds kCloseOnDestroy{3};

// Empty pieces are kept, so the result has at least one element and route may read seg[0]
// unchecked: "runs/ab/cancel" gives three segments, "runs/" gives "runs" and "", and "" gives one
// empty segment.
std::vector<std::string> splitSegments(std::string_view rest) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = rest.find('/', start);
    out.emplace_back(rest.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// The bearer check compares every byte of the token whatever the input, so its time
// says nothing about how much of a guess was right.
bool bearerMatches(const std::string& header, const std::string& token) {
  return base::EqualInConstantTime(header, "Bearer " + token);
}

}  // namespace

// spoolDir_ is built from the member dataDir_ because the parameter has been moved from by then;
// this needs dataDir_ to stay declared before spoolDir_ in the class.
Server::Server(journal::Store& store, Options options, std::string dataDir)
    : store_(store),
      options_(std::move(options)),
      dataDir_(std::move(dataDir)),
      spoolDir_(dataDir_ + "/" + kSpoolName),
      ctx_(base::Context::Background()) {}

base::Result<std::unique_ptr<Server>> Server::Start(const std::string& dataDir,
                                                    journal::Store& store, Options options) {
  if (!options.Session || !options.ValidateDestination || !options.CancelJob) {
    return ErrCallbacksRequired;
  }
  // From here a plain return cleans up: started_ is still false, so the destructor cancels the
  // context and closes the listener if they exist, and lock_ goes with the object.
  std::unique_ptr<Server> s(new Server(store, std::move(options), dataDir));
  if (base::Error err = privateDirectory(s->dataDir_)) return err;
  if (base::Error err = privateDirectory(s->spoolDir_)) return err;

  // The lock must come before reconcile, which deletes spool files, and before the discovery file
  // is written; a start that cannot get it reaches neither.
  auto lock = acquireLock(s->dataDir_ + "/" + kLockName);
  if (!lock.ok()) return lock.error();
  s->lock_ = std::move(*lock);

  // The token admits requests; the instance ID only lets removeDiscovery tell this server's file
  // from another's.
  auto token = base::RandomHex(32);
  if (!token.ok()) return token.error();
  auto instance = base::RandomHex(32);
  if (!instance.ok()) return instance.error();

  // The handlers keep this raw pointer. It stays valid when the unique_ptr is moved to the caller,
  // because the Server itself does not move.
  Server* self = s.get();
  s->http_ = std::make_unique<HTTPServer>(
      [self](const HTTPRequest& req, const RawHeaders& headers, HTTPResponse& res,
             const BodyReader* body) { self->ServeHTTP(req, headers, res, body); },
      [](HTTPResponse& res) {
        if (res.status == 503) {
          fail(res, 503, msg::kSaveFailed);
        } else {
          fail(res, res.status, msg::kUnreadable);
        }
      });
  s->http_->SetAdmission(
      [self](const RawHeaders& headers, HTTPResponse& res) { return self->admit(headers, res); });
  auto host = s->http_->Listen();
  if (!host.ok()) return host.error();

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  s->ctx_ = ctx;
  s->cancel_ = cancel;
  s->host_ = *host;
  // The defaults must be set before the Spool is built, since it takes FreeBytes and FreeReserve
  // by value and keeps a reference to the clock.
  Options& o = s->options_;
  if (o.MaintenanceInterval <= base::Duration::zero())
    o.MaintenanceInterval = DefaultMaintenanceInterval;
  if (o.SpoolLimit <= 0) o.SpoolLimit = DefaultSpoolLimit;
  if (o.FreeReserve <= 0) o.FreeReserve = DefaultFreeReserve;
  if (!o.FreeBytes) o.FreeBytes = freeBytes;
  if (!o.Clock) o.Clock = &base::SystemClock();
  s->discovery_.Version = 1;
  s->discovery_.Origin = "http://" + s->host_;
  s->discovery_.Token = *token;
  s->discovery_.InstanceID = *instance;

  s->spool_ = std::make_unique<Spool>(s->spoolDir_, &store, o.FreeBytes, o.FreeReserve, *o.Clock);
  // Clears .partial files left by a copy that was cut short, before the discovery file tells
  // anyone where to connect.
  if (base::Error err = s->spool_->reconcile(s->ctx_)) {
    cancel();
    return err;
  }
  if (base::Error err = writeDiscovery(s->dataDir_, s->discovery_)) {
    cancel();
    return err;
  }
  auto maintenance = base::StartThread([self] { self->maintain(); });
  if (!maintenance.ok()) {
    cancel();
    s->removeDiscovery();
    return maintenance.error();
  }
  s->maintenanceThread_ = std::move(*maintenance);
  auto serve = base::StartThread([self] { self->http_->Serve(); });
  if (!serve.ok()) {
    cancel();  // ends the maintenance
    s->maintenanceThread_.join();
    s->removeDiscovery();
    return serve.error();
  }
  s->serveThread_ = std::move(*serve);
  // From here the destructor goes through Close, which relies on cancel_ and http_ being set.
  s->started_ = true;
  return s;
}

Server::~Server() {
  if (started_) {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kCloseOnDestroy);
    Close(ctx);
    cancel();
  } else {
    // A failed start: nothing was serving yet.
    if (cancel_) cancel_();
    if (http_) http_->Close();
  }
}

base::Error Server::Close(const base::Context& ctx) {
  std::call_once(closeOnce_, [&] {
    // Cancelling comes first because the maintenance loop ends only when ctx_ is done, and the
    // thread is waited for below.
    cancel_();
    base::Error err = http_->Shutdown(ctx);
    http_->Close();
    if (serveThread_.joinable()) serveThread_.join();
    // This wait is not bound by the caller's ctx, so Close can outlast it while a maintenance pass
    // finishes.
    maintenanceDone_.Wait(base::Context::Background());
    if (maintenanceThread_.joinable()) maintenanceThread_.join();

    // The file goes before the lock: once the lock is free another server may write its own file
    // here, and that could happen between the ID check and the unlink.
    removeDiscovery();
    lock_.reset();
    closeErr_ = err;
  });
  return closeErr_;
}

void Server::removeDiscovery() {
  const std::string path = dataDir_ + "/" + kDiscoveryName;
  auto current = readDiscovery(path);
  if (current.ok() && current->InstanceID == discovery_.InstanceID) {
    if (::unlink(path.c_str()) == 0) (void)base::SyncDir(dataDir_);
  }
}

void Server::maintain() {
  auto changes = store_.Changes();
  for (;;) {
    options_.Clock->Sleep(ctx_, options_.MaintenanceInterval, changes.get());
    if (ctx_.Done()) break;
    // Taken before the pass, so that a journal change made while it runs can cut the next sleep
    // short.
    changes = store_.Changes();
    std::lock_guard lock(mu_);
    // The mutex may have been held by a request for a while, so the context is checked again;
    // continue releases it and the loop ends at the check above.
    if (ctx_.Done()) continue;
    // A failed round is logged; the next one comes at the next change or interval.
    try {
      (void)spool_->reconcile(ctx_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lightroom bridge: spool maintenance failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "lightroom bridge: spool maintenance failed\n");
    }
  }
  maintenanceDone_.Fire();
}

bool Server::admit(const RawHeaders& headers, HTTPResponse& res) const {
  // The counts matter as well as the values: a second Host or Authorization header is refused even
  // if the first is right, and Origin is refused whatever it holds.
  if (headers.Count("Host") != 1 || headers.Get("Host") != host_ || headers.Count("Origin") != 0) {
    fail(res, 403, msg::kNotAllowed);
    return false;
  }
  if (headers.Count("Authorization") != 1 ||
      !bearerMatches(headers.Get("Authorization"), discovery_.Token)) {
    fail(res, 401, msg::kReconnectLightroom);
    return false;
  }
  return true;
}

void Server::ServeHTTP(const HTTPRequest& req, const RawHeaders& headers, HTTPResponse& res,
                       const BodyReader* body) {
  if (!admit(headers, res)) return;
  if (req.method != "POST" && req.method != "GET") {
    fail(res, 405, msg::kNotSupported);
    return;
  }
  // The callback runs before mu_ is taken, so a slow one does not hold up other requests.
  auto session = options_.Session(ctx_);
  if (!session.ok() || session->AccountID.empty() || session->Origin.empty()) {
    fail(res, 401, msg::kConnectFirst);
    return;
  }
  std::string_view path = req.path;
  // A query string is refused even on a known path: "/v1/lightroom/recovery?x=1" gets 404.
  if (req.target.find('?') != std::string::npos ||
      path.substr(0, kRoutePrefix.size()) != kRoutePrefix) {
    fail(res, 404, msg::kActionNotFound);
    return;
  }
  const std::vector<std::string> segments = splitSegments(path.substr(kRoutePrefix.size()));

  std::lock_guard lock(mu_);
  // Reconciling first expires stale reservations and frees finished files, so the handler starts
  // from the current state; if it fails, nothing is routed.
  if (base::Error err = spool_->reconcile(ctx_)) {
    handleError(res, err);
    return;
  }
  route(Request{req, headers, res, body, *session, segments});
}

void Server::route(const Request& r) {
  const auto& seg = r.segments;
  const bool post = r.http.method == "POST";
  const Session& s = r.session;
  if (seg[0] == "runs" && seg.size() >= 2) {
    // The run is loaded before the action is looked at, so an unknown run is answered by
    // handleError even when the action is unknown too.
    auto run = store_.LightroomRun(ctx_, seg[1], s.AccountID, s.Origin);
    if (!run.ok()) return handleError(r.res, run.error());
    if (seg.size() == 2 && !post) return showRun(r, *run);
    if (seg.size() == 3 && post && seg[2] == "reserve") return reserve(r, *run);
    if (seg.size() == 3 && post && seg[2] == "cancel") return cancelRun(r, *run);
  } else if (seg[0] == "runs" && post) {
    // Only a POST with the single segment "runs" gets here; longer paths took the branch above.
    return createRun(r);
  } else if (seg[0] == "jobs" && seg.size() == 3 && post) {
    auto e = store_.LightroomExport(ctx_, seg[1], s.AccountID, s.Origin);
    if (!e.ok()) return handleError(r.res, e.error());
    const std::string& action = seg[2];
    if (action == "accept") return accept(r, *e);
    if (action == "ack") return acknowledge(r, *e, false);
    if (action == "release") return acknowledge(r, *e, true);
    if (action == "cancel") return cancelReservation(r, *e);
    if (action == "retry") return retry(r, *e);
    if (action == "verify") return verifyRecovery(r, *e);
  } else if (seg.size() == 1 && seg[0] == "recovery" && post) {
    return recovery(r);
  }
  fail(r.res, 404, msg::kActionNotFound);
}

// On false the refusal is already in the response and the caller just returns. A body without
// runId still gives true and leaves runID empty.
bool Server::decodeRunID(const Request& r, std::string* runID) {
  return decode(r.res, r.headers.Get("Content-Type"), r.body, [runID](const nlohmann::json& value) {
    return readStringFields(value, {{"runId", runID}});
  });
}

}  // namespace brenvale::lightroom
