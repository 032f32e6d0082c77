// Device pairing (start, poll, the approval decision) and the token routes that follow
// it: confirm, session, disconnect.
#pragma once

#include <httplib.h>

#include <string>

#include "devservice/service.h"

namespace brenvale::devservice {

void RegisterPairing(httplib::Server& server, Service& svc);

enum class Decision { kApprove, kDeny };

// Records the browser's decision for a pending request. Returns "" on success, else a
// short reason ("unknown", "expired", "decided", "account"). Caller holds the lock.
std::string DecidePairing(Service& svc, const std::string& request_id, Decision decision,
                          const std::string& account_id);

// The code the device shows beside the approval page: the request id's first eight
// characters in upper case.
std::string PairingCode(const std::string& request_id);

}  // namespace brenvale::devservice
