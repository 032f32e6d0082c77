// The run routes: create or resume a run, show it, reserve room for one export, cancel
// the run; and the views they answer with.
#include "journal/lightroom_json.h"
#include "journal/sqlite.h"
#include "journal/store.h"
#include "lightroom/messages.h"
#include "lightroom/respond.h"
#include "lightroom/server.h"
#include "lightroom/validate.h"

namespace brenvale::lightroom {

namespace {

bool exportSettingsAcceptable(const journal::LightroomRun& run) {
  return validID(run.RecoverySettingsFingerprint) && validID(run.ServiceLocalID) &&
         validCatalogPath(run.CatalogPath);
}

bool collectionAcceptable(const journal::LightroomRun& run) {
  // The run ID later travels as one path segment, which route gets by splitting at slashes; an ID
  // holding one could never be addressed. The scene ID has only a length limit, so an empty one
  // passes.
  return run.RunID.find_first_of("/\\") == std::string::npos && validID(run.RunID) &&
         validID(run.CatalogID) && validID(run.ServiceID) && validID(run.CollectionID) &&
         validID(run.GalleryID) && validID(run.SettingsFingerprint) && run.SceneID.size() <= 256 &&
         run.GalleryName.size() <= 240 && run.SceneName.size() <= 240 &&
         noLineBreaks(run.GalleryName) && noLineBreaks(run.SceneName);
}

// The name must have no slash and must end in .jpg or .jpeg in either case, so "IMG_1.JPG" passes
// and "IMG_1.png" does not.
bool exportAcceptable(const journal::LightroomExport& e) {
  return validID(e.PhotoID) && validID(e.PhotoUUID) && validID(e.Revision) && validID(e.Filename) &&
         e.Filename.find('/') == std::string::npos &&
         (hasSuffixFold(e.Filename, ".jpg") || hasSuffixFold(e.Filename, ".jpeg"));
}

}  // namespace

// Fills the view from the export record, then, once the export is accepted, lets the upload's
// record override state, message, photo ID and receipt. Before acceptance there is no upload to
// ask, so the export's own state is the answer.
base::Result<JobView> Server::view(const journal::LightroomExport& e) {
  JobView v;
  v.JobID = e.JobID;
  v.SourcePhotoID = e.PhotoID;
  v.PhotoUUID = e.PhotoUUID;
  v.Revision = e.Revision;
  v.State = e.State;
  v.ReceiptPending = !e.Acked;
  if (e.State != journal::ExportStateAccepted) return v;
  auto job = store_.Upload(ctx_, e.JobID, e.Account, e.Origin);
  if (job.ok()) {
    v.State = job->State;
    v.PhotoID = job->PhotoID;
    v.Message = job->Message;
    v.ReceiptPending = job->ReceiptPending;
    // Pause is a control beside the state, so it is shown in place of the state only while work
    // remains; a complete or cancelled upload keeps its real state.
    if (job->Control == journal::ControlPause && job->State != journal::StateComplete &&
        job->State != journal::StateCancelled) {
      v.State = "paused";
    }
    return v;
  }
  // An accepted export whose upload row is gone still counts as complete if it kept the remote
  // photo ID. Without that ID the missing row is returned as an error, which handleError makes a
  // 404 and listedView a damaged entry.
  if (base::Is(job.error(), journal::ErrNoRows) && !e.RemotePhotoID.empty()) {
    v.State = journal::StateComplete;
    v.PhotoID = e.RemotePhotoID;
    return v;
  }
  return job.error();
}

// Used for lists, where one unreadable record must not hide the others. A damaged flag, a missing
// row or an invalid job becomes an entry in the attention state; other errors are passed on and
// fail the whole list.
base::Result<JobView> Server::listedView(const journal::LightroomExport& e) {
  if (!e.Damaged) {
    auto v = view(e);
    if (v.ok() ||
        !(base::Is(v.error(), journal::ErrNoRows) || base::Is(v.error(), journal::ErrInvalidJob))) {
      return v;
    }
  }
  JobView v;
  v.JobID = e.JobID;
  v.SourcePhotoID = e.PhotoID;
  v.PhotoUUID = e.PhotoUUID;
  v.Revision = e.Revision;
  v.State = journal::StateAttention;
  v.Message = msg::kDamagedRecord;
  v.ReceiptPending = !e.Acked;
  return v;
}

base::Result<RunView> Server::runView(const journal::LightroomRun& run) {
  auto exports = store_.LightroomRunExports(ctx_, run);
  if (!exports.ok()) return exports.error();
  auto pending = store_.LightroomPendingReceipts(ctx_, run);
  if (!pending.ok()) return pending.error();
  RunView v;
  v.RunID = run.RunID;
  v.State = run.State;
  v.PendingReceipts = *pending;
  for (const auto& e : *exports) {
    auto job = listedView(e);
    if (!job.ok()) return job.error();
    v.Jobs.push_back(std::move(*job));
  }
  return v;
}

void Server::createRun(const Request& r) {
  journal::LightroomRun run;
  if (!decode(r.res, r.headers.Get("Content-Type"), r.body, [&](const nlohmann::json& value) {
        return journal::FromJSON(value, run, journal::JSONKeys::Strict);
      })) {
    return;
  }
  // The two checks differ only in the sentence they answer with: export settings first, then the
  // collection and destination.
  if (!exportSettingsAcceptable(run)) return fail(r.res, 400, msg::kExportSettings);
  if (!collectionAcceptable(run)) return fail(r.res, 400, msg::kCollection);
  if (base::Error err = options_.ValidateDestination(ctx_, r.session, run.GalleryID, run.SceneID)) {
    return destinationFailure(r.res, err);
  }
  auto identity = catalogIdentity(run.CatalogPath);
  if (!identity.ok()) return fail(r.res, 409, msg::kOpenCatalog);
  // Identity, account and origin are set after decoding, so they come from the catalog file and
  // the session whatever the body held.
  run.CatalogIdentity = *identity;
  run.Account = r.session.AccountID;
  run.Origin = r.session.Origin;
  if (base::Error err = store_.CreateLightroomRun(ctx_, run)) return handleError(r.res, err);
  // The run is read back because the answer should show what the store holds, which for a resumed
  // run need not be what was posted.
  auto stored = store_.LightroomRun(ctx_, run.RunID, run.Account, run.Origin);
  if (!stored.ok()) return handleError(r.res, stored.error());
  showRun(r, *stored);
}

void Server::showRun(const Request& r, const journal::LightroomRun& run) {
  auto v = runView(run);
  if (!v.ok()) return handleError(r.res, v.error());
  writeJSON(r.res, 200, ToJSON(*v));
}

void Server::reserve(const Request& r, const journal::LightroomRun& run) {
  journal::LightroomExport e;
  if (!decode(r.res, r.headers.Get("Content-Type"), r.body, [&](const nlohmann::json& value) {
        return journal::FromJSON(value, e, journal::JSONKeys::Strict);
      })) {
    return;
  }
  if (!exportAcceptable(e)) return fail(r.res, 400, msg::kExportJPEG);
  if (base::Error err = options_.ValidateDestination(ctx_, r.session, run.GalleryID, run.SceneID)) {
    return destinationFailure(r.res, err);
  }
  // Start fills in FreeBytes when the caller left it unset, so it can be called without a test.
  auto free = options_.FreeBytes(spoolDir_);
  if (!free.ok()) return handleError(r.res, free.error());
  // The last argument is the room left above the reserve. With the default reserve, 6,000,000,000
  // bytes free gives 631,290,880; with 5,000,000,000 free it is negative.
  auto reserved =
      store_.ReserveLightroom(ctx_, run, e, options_.SpoolLimit, *free - options_.FreeReserve);
  if (!reserved.ok()) return handleError(r.res, reserved.error());
  auto v = view(*reserved);
  if (!v.ok()) return handleError(r.res, v.error());
  writeJSON(r.res, 200, ToJSON(*v));
}

void Server::cancelRun(const Request& r, const journal::LightroomRun& run) {
  // The empty field list means the body must be exactly an empty object.
  if (!decode(r.res, r.headers.Get("Content-Type"), r.body,
              [](const nlohmann::json& value) { return readStringFields(value, {}); })) {
    return;
  }
  auto told = store_.CancelLightroomRun(ctx_, run);
  if (!told.ok()) return handleError(r.res, told.error());
  // The store is changed first and returns the jobs the engine has to be told about. The loop ends
  // at the first job the engine fails to cancel, and that error is the answer.
  for (const auto& id : *told) {
    if (base::Error err = options_.CancelJob(ctx_, id)) return handleError(r.res, err);
  }
  // run was read before the cancellation, so its state is set on a copy; runView reads exports and
  // receipts afresh.
  journal::LightroomRun cancelled = run;
  cancelled.State = journal::RunStateCancelled;
  showRun(r, cancelled);
}

}  // namespace brenvale::lightroom
