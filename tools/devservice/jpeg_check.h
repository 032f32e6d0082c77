// Whether assembled upload bytes are a JPEG the service can publish.
#pragma once

#include <string_view>
#include <vector>

namespace brenvale::devservice {

// Decodes the whole image; false for anything libjpeg refuses or finds truncated.
bool ValidJpeg(std::string_view bytes);
// The same for an image held in pieces (the parts of an upload, in order), read without
// joining them.
bool ValidJpeg(const std::vector<std::string_view>& pieces);

}  // namespace brenvale::devservice
