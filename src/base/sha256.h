// SHA-256 as 64 lowercase hex digits, in one call or streamed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace brenvale::base {

// libcrypto, which takes the hashes, could not be opened (or lacks SHA-256).
inline const Error ErrNoSha256 = Error::New("SHA-256 unavailable: libcrypto could not be loaded");

std::string HexEncode(std::string_view bytes);
Result<std::string> Sha256Hex(std::string_view data);

class Sha256 {
 public:
  // A hasher, or ErrNoSha256.
  static Result<Sha256> New();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Update(const void* data, size_t size);
  void Update(std::string_view data) { Update(data.data(), data.size()); }
  // The digest of everything so far; the hasher starts over afterwards.
  std::string HexDigest();

 private:
  struct Impl;
  explicit Sha256(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brenvale::base
