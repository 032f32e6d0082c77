#include "base/random.h"

#include <openssl/rand.h>

#include <vector>

#include "base/sha256.h"

namespace brenvale::base {

Result<std::string> RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (bytes > 0 && RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) return ErrRandom;
  return HexEncode(std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()));
}

}  // namespace brenvale::base
