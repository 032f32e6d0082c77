/*
 * Turns bytes into lowercase hex and hashes them with SHA-256 through libcrypto functions reached
 * by a table from Crypto(). Sha256::New makes a ready context, Update feeds it, and HexDigest
 * finishes it and readies it again.
 */
#include "base/sha256.h"

#include "base/crypto_library.h"

namespace brenvale::base {

std::string HexEncode(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    // High four bits first: 0xAF gives index 10, 'a', then 15, 'f'.
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
  return out;
}

struct Sha256::Impl {
  explicit Impl(const CryptoLibrary& library) : lib(library), ctx(lib.mdCtxNew()) {}
  ~Impl() { lib.mdCtxFree(ctx); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const CryptoLibrary& lib;
  EVP_MD_CTX* ctx;
};

Result<Sha256> Sha256::New() {
  const CryptoLibrary* lib = Crypto();
  if (!lib) return ErrNoSha256;
  auto impl = std::make_unique<Impl>(*lib);
  // On failure, leaving here destroys impl, whose destructor frees the context.
  if (!impl->ctx || lib->digestInit(impl->ctx, lib->sha256(), nullptr) != 1) return ErrNoSha256;
  return Sha256(std::move(impl));
}

Sha256::Sha256(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Sha256::Sha256(Sha256&&) noexcept = default;

Sha256& Sha256::operator=(Sha256&&) noexcept = default;

// Defaulted here, where Impl is complete, because unique_ptr needs its full type to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  impl_->lib.digestUpdate(impl_->ctx, data, size);
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  impl_->lib.digestFinal(impl_->ctx, digest, &len);
  // Finishing ends the context's message, so it needs a new init before the next Update.
  impl_->lib.digestInit(impl_->ctx, impl_->lib.sha256(), nullptr);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

Result<std::string> Sha256Hex(std::string_view data) {
  auto h = Sha256::New();
  if (!h.ok()) return h.error();
  h->Update(data);
  return h->HexDigest();
}

}  // namespace brenvale::base
