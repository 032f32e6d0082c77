// Recovery of pending receipts by catalog and collection, and the check that a
// completed upload is still the photo's current version on the service.
#include <charconv>

#include "journal/lightroom_json.h"
#include "journal/sqlite.h"
#include "journal/store.h"
#include "lightroom/messages.h"
#include "lightroom/respond.h"
#include "lightroom/server.h"
#include "lightroom/validate.h"

namespace brenvale::lightroom {

namespace {

// A Limit of 0 passes and goes to the store as it is; a negative one or one above the page size is
// refused.
bool scopeAcceptable(const journal::LightroomRecoveryScope& scope) {
  return validID(scope.CatalogID) && validCatalogPath(scope.CatalogPath) &&
         validID(scope.ServiceLocalID) && validID(scope.ServiceID) && validID(scope.CollectionID) &&
         scope.Limit >= 0 && scope.Limit <= journal::LightroomRecoveryPageSize;
}

// An empty cursor passes. Otherwise the whole string must be one non-negative decimal int64: "12x"
// stops before the end, "-1" parses but is negative, and a number too large sets ec.
bool cursorAcceptable(const std::string& cursor) {
  if (cursor.empty()) return true;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), value, 10);
  return ec == std::errc() && end == cursor.data() + cursor.size() && value >= 0;
}

}  // namespace

void Server::recovery(const Request& r) {
  journal::LightroomRecoveryScope scope;
  if (!decode(r.res, r.headers.Get("Content-Type"), r.body, [&](const nlohmann::json& value) {
        return journal::FromJSON(value, scope, journal::JSONKeys::Strict);
      })) {
    return;
  }
  if (!scopeAcceptable(scope)) return fail(r.res, 400, msg::kCollection);
  if (!cursorAcceptable(scope.Cursor)) return fail(r.res, 400, msg::kCursor);
  auto identity = catalogIdentity(scope.CatalogPath);
  if (!identity.ok()) return fail(r.res, 409, msg::kOpenCatalog);
  // Computed here from the path and set after decoding, so the store is never asked with an
  // identity taken from the body.
  scope.CatalogIdentity = *identity;

  auto found = store_.LightroomRecovery(ctx_, r.session.AccountID, r.session.Origin, scope);
  if (!found.ok()) return handleError(r.res, found.error());
  RecoveryPage page;
  page.AccountID = r.session.AccountID;
  page.Origin = r.session.Origin;
  page.NextCursor = found->NextCursor;
  for (const auto& receipt : found->Receipts) {
    journal::LightroomExport e = receipt.Export;
    // Damage to the run is folded into this copy of the export, so listedView lists it as needing
    // attention and the rest of the page still goes out.
    e.Damaged = e.Damaged || receipt.RunDamaged;
    auto v = listedView(e);
    if (!v.ok()) return handleError(r.res, v.error());
    page.Receipts.push_back(RecoveryReceipt{receipt.Run, std::move(*v)});
  }
  writeJSON(r.res, 200, ToJSON(page));
}

// The answer starts as "unavailable" and moves to "pending", "current" or "superseded" only when
// the checks below establish it. These outcomes are all 200; error statuses are for failed lookups
// and callbacks.
void Server::verifyRecovery(const Request& r, const journal::LightroomExport& e) {
  std::string runID;
  if (!decodeRunID(r, &runID)) return;
  if (base::Error err = store_.LightroomPendingOwner(ctx_, e, runID)) {
    return handleError(r.res, err);
  }
  auto run = store_.LightroomRun(ctx_, runID, r.session.AccountID, r.session.Origin);
  if (!run.ok()) return handleError(r.res, run.error());
  auto jobView = view(e);
  if (!jobView.ok()) return handleError(r.res, jobView.error());

  RecoveryVerification answer;
  answer.AccountID = r.session.AccountID;
  answer.Origin = r.session.Origin;
  answer.Reason = "unavailable";
  answer.Job = *jobView;
  if (jobView->State != journal::StateComplete) {
    answer.Reason = "pending";
    return writeJSON(r.res, 200, ToJSON(answer));
  }
  auto job = store_.Upload(ctx_, e.JobID, e.Account, e.Origin);
  if (!job.ok()) {
    // view can report an export as complete from its saved remote photo ID alone, with no upload
    // row left. There is then nothing to verify, and "unavailable" stands.
    if (base::Is(job.error(), journal::ErrNoRows)) return writeJSON(r.res, 200, ToJSON(answer));
    return handleError(r.res, job.error());
  }
  auto identity = catalogIdentity(run->CatalogPath);
  // The catalog at the run's path must still have the identity recorded with the run, and the
  // upload must carry both IDs and point at the run's own gallery and scene. identity.ok() comes
  // first because the next test dereferences it.
  bool checkable = identity.ok() && *identity == run->CatalogIdentity && !job->UploadID.empty() &&
                   !job->PhotoID.empty() && job->Destination.GalleryID == run->GalleryID &&
                   job->Destination.SceneID == run->SceneID &&
                   static_cast<bool>(options_.VerifyPublication);
  if (!checkable) return writeJSON(r.res, 200, ToJSON(answer));

  if (base::Error err =
          options_.ValidateDestination(ctx_, r.session, run->GalleryID, run->SceneID)) {
    return destinationFailure(r.res, err);
  }
  auto proof = options_.VerifyPublication(ctx_, r.session, *job);
  if (!proof.ok()) {
    if (base::Is(proof.error(), ErrConnectionRequired)) {
      return destinationFailure(r.res, proof.error());
    }
    return fail(r.res, 503, msg::kCheckFailed);
  }
  // A proof counts only if it names this same upload and photo, has a version and says whether
  // that version is current. With Current false the answer is "superseded" and Eligible is false;
  // with Current absent it remains "unavailable".
  if (proof->UploadID == job->UploadID && proof->PhotoID == job->PhotoID &&
      !proof->VersionID.empty() && proof->Current.has_value()) {
    answer.UploadID = proof->UploadID;
    answer.VersionID = proof->VersionID;
    answer.Eligible = *proof->Current;
    answer.Reason = *proof->Current ? "current" : "superseded";
  }
  writeJSON(r.res, 200, ToJSON(answer));
}

}  // namespace brenvale::lightroom
