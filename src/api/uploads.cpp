// The JSON operations of the upload protocol. They only carry data: what an answer
// means for a job is the upload engine's business.
#include "api/client.h"
#include "api/json_fields.h"
#include "api/url_parts.h"

namespace brenvale::api {

namespace {

using nlohmann::ordered_json;

const std::string kUploads = "/api/gallery-uploader/uploads";

// Handed to List in decodeView as the decoder for one element of "parts".
bool decodePart(const nlohmann::json& json, journal::Part& part) {
  return Fields(json).Int("partNumber", part.PartNumber).Int("bytes", part.Bytes).ok();
}

// One ok() at the end of the chain judges all the fields together, and uploadCall drops the view
// when it is false. The status text is not compared with known values here, so an unfamiliar one
// reaches the caller as it came.
bool decodeView(const nlohmann::json& json, UploadView& view) {
  return Fields(json)
      .Text("uploadId", view.UploadID)
      .Text("status", view.Status)
      .Int("partSize", view.PartSize)
      .List("parts", view.Parts, decodePart)
      .OptionalText("photoId", view.PhotoID)
      .Text("errorCode", view.ErrorCode)
      .Text("versionId", view.VersionID)
      .OptionalBool("publicationCurrent", view.PublicationCurrent)
      .ok();
}

// Checks only that the fields can be read. The URL and headers are vetted later, in PutPart,
// before anything is sent.
bool decodeSigned(const nlohmann::json& json, SignedPart& part) {
  return Fields(json)
      .Text("url", part.URL)
      .TextMap("headers", part.Headers)
      .Int("partNumber", part.PartNumber)
      .Int("bytes", part.Bytes)
      .ok();
}

// The path of one upload, with the id as a single escaped segment; "" when the id is
// empty (there is no such upload to ask about).
std::string uploadPath(const std::string& uploadID, const char* action = "") {
  // Without this, an empty id with "/cancel" would give "/api/gallery-uploader/uploads//cancel".
  // The "" makes uploadCall and SignPart return ErrResponse before any request goes out.
  if (uploadID.empty()) return "";
  // The action is added after escaping because its leading slash must stay a separator: "u1" and
  // "/parts" end in "/uploads/u1/parts".
  return kUploads + "/" + detail::escapePathSegment(uploadID) + action;
}

}  // namespace

// Shared by the operations that answer with an UploadView. An error from request is passed on
// unchanged; an empty path or an answer that does not decode becomes ErrResponse.
base::Result<UploadView> Client::uploadCall(const base::Context& ctx, std::string_view method,
                                            const std::string& path, const std::string& token,
                                            const std::optional<ordered_json>& body) {
  if (path.empty()) return ErrResponse;
  nlohmann::json answer;
  if (auto err = request(ctx, method, path, token, body, &answer)) return err;
  UploadView view;
  if (!decodeView(answer, view)) return ErrResponse;
  return view;
}

base::Result<UploadView> Client::CreateUpload(const base::Context& ctx, const std::string& token,
                                              const journal::Job& job) {
  ordered_json body = ordered_json::object();
  // The service finds an existing upload by this ID, so repeating the call for the same job must
  // send the same value.
  body["requestId"] = job.ID;
  // A job "j1" without a source sends "j1" in both fields.
  body["sourceId"] = job.SourceID.empty() ? job.ID : job.SourceID;
  body["galleryId"] = job.Destination.GalleryID;
  // No scene is sent as null, not "". Both branches are wrapped because nullptr and a string have
  // no common type for the conditional.
  body["sceneId"] = job.Destination.SceneID.empty() ? ordered_json(nullptr)
                                                    : ordered_json(job.Destination.SceneID);
  body["filename"] = job.Candidate.Filename;
  body["bytes"] = job.Candidate.Bytes;
  body["sha256"] = job.SHA256;
  return uploadCall(ctx, "POST", kUploads, token, body);
}

base::Result<UploadView> Client::Upload(const base::Context& ctx, const std::string& token,
                                        const std::string& uploadID) {
  return uploadCall(ctx, "GET", uploadPath(uploadID), token, std::nullopt);
}

// Follows the same steps as uploadCall, written out here because the answer decodes to a
// SignedPart.
base::Result<SignedPart> Client::SignPart(const base::Context& ctx, const std::string& token,
                                          const std::string& uploadID, int64_t partNumber) {
  std::string path = uploadPath(uploadID, "/parts");
  if (path.empty()) return ErrResponse;
  ordered_json body = ordered_json::object();
  body["partNumber"] = partNumber;
  nlohmann::json answer;
  if (auto err = request(ctx, "POST", path, token, body, &answer)) return err;
  SignedPart part;
  if (!decodeSigned(answer, part)) return ErrResponse;
  return part;
}

base::Result<UploadView> Client::CompleteUpload(const base::Context& ctx, const std::string& token,
                                                const std::string& uploadID) {
  // The body is an empty JSON object, where Upload passes none at all.
  return uploadCall(ctx, "POST", uploadPath(uploadID, "/complete"), token, ordered_json::object());
}

base::Result<UploadView> Client::CancelUpload(const base::Context& ctx, const std::string& token,
                                              const std::string& uploadID) {
  return uploadCall(ctx, "POST", uploadPath(uploadID, "/cancel"), token, ordered_json::object());
}

base::Result<UploadView> Client::RenewUpload(const base::Context& ctx, const std::string& token,
                                             const std::string& uploadID,
                                             const std::string& requestID) {
  ordered_json body = ordered_json::object();
  // Comes from the caller, who must keep it to repeat the same attempt.
  body["requestId"] = requestID;
  return uploadCall(ctx, "POST", uploadPath(uploadID, "/renew"), token, body);
}

}  // namespace brenvale::api
