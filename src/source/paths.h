// Path text helpers of the intake scan: absolute clean paths and JPEG names.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace brenvale::source {

// path made absolute against the working folder and cleaned lexically ("." and ".."
// elements and repeated or trailing "/" removed), without touching the file system
// beyond asking for the working folder. An empty path, or one that holds a NUL, is
// refused.
base::Result<std::string> absolutePath(std::string_view path);

// Whether the extension (from the last "." after the last "/") is ".jpg" or ".jpeg",
// in any letter case.
bool isJPEGName(std::string_view path);

// parent + "/" + name, without doubling the "/" after the root.
std::string joinPath(const std::string& parent, std::string_view name);

}  // namespace brenvale::source
