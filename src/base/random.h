// Identifiers from the system's secure random source, as lowercase hex.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace brenvale::base {

inline const Error ErrRandom = Error::New("secure random source unavailable");

// 2*bytes lowercase hex digits: 16 bytes for job IDs, 32 for tokens.
Result<std::string> RandomHex(size_t bytes);

}  // namespace brenvale::base
