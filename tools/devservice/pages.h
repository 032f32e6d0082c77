// The service's web pages: the device approval page the uploader opens in the browser,
// the gallery pages that show received photos and make upload links, and the photos.
#pragma once

#include <httplib.h>

#include "devservice/service.h"

namespace brenvale::devservice {

void RegisterPages(httplib::Server& server, Service& svc);

}  // namespace brenvale::devservice
