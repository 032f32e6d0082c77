// One attempt on one job. Every run first learns where the service stands and then
// continues from there, so an attempt may be cut off anywhere (pause, cancel, quit,
// crash) and simply be run again. Every change is saved as soon as it happens.
#include <algorithm>
#include <map>

#include "api/errors.h"
#include "queue/classify.h"
#include "queue/engine.h"
#include "queue/messages.h"
#include "queue/part_body.h"
#include "source/verify.h"

namespace brenvale::queue {

namespace {

constexpr const char* kStatusUploading = "uploading";
constexpr const char* kStatusProcessing = "processing";
constexpr const char* kStatusComplete = "complete";
constexpr const char* kStatusFailed = "failed";
constexpr const char* kStatusCancelled = "cancelled";

constexpr const char* kCodeInvalidJPEG = "invalid_jpeg";
constexpr const char* kCodeSessionChanged = "session_changed";

std::string photoOf(const api::UploadView& view) { return view.PhotoID.value_or(""); }

}  // namespace

base::Error Engine::apply(journal::Job& job, const api::UploadView& view) {
  if (view.UploadID.empty()) return Conflict("answer names no upload");
  if (!job.UploadID.empty() && job.UploadID != view.UploadID) {
    return Conflict("answer names another upload");
  }
  job.UploadID = view.UploadID;
  job.Parts = view.Parts;
  bool failed = view.Status == kStatusFailed;
  job.RemoteEnded =
      failed && (view.ErrorCode == kCodeInvalidJPEG || view.ErrorCode == kCodeSessionChanged);
  job.InvalidPhoto = failed && view.ErrorCode == kCodeInvalidJPEG;

  if (view.Status == kStatusUploading) {
    job.State = journal::StateUploading;
    job.Message = MessageUploading;
  } else if (view.Status == kStatusProcessing) {
    job.State = journal::StateProcessing;
    job.Message = MessageProcessing;
  } else if (view.Status == kStatusComplete) {
    std::string photo = photoOf(view);
    // Finished without a photo cannot be right; the next attempt asks again.
    if (photo.empty()) return base::Errorf("{}: complete without a photo", api::ErrResponse);
    job.State = journal::StateComplete;
    job.PhotoID = std::move(photo);
    job.Message = MessageReady;
  } else {
    job.State = journal::StateAttention;
    job.Message = view.ErrorCode == kCodeInvalidJPEG ? MessageInvalidPhoto : MessageStopped;
  }
  return save(job);
}

base::Error Engine::step(const base::Context& ctx, journal::Job& job) {
  if (!job.RetryRequestID.empty()) {
    bool proceed = false;
    if (base::Error err = renew(ctx, job, proceed)) return err;
    if (!proceed) return {};
  }
  if (job.Control == journal::ControlCancel) return cancel(ctx, job);
  return upload(ctx, job);
}

// A user retried a job that may hold an upload on the service: ask the service for a
// fresh start on it. The request ID stays the same until an answer arrives, so a lost
// answer is harmless.
base::Error Engine::renew(const base::Context& ctx, journal::Job& job, bool& proceed) {
  if (job.UploadID.empty()) {
    auto created = remote_.CreateUpload(ctx, token_, job);
    if (!created.ok()) return created.error();
    if (base::Error err = apply(job, *created)) return err;
  }
  if (job.RemoteEnded) {
    job.RemoteEnded = false;
    if (base::Error err = save(job)) return err;
  }

  api::UploadView view;
  auto renewed = remote_.RenewUpload(ctx, token_, job.UploadID, job.RetryRequestID);
  if (renewed.ok()) {
    view = *renewed;
  } else {
    // The service refuses to start over with a photo it already rejected: that is an
    // answer, not a failure of the attempt.
    const auto* http = base::As<api::HTTPError>(renewed.error());
    if (!http || http->Status != 422 || http->Code != kCodeInvalidJPEG) return renewed.error();
    view.UploadID = job.UploadID;
    view.Status = kStatusFailed;
    view.ErrorCode = kCodeInvalidJPEG;
  }

  bool known = view.Status == kStatusUploading || view.Status == kStatusProcessing ||
               view.Status == kStatusComplete || view.Status == kStatusFailed;
  if (view.UploadID.empty() || !known ||
      (view.Status == kStatusComplete && photoOf(view).empty())) {
    return base::Errorf("{}: renewal answered \"{}\"", api::ErrResponse, view.Status);
  }
  // A renewal may move the job to a new upload on the service.
  job.UploadID = view.UploadID;
  job.RetryRequestID.clear();
  if (base::Error err = apply(job, view)) return err;

  proceed = job.Control == journal::ControlCancel || view.Status == kStatusUploading;
  return {};
}

base::Error Engine::cancel(const base::Context& ctx, journal::Job& job) {
  // A create may have reached the service before the answer was lost: learn the upload
  // so that it is cancelled there too.
  if (job.UploadID.empty() && !job.SHA256.empty()) {
    auto created = remote_.CreateUpload(ctx, token_, job);
    if (!created.ok()) return created.error();
    if (base::Error err = apply(job, *created)) return err;
    // A finished upload is not cancelled.
    if (job.State == journal::StateComplete) return {};
  }
  if (!job.UploadID.empty()) {
    auto cancelled = remote_.CancelUpload(ctx, token_, job.UploadID);
    if (!cancelled.ok()) return cancelled.error();
    if (cancelled->Status == kStatusComplete) return apply(job, *cancelled);
    if (cancelled->Status != kStatusCancelled) {
      return base::Errorf("{}: cancel answered \"{}\"", api::ErrResponse, cancelled->Status);
    }
  }
  job.State = journal::StateCancelled;
  job.Message = MessageCancelled;
  return save(job);
}

base::Error Engine::upload(const base::Context& ctx, journal::Job& job) {
  api::UploadView latest;
  if (!job.UploadID.empty()) {
    auto status = remote_.Upload(ctx, token_, job.UploadID);
    if (!status.ok()) return status.error();
    if (base::Error err = apply(job, *status)) return err;
    // Anything but an open upload needs no bytes from us: a "processing" job is polled
    // this way once per attempt until it completes.
    if (status->Status != kStatusUploading) return {};
    latest = std::move(*status);
  }

  // The file stays open until the step ends, so every part comes from the file that
  // was verified here.
  auto verified = source::OpenVerified(ctx, job);
  if (!verified.ok()) return verified.error();
  job.SHA256 = verified->SHA256;
  job.RangeHashes = verified->RangeHashes;
  job.State = journal::StateUploading;
  job.Message = MessageUploading;
  if (base::Error err = save(job)) return err;

  if (job.UploadID.empty()) {
    auto created = remote_.CreateUpload(ctx, token_, job);
    if (!created.ok()) return created.error();
    if (base::Error err = apply(job, *created)) return err;
    if (created->Status != kStatusUploading) return {};
    latest = std::move(*created);
  }
  if (latest.PartSize != source::PartSize) {
    return Conflict(fmt::format("service expects parts of {} bytes", latest.PartSize));
  }

  std::map<int64_t, int64_t> held;
  for (const journal::Part& part : latest.Parts) held[part.PartNumber] = part.Bytes;

  const int64_t size = job.Candidate.Bytes;
  const int64_t count = (size + source::PartSize - 1) / source::PartSize;
  if (static_cast<int64_t>(job.RangeHashes.size()) != count) {
    return base::Errorf("{}: {} range hashes for {} parts", source::ErrChanged,
                        job.RangeHashes.size(), count);
  }
  const source::VerifiedFile& file = verified->File;
  for (int64_t n = 1; n <= count; ++n) {
    const int64_t offset = (n - 1) * source::PartSize;
    const int64_t length = std::min(source::PartSize, size - offset);
    if (auto it = held.find(n); it != held.end() && it->second == length) continue;
    if (base::Error err = ctx.Err()) return err;

    auto hash = source::HashRange(ctx, file, offset, length);
    if (!hash.ok()) return hash.error();
    if (*hash != job.RangeHashes[n - 1]) {
      return base::Errorf("{}: part {} differs", source::ErrChanged, n);
    }

    if (base::Error err = waitWhileHeld(ctx)) return err;
    auto signed_part = remote_.SignPart(ctx, token_, job.UploadID, n);
    if (!signed_part.ok()) return signed_part.error();
    if (signed_part->PartNumber != n || signed_part->Bytes != length) {
      return Conflict(fmt::format("part {} of {} bytes signed as part {} of {} bytes", n, length,
                                  signed_part->PartNumber, signed_part->Bytes));
    }

    PartBody body(ctx, file, offset, length);
    if (base::Error err = remote_.PutPart(ctx, *signed_part, body)) return err;

    auto status = remote_.Upload(ctx, token_, job.UploadID);
    if (!status.ok()) return status.error();
    if (base::Error err = apply(job, *status)) return err;
  }

  // A part acknowledged by object storage that the service does not report as held
  // would make the completion fail for good; sending it again on the next attempt is
  // what fixes it.
  std::map<int64_t, int64_t> reported;
  for (const journal::Part& part : job.Parts) reported[part.PartNumber] = part.Bytes;
  for (int64_t n = 1; n <= count; ++n) {
    const int64_t length = std::min(source::PartSize, size - (n - 1) * source::PartSize);
    if (auto it = reported.find(n); it == reported.end() || it->second != length) {
      return base::Errorf("{}: part {} is not held by the service", api::ErrResponse, n);
    }
  }

  auto whole = source::HashRange(ctx, file, 0, size);
  if (!whole.ok()) return whole.error();
  if (*whole != job.SHA256) return base::Errorf("{}: whole file differs", source::ErrChanged);

  auto completed = remote_.CompleteUpload(ctx, token_, job.UploadID);
  if (!completed.ok()) return completed.error();
  return apply(job, *completed);
}

}  // namespace brenvale::queue
