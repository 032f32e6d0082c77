/*
 * Computes SHA-256 through the function table that Crypto() returns. Each hasher owns one digest
 * context, which its constructor makes ready for Update; HexDigest finishes it, sets it up again
 * and hands the raw bytes to HexEncode.
 */
#include "base/sha256.h"

#include <stdexcept>

#include "base/crypto_library.h"

namespace brenvale::base {

std::string HexEncode(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Where char is signed, a byte above 127 would give a negative index without this cast. The
    // byte 0xA7 becomes "a7".
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
  return out;
}

namespace {

const CryptoLibrary& crypto() {
  const CryptoLibrary* lib = Crypto();
  if (!lib) throw std::runtime_error("SHA-256 unavailable");  // only when libcrypto is missing
  return *lib;
}

}  // namespace

struct Sha256::Impl {
  Impl() : lib(crypto()), ctx(lib.mdCtxNew()) {}
  ~Impl() { lib.mdCtxFree(ctx); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Must stay declared before ctx: members are initialised in declaration order, and ctx is made
  // through lib.
  const CryptoLibrary& lib;
  EVP_MD_CTX* ctx;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ctx || impl_->lib.digestInit(impl_->ctx, impl_->lib.sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 unavailable");  // only when libcrypto is broken
  }
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  impl_->lib.digestUpdate(impl_->ctx, data, size);
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  impl_->lib.digestFinal(impl_->ctx, digest, &len);
  // A finished context takes no more data until it is initialised again.
  impl_->lib.digestInit(impl_->ctx, impl_->lib.sha256(), nullptr);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.HexDigest();
}

}  // namespace brenvale::base
