/*
 * Runs an upload from creation to a published photo over HTTP. Handlers that read a body do so
 * before taking the service lock, and those that name an upload reach it through FindUpload, which
 * authenticates and settles it. Status goes from "uploading" to "processing" in Complete and on to
 * "complete" in Settle, which runs when the upload is next touched rather than on a timer;
 * "failed" and "cancelled" uploads are replaced through Renew. Part bytes are kept per part until
 * Complete turns them into photo pieces or the upload ends. Answers describing an upload come from
 * UploadViewJson, which also feeds the statistics.
 */
#include "devservice/uploads.h"

#include <algorithm>
#include <vector>

#include "base/random.h"
#include "base/sha256.h"
#include "devservice/http_util.h"
#include "devservice/jpeg_check.h"
#include "devservice/storage.h"

namespace brenvale::devservice {

namespace {

// The scene is not part of the key, so sending the same source to another scene of the gallery
// gives a new version of the same photo, not a second photo.
std::string PublicationKey(const Upload& up) {
  return up.account_id + "|" + up.gallery_id + "|" + up.source_id;
}

// Request ids are told apart per account, so two accounts may use the same one.
std::string RequestKey(const std::string& account, const std::string& request_id) {
  return account + "|" + request_id;
}

std::optional<std::string> NewId(const char* prefix, size_t bytes, httplib::Response& res) {
  auto hex = base::RandomHex(bytes);
  if (!hex.ok()) {
    SendError(res, 500, "internal", "No random source.");
    return std::nullopt;
  }
  return prefix + *hex;
}

// The caller's upload named in the path, or answers 401/404 and returns nullptr.
Upload* FindUpload(Service& svc, const httplib::Request& req, httplib::Response& res,
                   std::string* token_hash = nullptr) {
  const SessionRecord* session = Authenticate(svc, req, res, token_hash);
  if (!session) return nullptr;
  auto it = svc.state().uploads.find(req.matches[1]);
  if (it == svc.state().uploads.end() || it->second.account_id != session->account_id) {
    SendError(res, 404, "unknown_upload", "There is no such upload.");
    return nullptr;
  }
  // Settled before it is returned, so callers decide on the present status. The pointer leads into
  // shared state and is for use under the caller's lock only.
  Settle(svc, it->second);
  return &it->second;
}

// Walks every part number instead of up.parts because PutPart stores a blob before it records the
// part. A blob stored after this runs is removed by PutPart itself when it sees the changed
// status, so callers change the status under the same lock.
void DropPartBlobs(Service& svc, const Upload& up) {
  for (int n = 1; n <= up.PartCount(); ++n) svc.blobs().Remove(PartBlob(up.id, n));
}

void Create(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  const std::string* request_id = StringMember(*body, "requestId");
  const std::string* source_id = StringMember(*body, "sourceId");
  const std::string* gallery_id = StringMember(*body, "galleryId");
  const std::string* filename = StringMember(*body, "filename");
  const std::string* sha256 = StringMember(*body, "sha256");
  auto bytes = IntegerMember(*body, "bytes");
  auto scene_it = body->find("sceneId");
  // sceneId must be present but may be null; null and "" both end up as an empty scene_id, meaning
  // no scene.
  const bool scene_ok = scene_it != body->end() && (scene_it->is_null() || scene_it->is_string());
  // The explicit length 2 keeps the NUL in the set of characters refused in a filename; a plain C
  // string would end before it.
  if (!request_id || !IsRequestId(*request_id) || !source_id || source_id->empty() ||
      source_id->size() > 256 || !gallery_id || gallery_id->empty() || !filename ||
      filename->empty() || filename->size() > 255 ||
      filename->find_first_of(std::string("/\0", 2)) != std::string::npos || !sha256 ||
      !IsHex(*sha256, 64, true) || !bytes || !scene_ok) {
    SendError(res, 400, "invalid_request",
              "requestId, sourceId, galleryId, sceneId, filename, bytes and sha256 are required.");
    return;
  }
  if (*bytes < 1 || *bytes > kMaxUploadBytes) {
    SendError(res, 400, "invalid_size", "bytes must be between 1 and 100000000.");
    return;
  }
  const std::string scene_id = scene_it->is_null() ? "" : scene_it->get<std::string>();

  std::lock_guard lock(svc.mu());
  std::string token_hash;
  const SessionRecord* session = Authenticate(svc, req, res, &token_hash);
  if (!session) return;
  const Account* account = svc.catalog().FindAccount(session->account_id);
  const Gallery* gallery = account ? account->FindGallery(*gallery_id) : nullptr;
  if (!gallery || (!scene_id.empty() && !gallery->FindScene(scene_id))) {
    SendError(res, 404, "unknown_destination", "The gallery or scene does not exist.");
    return;
  }
  const std::string key = RequestKey(session->account_id, *request_id);
  // A repeated create with the same fields gets the existing upload with 200 instead of a second
  // one with 201; one differing field is a conflict. After a renewal the entry points to the
  // replacement, so a replay returns that.
  if (auto known = svc.state().upload_by_request.find(key);
      known != svc.state().upload_by_request.end()) {
    Upload& up = svc.state().uploads.at(known->second);
    if (up.source_id != *source_id || up.gallery_id != *gallery_id || up.scene_id != scene_id ||
        up.filename != *filename || up.bytes != *bytes || up.sha256 != *sha256) {
      SendError(res, 409, "request_conflict",
                "This request id was already used for a different upload.");
      return;
    }
    Settle(svc, up);
    svc.stats().Count("uploads.create_replayed");
    SendJson(res, 200, UploadViewJson(svc, up));
    return;
  }
  auto id = NewId("up_", 12, res);
  if (!id) return;
  Upload up;
  up.id = *id;
  up.account_id = session->account_id;
  up.session = token_hash;
  up.request_id = *request_id;
  up.source_id = *source_id;
  up.gallery_id = *gallery_id;
  up.scene_id = scene_id;
  up.filename = *filename;
  up.bytes = *bytes;
  up.sha256 = *sha256;
  up.created_at = svc.Now();
  svc.state().uploads[up.id] = up;
  svc.state().upload_by_request[key] = up.id;
  svc.stats().Count("uploads.created");
  svc.Persist();
  SendJson(res, 201, UploadViewJson(svc, up));
}

void Get(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(svc.mu());
  Upload* up = FindUpload(svc, req, res);
  if (!up) return;
  SendJson(res, 200, UploadViewJson(svc, *up));
}

void Sign(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  auto n = IntegerMember(*body, "partNumber");
  std::lock_guard lock(svc.mu());
  Upload* up = FindUpload(svc, req, res);
  if (!up) return;
  // The range check comes before the cast, so a large number cannot shrink into a valid part
  // number in the cast to int.
  if (!n || *n < 1 || *n > up->PartCount()) {
    SendError(res, 400, "invalid_part", "partNumber must name a part of this upload.");
    return;
  }
  if (up->status != "uploading") {
    SendError(res, 409, "upload_not_open", "The upload no longer accepts parts.");
    return;
  }
  svc.stats().Count("uploads.parts_signed");
  SendJson(res, 200, SignPartTarget(svc, *up, static_cast<int>(*n)));
}

// The held parts of up in order, or nullopt when one is missing or short.
std::optional<std::vector<Blob>> HeldParts(const Service& svc, const Upload& up) {
  std::vector<Blob> parts;
  for (int n = 1; n <= up.PartCount(); ++n) {
    auto held = up.parts.find(n);
    if (held == up.parts.end() || held->second != up.PartLength(n)) return std::nullopt;
    Blob blob = svc.blobs().Get(PartBlob(up.id, n));
    if (!blob) return std::nullopt;
    parts.push_back(std::move(blob));
  }
  return parts;
}

// Hashing and decoding a photo of up to 100 MB take long, so they run outside the lock
// on the parts held when the request came, without joining them; the upload is checked
// again afterwards, and when a part was stored meanwhile the new parts are checked. The
// photo is kept as the very pieces that were checked.
void Complete(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  std::string id;
  {
    std::lock_guard lock(svc.mu());
    Upload* up = FindUpload(svc, req, res);
    if (!up) return;
    id = up->id;
    svc.stats().Count("uploads.complete_requests");
  }
  // Each pass takes a snapshot under the lock, checks it unlocked, then locks to commit. If
  // generation was 4 at the snapshot and a PUT raised it to 5, the verdict is dropped and the pass
  // repeats; if the upload was ended or completed, the next pass answers from its new status.
  for (;;) {
    std::vector<Blob> parts;
    int64_t generation = 0;
    int64_t bytes = 0;
    std::string sha256;
    {
      std::lock_guard lock(svc.mu());
      Upload& up = svc.state().uploads.at(id);
      Settle(svc, up);
      if (up.status == "processing" || up.status == "complete") {
        SendJson(res, 200, UploadViewJson(svc, up));
        return;
      }
      if (up.status != "uploading") {
        SendError(res, 409, "upload_ended", "The upload has ended.");
        return;
      }
      auto held = HeldParts(svc, up);
      if (!held) {
        SendError(res, 409, "parts_missing", "Not every part has been received.");
        return;
      }
      parts = std::move(*held);
      generation = up.generation;
      bytes = up.bytes;
      sha256 = up.sha256;
    }

    const char* code = nullptr;
    const char* message = nullptr;
    // These views point into the strings that `parts` holds, so `parts` must outlive them and stay
    // unchanged during the check.
    std::vector<std::string_view> pieces;
    base::Sha256 hash = base::Sha256::New().value();  // main made sure it loads
    int64_t received = 0;
    for (const Blob& part : parts) {
      pieces.emplace_back(*part);
      hash.Update(*part);
      received += static_cast<int64_t>(part->size());
    }
    if (received != bytes || hash.HexDigest() != sha256) {
      code = "checksum_mismatch";
      message = "The received bytes do not match the announced SHA-256.";
    } else if (!ValidJpeg(pieces)) {
      code = "invalid_jpeg";
      message = "The photo is not a valid JPEG.";
    }

    // This guard lives for one pass: `continue` releases it before the next pass locks again.
    std::lock_guard lock(svc.mu());
    Upload& up = svc.state().uploads.at(id);
    // Another request ended the upload or stored a part while this one checked.
    if (up.status != "uploading" || up.generation != generation) continue;
    // The code is kept on the upload because Renew refuses an "invalid_jpeg" one, while a checksum
    // mismatch may be tried again with a new upload.
    if (code) {
      up.status = "failed";
      up.error_code = code;
      DropPartBlobs(svc, up);
      svc.stats().Count(std::string("uploads.failed_") + code);
      svc.Persist();
      SendError(res, 422, code, message);
      return;
    }
    // The pieces go in before the status changes. If piece 3 fails, pieces 1 to 3 are removed and
    // the upload stays "uploading" with its part blobs, so completion can be requested again.
    for (int n = 1; n <= up.PartCount(); ++n) {
      if (auto err = svc.blobs().Put(PhotoPieceBlob(id, n), parts[n - 1])) {
        for (int m = 1; m <= n; ++m) svc.blobs().Remove(PhotoPieceBlob(id, m));
        SendError(res, 500, "storage_failed", "The photo could not be stored.");
        return;
      }
    }
    DropPartBlobs(svc, up);
    up.status = "processing";
    up.ready_at = svc.Now() + svc.options().processing_ms;
    // With a processing time of 0 this completes the upload at once, and the answer already
    // carries the photo id.
    Settle(svc, up);
    svc.stats().Count("uploads.completed");
    svc.Persist();
    SendJson(res, 200, UploadViewJson(svc, up));
    return;
  }
}

void Cancel(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  std::lock_guard lock(svc.mu());
  Upload* up = FindUpload(svc, req, res);
  if (!up) return;
  // A complete upload stays as it is and a second cancel changes nothing; both still get 200 with
  // the view. FindUpload has settled the upload, so one whose processing time has passed can no
  // longer be cancelled.
  if (up->status != "complete" && up->status != "cancelled") {
    up->status = "cancelled";
    DropPartBlobs(svc, *up);
    up->parts.clear();
    svc.stats().Count("uploads.cancelled");
    svc.Persist();
  }
  SendJson(res, 200, UploadViewJson(svc, *up));
}

void Renew(Service& svc, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadObject(req, res);
  if (!body) return;
  const std::string* renewal = StringMember(*body, "requestId");
  if (!renewal || !IsRequestId(*renewal)) {
    SendError(res, 400, "invalid_request", "requestId is required.");
    return;
  }
  std::lock_guard lock(svc.mu());
  std::string token_hash;
  Upload* up = FindUpload(svc, req, res, &token_hash);
  if (!up) return;
  auto& uploads = svc.state().uploads;
  // The same renewal again (its answer was lost): answer with what it produced.
  if (std::find(up->renewals.begin(), up->renewals.end(), *renewal) != up->renewals.end()) {
    Upload* current = up;
    if (!up->renewed_to.empty()) current = &uploads.at(up->renewed_to);
    Settle(svc, *current);
    SendJson(res, 200, UploadViewJson(svc, *current));
    return;
  }
  // The replacement would carry the same SHA-256, so the same bytes would be refused again.
  if (up->status == "failed" && up->error_code == "invalid_jpeg") {
    SendError(res, 422, "invalid_jpeg", "These bytes were already refused as not a JPEG.");
    return;
  }
  // Recorded before the branches below, so a repeat is recognised whether this renewal kept the
  // upload or replaced it.
  up->renewals.push_back(*renewal);
  if (up->status != "failed" && up->status != "cancelled") {
    svc.Persist();
    SendJson(res, 200, UploadViewJson(svc, *up));
    return;
  }
  auto id = NewId("up_", 12, res);
  if (!id) return;
  // The replacement starts with no parts, so the client must send them all again; it belongs to
  // the session that renewed, not the one that created.
  Upload fresh;
  fresh.id = *id;
  fresh.account_id = up->account_id;
  fresh.session = token_hash;
  fresh.request_id = up->request_id;
  fresh.source_id = up->source_id;
  fresh.gallery_id = up->gallery_id;
  fresh.scene_id = up->scene_id;
  fresh.filename = up->filename;
  fresh.bytes = up->bytes;
  fresh.sha256 = up->sha256;
  fresh.created_at = svc.Now();
  up->renewed_to = fresh.id;
  svc.state().upload_by_request[RequestKey(up->account_id, up->request_id)] = fresh.id;
  uploads[fresh.id] = fresh;
  svc.stats().Count("uploads.renewed");
  svc.Persist();
  SendJson(res, 200, UploadViewJson(svc, fresh));
}

}  // namespace

// Building a view is also an event: it tells the statistics which parts the client was shown,
// which decides how a later resend counts. Call it only for an answer that goes out.
OJson UploadViewJson(const Service& svc, const Upload& up) {
  svc.stats().UploadViewed(up.id, up.parts);
  OJson parts = OJson::array();
  for (const auto& [n, b] : up.parts) parts.push_back({{"partNumber", n}, {"bytes", b}});
  OJson view{{"uploadId", up.id},
             {"status", up.status},
             {"partSize", kPartSize},
             {"parts", parts},
             {"photoId", nullptr}};
  if (up.status == "complete") {
    view["photoId"] = up.photo_id;
    view["versionId"] = up.version_id;
    auto pub = svc.state().publications.find(PublicationKey(up));
    view["publicationCurrent"] =
        pub != svc.state().publications.end() && pub->second.current_upload == up.id;
  }
  if (!up.error_code.empty()) view["errorCode"] = up.error_code;
  return view;
}

void Settle(Service& svc, Upload& up) {
  if (up.status != "processing" || svc.Now() < up.ready_at) return;
  // A new upload of the same source into the same gallery is a new version of the same
  // photo and becomes the current one.
  Publication& pub = svc.state().publications[PublicationKey(up)];
  // Only the first upload to settle under a key names the photo, from its own id and hash; later
  // ones reuse photo_id. The version id comes from the upload id alone, so it does not depend on
  // the photo.
  if (pub.photo_id.empty()) pub.photo_id = "ph_" + Sha256Of(up.id + up.sha256).substr(0, 24);
  ++pub.versions;
  pub.current_upload = up.id;
  up.photo_id = pub.photo_id;
  up.version_id = "ver_" + Sha256Of(up.id).substr(0, 16);
  up.status = "complete";
  svc.Persist();
}

std::vector<Blob> PhotoPieces(const Service& svc, const Upload& up) {
  if (up.status != "processing" && up.status != "complete") return {};
  if (Blob whole = svc.blobs().Get(PhotoBlob(up.id))) return {whole};
  std::vector<Blob> pieces;
  for (int n = 1; n <= up.PartCount(); ++n) {
    Blob piece = svc.blobs().Get(PhotoPieceBlob(up.id, n));
    // One lost piece gives an empty result rather than a photo with a hole in it.
    if (!piece) return {};
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::string UploadBytes(const Service& svc, const Upload& up) {
  if (up.status == "processing" || up.status == "complete") return JoinBlobs(PhotoPieces(svc, up));
  std::vector<Blob> parts;
  for (const auto& [n, b] : up.parts)
    if (Blob part = svc.blobs().Get(PartBlob(up.id, n))) parts.push_back(std::move(part));
  return JoinBlobs(parts);
}

void RegisterUploads(httplib::Server& server, Service& svc) {
  const std::string base = "/api/gallery-uploader/uploads";
  const std::string id = "/([A-Za-z0-9_-]+)";
  // The handlers keep a reference to svc, so the service must outlive the server.
  auto bind = [&svc](auto fn) {
    return [&svc, fn](const httplib::Request& req, httplib::Response& res) { fn(svc, req, res); };
  };
  server.Post(base, Route(svc, "uploads.create", bind(Create)));
  server.Get(base + id, Route(svc, "uploads.get", bind(Get)));
  server.Post(base + id + "/parts", Route(svc, "uploads.sign", bind(Sign)));
  server.Post(base + id + "/complete", Route(svc, "uploads.complete", bind(Complete)));
  server.Post(base + id + "/cancel", Route(svc, "uploads.cancel", bind(Cancel)));
  server.Post(base + id + "/renew", Route(svc, "uploads.renew", bind(Renew)));
}

}  // namespace brenvale::devservice
