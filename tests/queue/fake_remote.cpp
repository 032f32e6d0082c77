/*
 * Serves the upload operations from a map held in memory, so the engine can be tested without a
 * network. A call first goes through enter, which logs it and lets the Before hook fail or stall
 * it; the token check, for calls that take a token, and the work on the map follow. Calls that
 * report an upload build a view under mu_ and hand it to answer, where a test may alter it. That
 * one mutex guards the log, the uploads, the part size and the hooks. It is not recursive, so
 * hooks are copied under the lock and run after its release.
 */
#include "queue/fake_remote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "api/errors.h"
#include "base/sha256.h"

namespace brenvale::queue::testing {

namespace {

base::Error notFound() { return base::Error::Make(api::HTTPError{404, ""}); }

}  // namespace

const std::string FakeRemote::kToken = "bvu_token-for-tests";

// The hash covers the whole file. CompleteUpload compares it with the hash of the joined parts, so
// only parts that add up to these bytes can finish the upload.
FakeRemote::Held FakeRemote::Held::Of(std::string id, std::string job_id,
                                      const std::string& bytes) {
  Held held;
  held.ID = std::move(id);
  held.JobID = std::move(job_id);
  held.SHA256 = base::Sha256Hex(bytes).value();
  held.Bytes = static_cast<int64_t>(bytes.size());
  return held;
}

// The signal is local and nothing fires it, so only ctx can end the wait.
base::Error HangUntilDone(const base::Context& ctx) {
  base::Signal never;
  return never.Wait(ctx);
}

void FakeRemote::SetBefore(Before fn) {
  std::lock_guard lock(mu_);
  before_ = std::move(fn);
}
void FakeRemote::SetRewriteView(RewriteView fn) {
  std::lock_guard lock(mu_);
  rewrite_view_ = std::move(fn);
}
void FakeRemote::SetRewriteSigned(RewriteSigned fn) {
  std::lock_guard lock(mu_);
  rewrite_signed_ = std::move(fn);
}
void FakeRemote::SetOnPut(OnPut fn) {
  std::lock_guard lock(mu_);
  on_put_ = std::move(fn);
}
// The size is kept once for the fake, not per upload: views and signed parts of uploads already
// held follow the new value too.
void FakeRemote::SetPartSize(int64_t size) {
  std::lock_guard lock(mu_);
  part_size_ = size;
}

void FakeRemote::AddUpload(Held upload) {
  std::lock_guard lock(mu_);
  uploads_[upload.ID] = std::move(upload);
}

FakeRemote::Held FakeRemote::UploadOf(const std::string& job_id) const {
  std::lock_guard lock(mu_);
  // The map is keyed by upload ID, so a job is found by walking it. Without a match the returned
  // record still has the default status "uploading"; its empty ID is the sign that nothing was
  // found.
  for (const auto& [id, upload] : uploads_) {
    if (upload.JobID == job_id) return upload;
  }
  return {};
}

std::string FakeRemote::Received(const std::string& upload_id) const {
  std::lock_guard lock(mu_);
  std::string all;
  auto it = uploads_.find(upload_id);
  if (it == uploads_.end()) return all;
  // The map runs in part number order, whatever the order of arrival. A missing part leaves no
  // gap: with parts 1 and 3 held, part 3 directly follows part 1.
  for (const auto& [n, bytes] : it->second.Parts) all += bytes;
  return all;
}

std::vector<Call> FakeRemote::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

// Lists attempts, not stored parts: enter logs a put before anything can refuse it, so failed and
// lost ones appear too, and a part sent twice appears twice.
std::vector<int64_t> FakeRemote::Puts() const {
  std::lock_guard lock(mu_);
  std::vector<int64_t> puts;
  for (const Call& call : calls_) {
    if (call.op == "put") puts.push_back(call.part);
  }
  return puts;
}

void FakeRemote::WaitForCalls(size_t n) const {
  std::unique_lock lock(mu_);
  // The predicate is tested under mu_ before sleeping, so earlier calls count and no wakeup is
  // missed. ClearCalls restarts the count. A timeout records a failure but does not end the test
  // body.
  if (!called_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_.size() >= n; })) {
    ADD_FAILURE() << "the service saw " << calls_.size() << " calls, not " << n;
  }
}

void FakeRemote::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

