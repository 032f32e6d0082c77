// Real JPEG files of about a given size for the upload benchmark: a small encoded image
// whose size is made up by comment segments of pseudo-random bytes.
#pragma once

#include <cstdint>
#include <string>

namespace brenvale::bench {

std::string MakePhoto(int64_t approx_bytes, uint32_t seed);

}  // namespace brenvale::bench
