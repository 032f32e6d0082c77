// The job routes: take an export into the spool, acknowledge or release its receipt,
// cancel its reservation, retry its upload.
#include "journal/store.h"
#include "lightroom/messages.h"
#include "lightroom/respond.h"
#include "lightroom/server.h"

namespace brenvale::lightroom {

// An export that is already accepted skips the copy and the store write and gets the current view,
// so a repeated request is answered like the first. A state other than reserved or accepted is a
// conflict.
void Server::accept(const Request& r, const journal::LightroomExport& loaded) {
  std::string path;
  if (!decode(r.res, r.headers.Get("Content-Type"), r.body, [&](const nlohmann::json& value) {
        return readStringFields(value, {{"path", &path}});
      })) {
    return;
  }
  auto run = store_.LightroomActiveRun(ctx_, loaded);
  if (!run.ok()) return handleError(r.res, run.error());
  if (base::Error err =
          options_.ValidateDestination(ctx_, r.session, run->GalleryID, run->SceneID)) {
    return destinationFailure(r.res, err);
  }
  journal::LightroomExport e = loaded;
  if (e.State == journal::ExportStateReserved) {
    // Only a capacity failure goes through handleError, which turns it into 429 with a
    // Retry-After; other copy failures get 422 and ask for a new export.
    auto copy = spool_->copyExport(ctx_, e, path);
    if (!copy.ok()) {
      if (base::Is(copy.error(), journal::ErrLightroomCapacity)) {
        return handleError(r.res, copy.error());
      }
      return fail(r.res, 422, msg::kCopyFailed);
    }
    // The copy comes first because the store records its candidate and digest along with the
    // acceptance.
    if (base::Error err = store_.AcceptLightroom(ctx_, e, *run, copy->Candidate, copy->Digest)) {
      return handleError(r.res, err);
    }
    // Left as reserved, this local copy would make view return early, without looking up the
    // upload.
    e.State = journal::ExportStateAccepted;
  } else if (e.State != journal::ExportStateAccepted) {
    return handleError(r.res, journal::ErrLightroomConflict);
  }
  auto v = view(e);
  if (!v.ok()) return handleError(r.res, v.error());
  writeJSON(r.res, 200, ToJSON(*v));
}

void Server::acknowledge(const Request& r, const journal::LightroomExport& e, bool release) {
  std::string runID;
  if (!decodeRunID(r, &runID)) return;
  // Both calls take the run ID from the body, so the store can judge whether that run may settle
  // this export.
  base::Error err = release ? store_.ReleaseLightroomOwnership(ctx_, e, runID)
                            : store_.AcknowledgeLightroom(ctx_, e, runID);
  if (err) return handleError(r.res, err);
  // The receipt may have been the last thing holding a finished upload's file.
  if (base::Error err = spool_->reconcile(ctx_)) return handleError(r.res, err);
  auto v = view(e);
  if (!v.ok()) return handleError(r.res, v.error());
  writeJSON(r.res, 200, ToJSON(*v));
}

void Server::cancelReservation(const Request& r, const journal::LightroomExport& e) {
  std::string runID;
  if (!decodeRunID(r, &runID)) return;
  if (base::Error err = store_.ReleaseLightroomReservation(ctx_, e, runID)) {
    return handleError(r.res, err);
  }
  // e was read before the release and view copies its state from its argument, so the record is
  // loaded again.
  auto reloaded = store_.LightroomExport(ctx_, e.JobID, r.session.AccountID, r.session.Origin);
  if (!reloaded.ok()) return handleError(r.res, reloaded.error());
  auto v = view(*reloaded);
  if (!v.ok()) return handleError(r.res, v.error());
  writeJSON(r.res, 200, ToJSON(*v));
}

void Server::retry(const Request& r, const journal::LightroomExport& e) {
  std::string runID;
  if (!decodeRunID(r, &runID)) return;
  // Ownership is settled before the optional callback is looked at, so a run that fails this check
  // gets the store's error and not the advice to use the uploader.
  if (base::Error err = store_.LightroomOwnsExport(ctx_, e, runID)) return handleError(r.res, err);
  if (!options_.RetryJob) return fail(r.res, 409, msg::kRetryInUploader);
  if (base::Error err = options_.RetryJob(ctx_, e.JobID)) return handleError(r.res, err);
  // For an accepted export view reads the upload again, so the answer shows its state after the
  // retry command.
  auto v = view(e);
  if (!v.ok()) return handleError(r.res, v.error());
  writeJSON(r.res, 200, ToJSON(*v));
}

}  // namespace brenvale::lightroom
