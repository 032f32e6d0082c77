/*
 * Opens libcrypto at run time and resolves its digest functions into one table, which is handed
 * out only when complete.
 */
#include "base/crypto_library.h"

#include <dlfcn.h>

#include "base/library_symbol.h"

namespace brenvale::base {

namespace {

const CryptoLibrary* openCrypto() {
  // Never closed: hashes are taken on many threads for the life of the process.
  void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  auto* lib = new CryptoLibrary{};
  const bool complete = FindSymbol(library, "EVP_MD_CTX_new", lib->mdCtxNew) &&
                        FindSymbol(library, "EVP_MD_CTX_free", lib->mdCtxFree) &&
                        FindSymbol(library, "EVP_sha256", lib->sha256) &&
                        FindSymbol(library, "EVP_DigestInit_ex", lib->digestInit) &&
                        FindSymbol(library, "EVP_DigestUpdate", lib->digestUpdate) &&
                        FindSymbol(library, "EVP_DigestFinal_ex", lib->digestFinal);
  if (complete) return lib;
  delete lib;
  return nullptr;
}

}  // namespace

const CryptoLibrary* Crypto() {
  // Initialised once, even when threads arrive together; a null result is kept too, so a failed
  // load is not tried again in this process.
  static const CryptoLibrary* const lib = openCrypto();
  return lib;
}

}  // namespace brenvale::base
