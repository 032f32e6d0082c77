// SHA-256 as 64 lowercase hex digits, in one call or streamed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace brenvale::base {

std::string HexEncode(std::string_view bytes);
std::string Sha256Hex(std::string_view data);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  void Update(std::string_view data) { Update(data.data(), data.size()); }
  // The digest of everything so far; the hasher starts over afterwards.
  std::string HexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brenvale::base
