// The upload routes: idempotent create, status, part signing, completion with the
// checks a real service makes (hash and JPEG), cancel, renew and the publication facts
// of completed uploads.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <vector>

#include "devservice/http_util.h"
#include "devservice/service.h"

namespace brenvale::devservice {

void RegisterUploads(httplib::Server& server, Service& svc);

// The upload as the service describes it. Caller holds the lock.
OJson UploadViewJson(const Service& svc, const Upload& up);

// Moves an upload whose processing time has passed to "complete". Caller holds the lock.
void Settle(Service& svc, Upload& up);

// The stored photo of a completed (or processing) upload in order; empty when there is
// none. Caller holds the lock.
std::vector<Blob> PhotoPieces(const Service& svc, const Upload& up);

// The photo bytes an upload received: the assembled photo once complete, else its parts
// joined in order (missing parts leave gaps out). Caller holds the lock.
std::string UploadBytes(const Service& svc, const Upload& up);

}  // namespace brenvale::devservice
