// Real JPEG files of an exact size for upload tests: a small encoded image padded with
// comment segments of pseudo-random bytes, so every part of a large file differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brenvale::e2e {

// A valid JPEG of exactly total bytes (total must be at least a few hundred bytes).
std::string MakeJpeg(size_t total, uint32_t seed = 1);

}  // namespace brenvale::e2e
