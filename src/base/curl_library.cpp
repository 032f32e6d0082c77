/*
 * Opens libcurl at run time, fills a table with its functions and runs the global set-up before
 * handing the table out. The order is library, functions, set-up, and a failure at one step gives
 * null, so a caller that holds the table can use every function in it. The outcome, good or bad,
 * is worked out on the first call and shared by later ones.
 */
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
  // The chain stops at the first function not found, for example curl_multi_wakeup in a library
  // too old to have it, and the later fields stay null from the braces above.
  const bool complete = FindSymbol(library, "curl_global_init", lib->globalInit) &&
                        FindSymbol(library, "curl_free", lib->free) &&
                        FindSymbol(library, "curl_slist_append", lib->slistAppend) &&
                        FindSymbol(library, "curl_slist_free_all", lib->slistFreeAll) &&
                        FindSymbol(library, "curl_easy_init", lib->easyInit) &&
                        FindSymbol(library, "curl_easy_cleanup", lib->easyCleanup) &&
                        FindSymbol(library, "curl_easy_reset", lib->easyReset) &&
                        FindSymbol(library, "curl_easy_setopt", lib->easySetopt) &&
                        FindSymbol(library, "curl_easy_getinfo", lib->easyGetinfo) &&
                        FindSymbol(library, "curl_easy_pause", lib->easyPause) &&
                        FindSymbol(library, "curl_multi_init", lib->multiInit) &&
                        FindSymbol(library, "curl_multi_cleanup", lib->multiCleanup) &&
                        FindSymbol(library, "curl_multi_add_handle", lib->multiAddHandle) &&
                        FindSymbol(library, "curl_multi_remove_handle", lib->multiRemoveHandle) &&
                        FindSymbol(library, "curl_multi_perform", lib->multiPerform) &&
                        FindSymbol(library, "curl_multi_poll", lib->multiPoll) &&
                        FindSymbol(library, "curl_multi_wakeup", lib->multiWakeup) &&
                        FindSymbol(library, "curl_multi_info_read", lib->multiInfoRead) &&
                        FindSymbol(library, "curl_url", lib->url) &&
                        FindSymbol(library, "curl_url_cleanup", lib->urlCleanup) &&
                        FindSymbol(library, "curl_url_set", lib->urlSet) &&
                        FindSymbol(library, "curl_url_get", lib->urlGet);
  // The global set-up is not thread-safe in every build of the library; the static
  // below runs it exactly once, before any caller can use a handle.
  if (complete && lib->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK) return lib;
  // Reached with an incomplete table or a failed set-up, so a half-filled table does not get out.
  delete lib;
  return nullptr;
}

}  // namespace

const CurlLibrary* Curl() {
  // The static also keeps a null result: installing the library later has no effect until the
  // program restarts.
  static const CurlLibrary* const lib = load();
  return lib;
}

}  // namespace brenvale::base
