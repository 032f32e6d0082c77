// The service's own object storage: presigned part URLs on this same loopback origin
// ("/storage/…") with an expiry, a signature and headers the uploader must send back,
// and the PUT route that checks them and keeps the bytes.
#pragma once

#include <httplib.h>

#include "devservice/http_util.h"
#include "devservice/service.h"

namespace brenvale::devservice {

// The signed target for one part of an upload. Caller holds the lock.
OJson SignPartTarget(Service& svc, const Upload& upload, int part_number);

void RegisterStorage(httplib::Server& server, Service& svc);

}  // namespace brenvale::devservice
