// Remote: the service operations an upload needs, in one narrow interface. The
// service client implements it; the upload engine depends only on it, so tests can
// script the service.
#pragma once

#include <cstdint>
#include <string>

#include "api/reader.h"
#include "api/upload_view.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "journal/job.h"

namespace brenvale::api {

class Remote {
 public:
  virtual ~Remote() = default;

  // Ends the upload on the service; answers "cancelled", or "complete" when it had
  // already finished.
  virtual base::Result<UploadView> CancelUpload(const base::Context& ctx, const std::string& token,
                                                const std::string& uploadID) = 0;
  // Asks the service to assemble the photo; answers "processing" or "complete".
  virtual base::Result<UploadView> CompleteUpload(const base::Context& ctx,
                                                  const std::string& token,
                                                  const std::string& uploadID) = 0;
  // Opens (or, for the same job ID, finds again) the upload of a job.
  virtual base::Result<UploadView> CreateUpload(const base::Context& ctx, const std::string& token,
                                                const journal::Job& job) = 0;
  // Sends exactly part.Bytes bytes from reader to the part's presigned URL. An error
  // means the part may not have arrived.
  virtual base::Error PutPart(const base::Context& ctx, const SignedPart& part, Reader& reader) = 0;
  // Starts a fresh attempt for an upload the user retried; the same requestID is sent
  // again after a lost answer. The answer may carry a new upload ID.
  virtual base::Result<UploadView> RenewUpload(const base::Context& ctx, const std::string& token,
                                               const std::string& uploadID,
                                               const std::string& requestID) = 0;
  // Where and how to send part partNumber (1-based). The answer is returned as the
  // service gave it, even for another part number or size.
  virtual base::Result<SignedPart> SignPart(const base::Context& ctx, const std::string& token,
                                            const std::string& uploadID, int64_t partNumber) = 0;
  // The upload's current status, part size and received parts.
  virtual base::Result<UploadView> Upload(const base::Context& ctx, const std::string& token,
                                          const std::string& uploadID) = 0;
};

}  // namespace brenvale::api
