// The digest functions of OpenSSL's libcrypto, opened when a hash is first taken
// instead of with the program: loading and relocating the library took a noticeable
// part of every start-up, and a window with nothing to send hashes nothing.
#pragma once

#include <openssl/evp.h>

namespace brenvale::base {

struct CryptoLibrary {
  decltype(EVP_MD_CTX_new)* mdCtxNew;
  decltype(EVP_MD_CTX_free)* mdCtxFree;
  decltype(EVP_sha256)* sha256;
  decltype(EVP_DigestInit_ex)* digestInit;
  decltype(EVP_DigestUpdate)* digestUpdate;
  decltype(EVP_DigestFinal_ex)* digestFinal;
};

// The library, safe from any thread; null when it or one of its functions is missing.
// Once opened it stays; a missing one is looked for again at the next call, so that
// installing it helps without a restart.
const CryptoLibrary* Crypto();

// While one lives, Crypto() opens the library of that file name instead (one that does
// not exist: as on a system without libcrypto).
class CryptoLibraryForTesting {
 public:
  explicit CryptoLibraryForTesting(const char* name);
  ~CryptoLibraryForTesting();
  CryptoLibraryForTesting(const CryptoLibraryForTesting&) = delete;
  CryptoLibraryForTesting& operator=(const CryptoLibraryForTesting&) = delete;
};

}  // namespace brenvale::base
