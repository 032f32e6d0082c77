// Whether the received bytes of an upload are a JPEG the service can publish.
#pragma once

#include <string_view>
#include <vector>

namespace brenvale::devservice {

// Decodes the whole image held in pieces (the parts of an upload, in order), reading
// them in place; false for anything libjpeg refuses or finds truncated.
bool ValidJpeg(const std::vector<std::string_view>& pieces);

}  // namespace brenvale::devservice
