#include "e2e/jpeg_fixture.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace brenvale::e2e {

namespace {

std::string EncodeSmall(uint32_t seed) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 32;
  cinfo.image_height = 24;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(32 * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (size_t x = 0; x < 32; ++x) {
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

}  // namespace

std::string MakeJpeg(size_t total, uint32_t seed) {
  std::string small = EncodeSmall(seed);
  if (total < small.size() + 4) throw std::invalid_argument("JPEG size too small");
  size_t padding = total - small.size();
  std::mt19937 rng(seed);
  std::string out = small.substr(0, 2);  // SOI
  while (padding > 0) {
    // A comment segment is 4 to 65537 bytes; never leave fewer than 4 for the next one.
    size_t seg = std::min<size_t>(padding, 65537);
    if (padding - seg != 0 && padding - seg < 4) seg -= 4;
    size_t len = seg - 2;  // the length field counts itself, not the marker
    out += static_cast<char>(0xFF);
    out += static_cast<char>(0xFE);
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len & 0xFF);
    for (size_t i = 0; i < seg - 4; ++i) out += static_cast<char>(rng() & 0xFF);
    padding -= seg;
  }
  out += small.substr(2);
  return out;
}

}  // namespace brenvale::e2e
