// The gallery listing (paged, searchable, with signed cursors), hand-off codes that
// stand for a gallery and scene, and their resolution.
#pragma once

#include <httplib.h>

#include <string>

#include "base/result.h"
#include "devservice/service.h"

namespace brenvale::devservice {

void RegisterGalleries(httplib::Server& server, Service& svc);

struct MintedHandoff {
  std::string code;  // 64 lowercase hex digits
  std::string link;  // brenvale-uploader://upload?handoff=…
  int64_t expires_at = 0;
};

// Makes a hand-off code for a gallery (and optionally one of its scenes) of an
// account. Caller holds the lock.
base::Result<MintedHandoff> MintHandoff(Service& svc, const std::string& account_id,
                                        const std::string& gallery_id, const std::string& scene_id);

// The name shown for a gallery whose title is empty.
std::string GalleryDisplayName(const Gallery& g);

}  // namespace brenvale::devservice
