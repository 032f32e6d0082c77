// Whether bytes are text: names from the file system are bytes, while the journal's
// records, the service and the command channel take text.
#pragma once

#include <string_view>

namespace brenvale::base {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUTF8(std::string_view s);

}  // namespace brenvale::base