base::Error FakeRemote::enter(const base::Context& ctx, const Call& call) {
  Before before;
  {
    std::lock_guard lock(mu_);
    // Logged before any check, so tests also see calls that then fail on an ended context, a
    // hook's error or a wrong token.
    calls_.push_back(call);
    called_.notify_all();
    before = before_;
  }
  if (base::Error err = ctx.Err()) return err;
  // With mu_ released, the hook may hang or call back into the fake without a deadlock.
  if (before) return before(ctx, call);
  return {};
}

// The caller must hold mu_, because upload refers to an entry of the map.
api::UploadView FakeRemote::viewLocked(const Held& upload) const {
  api::UploadView view;
  view.UploadID = upload.ID;
  view.Status = upload.Status;
  view.PartSize = part_size_;
  for (const auto& [n, bytes] : upload.Parts) {
    view.Parts.push_back({n, static_cast<int64_t>(bytes.size())});
  }
  if (!upload.PhotoID.empty()) view.PhotoID = upload.PhotoID;
  view.ErrorCode = upload.ErrorCode;
  return view;
}

// Call it without mu_ held, since it takes the lock itself. The hook edits a copy, so the stored
// upload keeps its true state and a later query can still report it.
api::UploadView FakeRemote::answer(const Call& call, api::UploadView view) const {
  RewriteView rewrite;
  {
    std::lock_guard lock(mu_);
    rewrite = rewrite_view_;
  }
  if (rewrite) rewrite(call, view);
  return view;
}

base::Result<api::UploadView> FakeRemote::CreateUpload(const base::Context& ctx,
                                                       const std::string& token,
                                                       const journal::Job& job) {
  Call call{"create", 0, job.ID, ""};
  if (base::Error err = enter(ctx, call)) return err;
  if (token != kToken) return api::ErrUnauthorized;
  api::UploadView view;
  {
    std::lock_guard lock(mu_);
    // The job's ID is the request ID: a repeated create answers with the same upload.
    auto it = std::find_if(uploads_.begin(), uploads_.end(),
                           [&](const auto& entry) { return entry.second.JobID == job.ID; });
    // An upload placed by AddUpload for this job is found as well. A new one takes its hash and
    // length from the job, and these later decide what can be completed and signed.
    if (it == uploads_.end()) {
      Held upload;
      upload.ID = "upload-" + std::to_string(next_id_++);
      upload.JobID = job.ID;
      upload.SHA256 = job.SHA256;
      upload.Bytes = job.Candidate.Bytes;
      it = uploads_.emplace(upload.ID, upload).first;
    }
    view = viewLocked(it->second);
  }
  return answer(call, std::move(view));
}

base::Result<api::UploadView> FakeRemote::Upload(const base::Context& ctx, const std::string& token,
                                                 const std::string& upload_id) {
  Call call{"upload", 0, "", upload_id};
  if (base::Error err = enter(ctx, call)) return err;
  if (token != kToken) return api::ErrUnauthorized;
  api::UploadView view;
  {
    std::lock_guard lock(mu_);
    auto it = uploads_.find(upload_id);
    if (it == uploads_.end()) return notFound();
    view = viewLocked(it->second);
  }
  return answer(call, std::move(view));
}

base::Result<api::SignedPart> FakeRemote::SignPart(const base::Context& ctx,
                                                   const std::string& token,
                                                   const std::string& upload_id,
                                                   int64_t part_number) {
  Call call{"sign", part_number, "", upload_id};
  if (base::Error err = enter(ctx, call)) return err;
  if (token != kToken) return api::ErrUnauthorized;
  api::SignedPart part;
  RewriteSigned rewrite;
  {
    std::lock_guard lock(mu_);
    auto it = uploads_.find(upload_id);
    if (it == uploads_.end()) return notFound();
    // With 20,000,000 bytes and parts of 8,388,608, part 3 starts at 16,777,216 and gets the
    // remaining 3,222,784 bytes. Part 4 would start at 25,165,824, past the end, and is refused
    // with 400.
    int64_t offset = (part_number - 1) * part_size_;
    if (part_number < 1 || offset >= it->second.Bytes) {
      return base::Error::Make(api::HTTPError{400, ""});
    }
    part.URL = "https://storage.test/" + upload_id + "/" + std::to_string(part_number);
    part.Headers["X-Part-Signature"] = "signed";
    part.PartNumber = part_number;
    part.Bytes = std::min(part_size_, it->second.Bytes - offset);
    rewrite = rewrite_signed_;
  }
  if (rewrite) rewrite(call, part);
  return part;
}

