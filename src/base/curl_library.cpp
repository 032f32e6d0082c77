#include "base/curl_library.h"

#include <dlfcn.h>

namespace brenvale::base {

namespace {

template <typename Fn>
bool find(void* library, const char* name, Fn*& into) {
  into = reinterpret_cast<Fn*>(::dlsym(library, name));
  return into != nullptr;
}

const CurlLibrary* load() {
  // Never closed: transfers run on many threads for the life of the process.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  auto* lib = new CurlLibrary{};
  const bool complete =
      find(library, "curl_global_init", lib->globalInit) && find(library, "curl_free", lib->free) &&
      find(library, "curl_slist_append", lib->slistAppend) &&
      find(library, "curl_slist_free_all", lib->slistFreeAll) &&
      find(library, "curl_easy_init", lib->easyInit) &&
      find(library, "curl_easy_cleanup", lib->easyCleanup) &&
      find(library, "curl_easy_reset", lib->easyReset) &&
      find(library, "curl_easy_setopt", lib->easySetopt) &&
      find(library, "curl_easy_getinfo", lib->easyGetinfo) &&
      find(library, "curl_easy_pause", lib->easyPause) &&
      find(library, "curl_multi_init", lib->multiInit) &&
      find(library, "curl_multi_cleanup", lib->multiCleanup) &&
      find(library, "curl_multi_add_handle", lib->multiAddHandle) &&
      find(library, "curl_multi_remove_handle", lib->multiRemoveHandle) &&
      find(library, "curl_multi_perform", lib->multiPerform) &&
      find(library, "curl_multi_poll", lib->multiPoll) &&
      find(library, "curl_multi_wakeup", lib->multiWakeup) &&
      find(library, "curl_multi_info_read", lib->multiInfoRead) &&
      find(library, "curl_url", lib->url) && find(library, "curl_url_cleanup", lib->urlCleanup) &&
      find(library, "curl_url_set", lib->urlSet) && find(library, "curl_url_get", lib->urlGet);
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
