/*
 * Lets a client steer and inspect the running service over HTTP. RegisterAdmin binds the service
 * into each handler and passes the result through Route under a name. Handlers that take a JSON
 * body read it before they lock, and those that touch faults, counters or uploads hold svc.mu()
 * until the reply is written, so the reply matches the state they saw or changed.
 */
#include "devservice/admin.h"

#include "devservice/http_util.h"
#include "devservice/uploads.h"

namespace brenvale::devservice {

namespace {

void GetFaults(Service& svc, const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  SendJson(res, 200, FaultConfigToJson(svc.faults().config()));
}

// Replaces every fault setting: members left out are switched off.
void SetFaults(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  // Converted before the lock is taken, so a rejected body leaves the current faults as they were.
  auto config = FaultConfigFromJson(*body);
  if (!config.ok()) {
    SendError(res, 400, "invalid_faults", config.error().Message());
    return;
  }
  std::lock_guard lock(svc.mu());
  svc.faults().Set(*config);
  // Read back from the service and not echoed from the request, so the caller sees the settings
  // now in force.
  SendJson(res, 200, FaultConfigToJson(svc.faults().config()));
}

void GetStats(Service& svc, const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  SendJson(res, 200, svc.stats().ToJson());
}

void ResetStats(Service& svc, const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  svc.stats().Reset();
  SendJson(res, 200, svc.stats().ToJson());
}

void MoveClock(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  auto by = IntegerMember(*body, "advanceMs");
  // Time only moves forward, and 0 is accepted. The upper limit is ten 365-day years,
  // 315,360,000,000 ms, which does not fit in 32 bits, hence the LL on the first factor.
  if (!by || *by < 0 || *by > 10LL * 365 * 24 * 3600 * 1000) {
    SendError(res, 400, "invalid_request", "advanceMs must be a non-negative integer.");
    return;
  }
  svc.Advance(*by);
  SendJson(res, 200, OJson{{"now", svc.Now()}});
}

// Extends the view from UploadViewJson with further fields of the upload. An empty scene id is
// sent as null, so the member is always there, whereas renewedTo appears only when it is set.
// Callers hold svc.mu().
OJson UploadSummary(const Service& svc, const Upload& up) {
  OJson j = UploadViewJson(svc, up);
  j["accountId"] = up.account_id;
  j["requestId"] = up.request_id;
  j["sourceId"] = up.source_id;
  j["galleryId"] = up.gallery_id;
  j["sceneId"] = up.scene_id.empty() ? OJson(nullptr) : OJson(up.scene_id);
  j["filename"] = up.filename;
  j["bytes"] = up.bytes;
  j["sha256"] = up.sha256;
  if (!up.renewed_to.empty()) j["renewedTo"] = up.renewed_to;
  return j;
}

void ListUploads(Service& svc, const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  OJson list = OJson::array();
  // Bound by non-const reference because Settle gets the stored upload itself, not a copy. It runs
  // before the summary, which therefore shows the upload as Settle leaves it.
  for (auto& [id, up] : svc.state().uploads) {
    Settle(svc, up);
    list.push_back(UploadSummary(svc, up));
  }
  SendJson(res, 200, OJson{{"uploads", list}});
}

void UploadBytesRoute(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  // matches[1] is the id captured by the route's pattern.
  auto it = svc.state().uploads.find(req.matches[1]);
  if (it == svc.state().uploads.end()) {
    SendError(res, 404, "unknown_upload", "There is no such upload.");
    return;
  }
  res.set_content(UploadBytes(svc, it->second), "application/octet-stream");
}

// Ends an upload on the service side, as a real service might after a session change.
void FailUpload(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  const std::string* code = StringMember(*body, "errorCode");
  std::lock_guard lock(svc.mu());
  auto it = svc.state().uploads.find(req.matches[1]);
  if (it == svc.state().uploads.end()) {
    SendError(res, 404, "unknown_upload", "There is no such upload.");
    return;
  }
  // Overwrites whatever status the upload had. errorCode is optional: without it the upload fails
  // with "session_changed". Persist runs under the same lock, before the reply is written.
  it->second.status = "failed";
  it->second.error_code = code ? *code : "session_changed";
  svc.Persist();
  SendJson(res, 200, UploadSummary(svc, it->second));
}

}  // namespace

void RegisterAdmin(httplib::Server& server, Service& svc) {
  // Adapts a handler with three parameters to the two that httplib passes. The service is captured
  // by reference, so it must outlive the server's routes; the handler is copied.
  auto bind = [&svc](auto fn) {
    return [&svc, fn](const httplib::Request& req, httplib::Response& res) { fn(svc, req, res); };
  };
  server.Get("/dev/faults", Route(svc, "dev.faults", bind(GetFaults)));
  server.Post("/dev/faults", Route(svc, "dev.faults", bind(SetFaults)));
  server.Get("/dev/stats", Route(svc, "dev.stats", bind(GetStats)));
  server.Post("/dev/stats/reset", Route(svc, "dev.stats", bind(ResetStats)));
  server.Post("/dev/clock", Route(svc, "dev.clock", bind(MoveClock)));
  server.Get("/dev/uploads", Route(svc, "dev.uploads", bind(ListUploads)));
  // The id pattern admits no slash or dot, so it matches a single path segment and "/bytes" stays
  // outside the capture.
  server.Get(R"(/dev/uploads/([A-Za-z0-9_-]+)/bytes)",
             Route(svc, "dev.uploads", bind(UploadBytesRoute)));
  server.Post(R"(/dev/uploads/([A-Za-z0-9_-]+)/fail)", Route(svc, "dev.uploads", bind(FailUpload)));
}

}  // namespace brenvale::devservice
