// Reads a JPEG's dimensions from its header without decoding the image.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace brenvale::lightroom {

struct ImageSize {
  int64_t Width = 0;
  int64_t Height = 0;
};

// Parses the JPEG header at fd's current offset through its frame header; fails when
// the bytes are not a JPEG that declares a frame. Reads from fd and leaves its offset
// wherever reading stopped.
base::Result<ImageSize> readJPEGSize(int fd);

}  // namespace brenvale::lightroom
