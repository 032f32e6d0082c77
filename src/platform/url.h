// Upload links: brenvale-uploader://upload?handoff=<64 hex digits>. Every path a link
// comes in by (command line, activation socket, URL events) checks it here first.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace brenvale::platform {

inline const base::Error ErrInvalidLink = base::Error::New("invalid upload destination link");

// The longest link accepted, in bytes.
inline constexpr size_t kMaxLinkBytes = 2048;

// The hand-off code of an upload link exactly as decoded (letter case kept), or
// ErrInvalidLink.
base::Result<std::string> ParseURL(std::string_view link);

}  // namespace brenvale::platform
