#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "base/sha256.h"

namespace brenvale::base {

// Straight from the kernel's source: it is as strong as a library's generator, and the
// first identifier of a run does not pay for setting one up.
Result<std::string> RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = ::getrandom(buf.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrRandom;
    }
    filled += static_cast<size_t>(got);
  }
  return HexEncode(std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()));
}

}  // namespace brenvale::base
