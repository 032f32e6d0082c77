// Whether assembled upload bytes are a JPEG the service can publish.
#pragma once

#include <string_view>

namespace brenvale::devservice {

// Decodes the whole image; false for anything libjpeg refuses or finds truncated.
bool ValidJpeg(std::string_view bytes);

}  // namespace brenvale::devservice