base::Error FakeRemote::PutPart(const base::Context& ctx, const api::SignedPart& part,
                                api::Reader& body) {
  // The upload ID travels in the signed URL, as with real object storage.
  std::string rest = part.URL.substr(std::string("https://storage.test/").size());
  // A rest of "upload-1/2" gives "upload-1". The part number is taken from part, not from the URL.
  std::string upload_id = rest.substr(0, rest.find('/'));
  Call call{"put", part.PartNumber, "", upload_id};
  if (base::Error err = enter(ctx, call)) return err;

  std::string bytes;
  char buf[64 * 1024];
  for (;;) {
    auto got = body.Read(buf);
    if (!got.ok()) return got.error();
    if (*got == 0) break;
    bytes.append(buf, *got);
  }
  if (static_cast<int64_t>(bytes.size()) != part.Bytes) return api::ErrResponse;

  OnPut on_put;
  {
    std::lock_guard lock(mu_);
    on_put = on_put_;
  }
  if (on_put) on_put(part.PartNumber, bytes);
  if (bytes.empty()) return {};  // acknowledged, but lost on the way to the service
  std::lock_guard lock(mu_);
  auto it = uploads_.find(upload_id);
  if (it == uploads_.end()) return base::Error::Make(api::HTTPError{403, ""});
  // Assignment replaces an earlier copy, so sending a part again repairs a short or overlong one.
  it->second.Parts[part.PartNumber] = std::move(bytes);
  return {};
}

base::Result<api::UploadView> FakeRemote::CompleteUpload(const base::Context& ctx,
                                                         const std::string& token,
                                                         const std::string& upload_id) {
  Call call{"complete", 0, "", upload_id};
  if (base::Error err = enter(ctx, call)) return err;
  if (token != kToken) return api::ErrUnauthorized;
  api::UploadView view;
  {
    std::lock_guard lock(mu_);
    auto it = uploads_.find(upload_id);
    if (it == uploads_.end()) return notFound();
    Held& upload = it->second;
    // Only an open upload is checked and changed. Completing again answers with the same photo,
    // and a cancelled upload is answered with its view instead of an error.
    if (upload.Status == "uploading") {
      std::string all;
      for (const auto& [n, bytes] : upload.Parts) all += bytes;
      // One hash over the joined parts catches missing, short and altered ones alike. A mismatch
      // leaves the upload open, so parts can be sent again and completion retried.
      if (base::Sha256Hex(all).value() == upload.SHA256) {
        upload.Status = "complete";
        upload.PhotoID = "photo-" + upload.ID;
      } else {
        return base::Error::Make(api::HTTPError{409, "incomplete"});
      }
    }
    view = viewLocked(upload);
  }
  return answer(call, std::move(view));
}

base::Result<api::UploadView> FakeRemote::CancelUpload(const base::Context& ctx,
                                                       const std::string& token,
                                                       const std::string& upload_id) {
  Call call{"cancel", 0, "", upload_id};
  if (base::Error err = enter(ctx, call)) return err;
  if (token != kToken) return api::ErrUnauthorized;
  api::UploadView view;
  {
    std::lock_guard lock(mu_);
    auto it = uploads_.find(upload_id);
    if (it == uploads_.end()) return notFound();
    // A finished upload stays finished, so the caller must read the status to learn that the
    // cancel came too late.
    if (it->second.Status != "complete") it->second.Status = "cancelled";
    view = viewLocked(it->second);
  }
  return answer(call, std::move(view));
}

base::Result<api::UploadView> FakeRemote::RenewUpload(const base::Context& ctx,
                                                      const std::string& token,
                                                      const std::string& upload_id,
                                                      const std::string& request_id) {
  Call call{"renew", 0, "", upload_id};
  if (base::Error err = enter(ctx, call)) return err;
  if (token != kToken) return api::ErrUnauthorized;
  if (request_id.size() != 32) return base::Error::Make(api::HTTPError{400, ""});
  api::UploadView view;
  {
    std::lock_guard lock(mu_);
    auto it = uploads_.find(upload_id);
    if (it == uploads_.end()) return notFound();
    // Reopening keeps the parts already held, so only the missing ones need sending.
    if (it->second.Status != "complete") {
      it->second.Status = "uploading";
      it->second.ErrorCode.clear();
    }
    view = viewLocked(it->second);
  }
  return answer(call, std::move(view));
}

}  // namespace brenvale::queue::testing
