/*
 * Opens the digest library by name, fills a table of its functions and keeps that table for later
 * callers unless a test name is set. One mutex guards the table and the name, and is held while
 * loading, so threads racing for the first hash cannot build two tables.
 */
#include "base/crypto_library.h"

#include <dlfcn.h>

#include <mutex>

#include "base/library_symbol.h"

namespace brenvale::base {

namespace {

constexpr const char* kLibraryName = "libcrypto.so.3";

const CryptoLibrary* openCrypto(const char* name) {
  // Never closed: hashes are taken on many threads for the life of the process.
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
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

std::mutex mu;
const CryptoLibrary* opened = nullptr;  // the real one, once found; guarded by mu
const char* testName = nullptr;         // guarded by mu

}  // namespace

const CryptoLibrary* Crypto() {
  std::lock_guard lock(mu);
  // The test result is not stored in opened, so the real library's table is neither used nor
  // replaced meanwhile.
  if (testName) return openCrypto(testName);
  if (!opened) opened = openCrypto(kLibraryName);
  return opened;
}

CryptoLibraryForTesting::CryptoLibraryForTesting(const char* name) {
  std::lock_guard lock(mu);
  // Only the pointer is kept, so the text must stay valid while this object lives.
  testName = name;
}

CryptoLibraryForTesting::~CryptoLibraryForTesting() {
  std::lock_guard lock(mu);
  testName = nullptr;
}

}  // namespace brenvale::base
