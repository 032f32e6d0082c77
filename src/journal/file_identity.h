// A file's identity as jobs store it, taken from the file system.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "journal/job.h"

namespace brenvale::journal {

// The device number cut to 32 bits and widened, so that values taken at different
// times and places compare equal.
inline FileID FileIDOf(const struct stat& st) {
  return FileID{
      .Device = static_cast<uint64_t>(static_cast<uint32_t>(st.st_dev)),
      .Inode = static_cast<uint64_t>(st.st_ino),
  };
}

}  // namespace brenvale::journal
