/*
 * Builds JPEG data in memory. EncodeJpeg compresses a small RGB gradient with libjpeg, and
 * MakeJpeg brings one such 32 by 24 image to an exact size by putting comment segments between its
 * SOI marker and the rest. Both throw std::invalid_argument for sizes they do not support.
 */
#include "support/jpeg.h"

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace brenvale::testing {

std::string EncodeJpeg(int width, int height, uint32_t seed) {
  if (width < 1 || width > 64 || height < 1 || height > 64)
    throw std::invalid_argument("JPEG sides must be 1 to 64 pixels");
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // Has to be set before jpeg_create_compress, which already reports errors through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null buffer with size 0 makes jpeg_mem_dest allocate one; it belongs to this function, hence
  // the free below.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      row[x * 3] = static_cast<unsigned char>(x * 8 + seed);
      row[x * 3 + 1] = static_cast<unsigned char>(cinfo.next_scanline * 10);
      row[x * 3 + 2] = 128;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string jpeg(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return jpeg;
}

std::string MakeJpeg(size_t total, uint32_t seed) {
  std::string small = EncodeJpeg(32, 24, seed);
  if (total < small.size() + 4) throw std::invalid_argument("JPEG size too small");
  size_t padding = total - small.size();
  uint32_t x = seed * 2654435761u + 12345;  // xorshift: fast enough for a gigabyte
  std::string out = small.substr(0, 2);     // SOI
  out.reserve(total);
  while (padding > 0) {
    // A comment segment is 4 to 65537 bytes; never leave fewer than 4 for the next one.
    size_t seg = std::min<size_t>(padding, 65537);
    // With 65539 bytes left, a full segment would leave 2, so this one shrinks to 65533 and the
    // next takes 6.
    if (padding - seg != 0 && padding - seg < 4) seg -= 4;
    size_t len = seg - 2;  // the length field counts itself, not the marker
    out += static_cast<char>(0xFF);
    out += static_cast<char>(0xFE);
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len & 0xFF);
    // Marker and length field take 4 bytes of the segment, so seg - 4 remain for the random ones.
    for (size_t i = 0; i < seg - 4; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      out += static_cast<char>(x);
    }
    padding -= seg;
  }
  out += small.substr(2);
  return out;
}

}  // namespace brenvale::testing
