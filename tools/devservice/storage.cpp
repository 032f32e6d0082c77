/*
 * Signs upload targets for single parts and takes the PUTs that come back to them. SignPartTarget
 * derives a signature and a grant from the upload id, part number and expiry; nothing is
 * remembered about a target, so PutPart recomputes both values and compares. PutPart checks the
 * request under the service lock, stores the bytes without it, then locks again to record the
 * part, raising the generation that completion uses to notice new parts.
 */
#include "devservice/storage.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/sha256.h"
#include "devservice/http_util.h"

namespace brenvale::devservice {

namespace {

constexpr const char* kContentType = "application/octet-stream";

// The part length is signed too, though the URL does not carry it: PutPart works it out again from
// the upload. With id up_a, part 3, 500 bytes and expiry 9000 the signed text is
// "put|up_a|3|500|9000".
std::string UrlSignature(const Service& svc, const std::string& upload_id, int n, int64_t bytes,
                         int64_t expires) {
  return svc.Sign("put|" + upload_id + "|" + std::to_string(n) + "|" + std::to_string(bytes) + "|" +
                  std::to_string(expires));
}

std::string Grant(const Service& svc, const std::string& upload_id, int n, int64_t expires) {
  return svc.Sign("grant|" + upload_id + "|" + std::to_string(n) + "|" + std::to_string(expires))
      .substr(0, 32);
}

bool Digits(const std::string& s) {
  // Fifteen digits, at most 999999999999999, fit in int64_t, so std::stoll cannot throw; the empty
  // text of an absent query parameter is refused here as well.
  return !s.empty() && s.size() <= 15 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void PutPart(Service& svc, const httplib::Request& req, httplib::Response& res) {
  const std::string upload_id = req.matches[1];
  const std::string number = req.matches[2];
  const std::string expires_text = req.get_param_value("expires");
  const std::string signature = req.get_param_value("signature");
  if (!Digits(number) || number.size() > 6 || !Digits(expires_text)) {
    SendError(res, 403, "signature_mismatch", "The part URL is not signed.");
    return;
  }
  const int n = std::stoi(number);
  const int64_t expires = std::stoll(expires_text);

  int64_t want = 0;
  {
    std::lock_guard lock(svc.mu());
    auto it = svc.state().uploads.find(upload_id);
    want = it == svc.state().uploads.end() ? 0 : it->second.PartLength(n);
    // A length of 0 stands for an unknown upload here and refuses before the signature is
    // compared. Passing this test also proves that `it` is valid for the status check below.
    if (want == 0 || signature != UrlSignature(svc, upload_id, n, want, expires)) {
      svc.stats().Count("storage.refused");
      SendError(res, 403, "signature_mismatch", "The part URL signature does not match.");
      return;
    }
    if (svc.Now() >= expires) {
      svc.stats().Count("storage.refused");
      SendError(res, 403, "expired", "The part URL has expired.");
      return;
    }
    if (req.get_header_value("X-Storage-Grant") != Grant(svc, upload_id, n, expires) ||
        req.get_header_value("Content-Type") != kContentType) {
      svc.stats().Count("storage.refused");
      SendError(res, 403, "signed_headers", "The signed headers were not sent as signed.");
      return;
    }
    if (it->second.status != "uploading") {
      SendError(res, 404, "no_such_upload", "The upload is no longer accepting parts.");
      return;
    }
  }
  if (static_cast<int64_t>(req.body.size()) != want) {
    SendError(res, 400, "bad_length", "The part must be exactly the signed length.");
    return;
  }
  // From here until the part is held or refused, views of the upload cannot show it.
  {
    std::lock_guard lock(svc.mu());
    svc.stats().PartArriving(upload_id, n);
  }
  // Its destructor takes the lock itself, which works because locals are destroyed in reverse
  // order: the lock_guard declared further down is released before this runs. Declared below that
  // guard, it would try to lock while the guard still holds the mutex.
  struct Arrived {
    Service& svc;
    const std::string& upload_id;
    int n;
    ~Arrived() {
      std::lock_guard lock(svc.mu());
      svc.stats().PartArrived(upload_id, n);
    }
  } arrived{svc, upload_id, n};
  // Hashing and storing 8 MiB happen outside the lock so the other uploads' requests
  // are not held up; the upload is looked at again before the part counts as held.
  const std::string etag = fmt::format("\"{}\"", Sha256Of(req.body).substr(0, 32));
  const std::string blob = PartBlob(upload_id, n);
  if (auto err = svc.blobs().Put(blob, std::make_shared<const std::string>(req.body))) {
    SendError(res, 500, "storage_failed", "The part could not be stored.");
    return;
  }
  std::lock_guard lock(svc.mu());
  Upload& up = svc.state().uploads.at(upload_id);
  if (up.status != "uploading") {  // ended meanwhile, and its parts were dropped
    svc.blobs().Remove(blob);
    SendError(res, 404, "no_such_upload", "The upload is no longer accepting parts.");
    return;
  }
  // Read before the entry is written, or every first PUT would count as a resend.
  const bool was_held = up.parts.count(n) > 0;
  up.parts[n] = want;
  ++up.generation;
  svc.stats().PartReceived(up.id, n, was_held);
  svc.Persist();
  res.status = 200;
  res.set_header("ETag", etag);
}

}  // namespace

OJson SignPartTarget(Service& svc, const Upload& upload, int part_number) {
  const int64_t bytes = upload.PartLength(part_number);
  // With Now() at 1000 and a lifetime of 500 the target expires at 1500, and a PUT at exactly 1500
  // is already refused.
  const int64_t expires = svc.Now() + svc.options().part_url_ttl_ms;
  std::string url = svc.origin() + "/storage/uploads/" + upload.id + "/" +
                    std::to_string(part_number) + "?expires=" + std::to_string(expires) +
                    "&signature=" + UrlSignature(svc, upload.id, part_number, bytes, expires);
  return OJson{{"url", url},
               {"headers", OJson{{"Content-Type", kContentType},
                                 {"X-Storage-Grant", Grant(svc, upload.id, part_number, expires)}}},
               {"partNumber", part_number},
               {"bytes", bytes}};
}

void RegisterStorage(httplib::Server& server, Service& svc) {
  server.Put(R"(/storage/uploads/([A-Za-z0-9_-]+)/([0-9]+))",
             Route(svc, "storage.put", [&svc](const httplib::Request& req, httplib::Response& res) {
               PutPart(svc, req, res);
             }));
}

}  // namespace brenvale::devservice
