#include "base/curl_library.h"

#include <dlfcn.h>

#include "base/library_symbol.h"

namespace brenvale::base {

namespace {

const CurlLibrary* load() {
  // Never closed: transfers run on many threads for the life of the process.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  auto* lib = new CurlLibrary{};
  const bool complete =
      base::FindSymbol(library, "curl_global_init", lib->globalInit) &&
      base::FindSymbol(library, "curl_free", lib->free) &&
      base::FindSymbol(library, "curl_slist_append", lib->slistAppend) &&
      base::FindSymbol(library, "curl_slist_free_all", lib->slistFreeAll) &&
      base::FindSymbol(library, "curl_easy_init", lib->easyInit) &&
      base::FindSymbol(library, "curl_easy_cleanup", lib->easyCleanup) &&
      base::FindSymbol(library, "curl_easy_reset", lib->easyReset) &&
      base::FindSymbol(library, "curl_easy_setopt", lib->easySetopt) &&
      base::FindSymbol(library, "curl_easy_getinfo", lib->easyGetinfo) &&
      base::FindSymbol(library, "curl_easy_pause", lib->easyPause) &&
      base::FindSymbol(library, "curl_multi_init", lib->multiInit) &&
      base::FindSymbol(library, "curl_multi_cleanup", lib->multiCleanup) &&
      base::FindSymbol(library, "curl_multi_add_handle", lib->multiAddHandle) &&
      base::FindSymbol(library, "curl_multi_remove_handle", lib->multiRemoveHandle) &&
      base::FindSymbol(library, "curl_multi_perform", lib->multiPerform) &&
      base::FindSymbol(library, "curl_multi_poll", lib->multiPoll) &&
      base::FindSymbol(library, "curl_multi_wakeup", lib->multiWakeup) &&
      base::FindSymbol(library, "curl_multi_info_read", lib->multiInfoRead) &&
      base::FindSymbol(library, "curl_url", lib->url) &&
      base::FindSymbol(library, "curl_url_cleanup", lib->urlCleanup) &&
      base::FindSymbol(library, "curl_url_set", lib->urlSet) &&
      base::FindSymbol(library, "curl_url_get", lib->urlGet);
  // The global set-up is not thread-safe in every build of the library; the static
  // below runs it exactly once, before any caller can use a handle.
  if (complete && lib->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK) return lib;
  delete lib;
  return nullptr;
}

}  // namespace

const CurlLibrary* Curl() {
  static const CurlLibrary* const lib = load();
  return lib;
}

}  // namespace brenvale::base
