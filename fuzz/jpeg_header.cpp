// The JPEG header reader that accepting an export relies on, fed from a file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "lightroom/jpeg_header.h"

using namespace brenvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = ::memfd_create("jpeg", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  auto dims = lightroom::readJPEGSize(fd);
  if (dims.ok() && (dims->Width <= 0 || dims->Height <= 0)) std::abort();
  return 0;
}
