// Builds the HTTP server with every route, the body bound and the fallback answers.
#pragma once

#include <httplib.h>

#include <memory>

#include "devservice/service.h"

namespace brenvale::devservice {

std::unique_ptr<httplib::Server> BuildServer(Service& svc);

}  // namespace brenvale::devservice
