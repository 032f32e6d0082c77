// Real JPEG files for tests and benchmarks, made with libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brenvale::testing {

// A baseline JPEG of width × height pixels (1 to 64 each), a gradient shifted by seed.
std::string EncodeJpeg(int width, int height, uint32_t seed = 0);

// A valid JPEG of exactly total bytes (at least a few hundred): a small encoded image
// after comment segments of pseudo-random bytes, so that every part of a large file
// differs and a decoder skips the padding cheaply.
std::string MakeJpeg(size_t total, uint32_t seed = 1);

}  // namespace brenvale::testing
