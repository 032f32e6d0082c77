/*
 * Encodes a small noise picture with libjpeg, then puts filler between its start marker and the
 * rest. The picture and the filler draw from one xorshift state, handed on by reference, so the
 * same seed and size repeat the same bytes with the same encoder.
 */
#include "jpeg_photo.h"

#include <jpeglib.h>

#include <cstdio>
#include <vector>

namespace brenvale::bench {

namespace {

std::string encodeNoise(uint32_t& x) {
  constexpr int kSide = 64;
  std::vector<unsigned char> pixels(kSide * kSide * 3);
  for (auto& p : pixels) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p = static_cast<unsigned char>(x);
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The standard handler exits the process on a fatal error, so the calls below return nothing to
  // check.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Starting from a null pointer, libjpeg allocates the buffer itself; out and size are final only
  // after jpeg_finish_compress, and free releases it.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = kSide;
  cinfo.image_height = kSide;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &pixels[cinfo.next_scanline * kSide * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string jpeg(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return jpeg;
}

}  // namespace

std::string MakePhoto(int64_t approx_bytes, uint32_t seed) {
  uint32_t x = seed * 2654435761u + 12345;
  std::string image = encodeNoise(x);
  std::string photo = image.substr(0, 2);  // SOI
  photo.reserve(static_cast<size_t>(approx_bytes) + 65536);
  constexpr int64_t kSegment = 65535;  // length field, including itself
  // A segment takes 65,537 bytes with its marker. The result ends less than 65,539 bytes short of
  // the target, or is the bare picture if no segment fits.
  while (static_cast<int64_t>(photo.size() + image.size()) + kSegment + 2 <= approx_bytes) {
    photo += '\xFF';
    photo += '\xFE';
    // The length goes high byte first and counts its own two bytes, so 65,533 filler bytes follow.
    photo += static_cast<char>(kSegment >> 8);
    photo += static_cast<char>(kSegment & 0xFF);
    for (int64_t i = 0; i < kSegment - 2; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      photo += static_cast<char>(x);
    }
  }
  photo.append(image, 2, std::string::npos);
  return photo;
}

}  // namespace brenvale::bench
