// The /dev/ routes for tests and demos: faults, counters, the service clock, and a look
// at the uploads and the bytes they received.
#pragma once

#include <httplib.h>

#include "devservice/service.h"

namespace brenvale::devservice {

void RegisterAdmin(httplib::Server& server, Service& svc);

}  // namespace brenvale::devservice
