// A scripted stand-in for the service's upload operations. By default it behaves like
// a correct service holding uploads in memory; tests inject failures, hangs and odd
// answers through hooks and read back every call and every byte it received.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/remote.h"
#include "base/context.h"
#include "base/signal.h"

namespace brenvale::queue::testing {

// One call of the engine: op is "create", "upload", "sign", "put", "complete",
// "cancel" or "renew"; part is the part number of "sign" and "put", else 0.
struct Call {
  std::string op;
  int64_t part = 0;
  std::string job;     // the job ID ("create" only)
  std::string upload;  // the upload ID (all but "create" and "put")
  friend bool operator==(const Call&, const Call&) = default;
};

// Blocks until ctx ends and returns its error: a service that hangs until the caller
// gives up.
base::Error HangUntilDone(const base::Context& ctx);

class FakeRemote : public api::Remote {
 public:
  struct Held {
    std::string ID;
    std::string JobID;
    std::string SHA256;
    int64_t Bytes = 0;
    std::string Status = "uploading";
    std::string ErrorCode;
    std::string PhotoID;
    std::map<int64_t, std::string> Parts;  // part number -> bytes held

    // An open upload of job for a file holding bytes, with no parts yet.
    static Held Of(std::string id, std::string job_id, const std::string& bytes);
  };

  // Runs first in every call, on the caller's thread; an error fails the call with it.
  using Before = std::function<base::Error(const base::Context&, const Call&)>;
  // May change an answer before it is returned.
  using RewriteView = std::function<void(const Call&, api::UploadView&)>;
  using RewriteSigned = std::function<void(const Call&, api::SignedPart&)>;
  // Runs after a part's bytes were read in full (before they are stored) and may
  // change what the service keeps; emptied bytes are acknowledged but not kept.
  using OnPut = std::function<void(int64_t part, std::string& bytes)>;

  // The only token the fake accepts; any other gets ErrUnauthorized.
  static const std::string kToken;

  void SetBefore(Before fn);
  void SetRewriteView(RewriteView fn);
  void SetRewriteSigned(RewriteSigned fn);
  void SetOnPut(OnPut fn);
  // Part size announced for new uploads.
  void SetPartSize(int64_t size);

  // Adds an upload as if a create for job had arrived earlier.
  void AddUpload(Held upload);
  // The upload of a job, or an empty record.
  Held UploadOf(const std::string& job_id) const;
  // The parts of an upload joined in order.
  std::string Received(const std::string& upload_id) const;

  std::vector<Call> Calls() const;
  // Waits until at least n calls have been made (fails the test after a generous limit).
  void WaitForCalls(size_t n) const;
  // Part numbers of every "put", in order.
  std::vector<int64_t> Puts() const;
  void ClearCalls();

  base::Result<api::UploadView> CancelUpload(const base::Context& ctx, const std::string& token,
                                             const std::string& upload_id) override;
  base::Result<api::UploadView> CompleteUpload(const base::Context& ctx, const std::string& token,
                                               const std::string& upload_id) override;
  base::Result<api::UploadView> CreateUpload(const base::Context& ctx, const std::string& token,
                                             const journal::Job& job) override;
  base::Error PutPart(const base::Context& ctx, const api::SignedPart& part,
                      api::Reader& body) override;
  base::Result<api::UploadView> RenewUpload(const base::Context& ctx, const std::string& token,
                                            const std::string& upload_id,
                                            const std::string& request_id) override;
  base::Result<api::SignedPart> SignPart(const base::Context& ctx, const std::string& token,
                                         const std::string& upload_id,
                                         int64_t part_number) override;
  base::Result<api::UploadView> Upload(const base::Context& ctx, const std::string& token,
                                       const std::string& upload_id) override;

 private:
  // Logs the call and runs the hook; a non-empty result ends the call.
  base::Error enter(const base::Context& ctx, const Call& call);
  api::UploadView viewLocked(const Held& upload) const;
  api::UploadView answer(const Call& call, api::UploadView view) const;

  mutable std::mutex mu_;
  mutable std::condition_variable called_;
  Before before_;
  RewriteView rewrite_view_;
  RewriteSigned rewrite_signed_;
  OnPut on_put_;
  int64_t part_size_ = 8'388'608;
  std::map<std::string, Held> uploads_;  // by upload ID
  std::vector<Call> calls_;
  int next_id_ = 1;
};

}  // namespace brenvale::queue::testing
