// The transfer library (libcurl), opened when it is first needed instead of with the
// program: it and the libraries it depends on took a noticeable part of every
// start-up, before the window could show, and a window with nothing to send does not
// need it.
#pragma once

#include <curl/curl.h>

namespace brenvale::base {

struct CurlLibrary {
  decltype(curl_global_init)* globalInit;
  decltype(curl_free)* free;
  decltype(curl_slist_append)* slistAppend;
  decltype(curl_slist_free_all)* slistFreeAll;
  decltype(curl_easy_init)* easyInit;
  decltype(curl_easy_cleanup)* easyCleanup;
  decltype(curl_easy_reset)* easyReset;
  decltype(curl_easy_setopt)* easySetopt;
  decltype(curl_easy_getinfo)* easyGetinfo;
  decltype(curl_easy_pause)* easyPause;
  decltype(curl_multi_init)* multiInit;
  decltype(curl_multi_cleanup)* multiCleanup;
  decltype(curl_multi_add_handle)* multiAddHandle;
  decltype(curl_multi_remove_handle)* multiRemoveHandle;
  decltype(curl_multi_perform)* multiPerform;
  decltype(curl_multi_poll)* multiPoll;
  decltype(curl_multi_wakeup)* multiWakeup;
  decltype(curl_multi_info_read)* multiInfoRead;
  decltype(curl_url)* url;
  decltype(curl_url_cleanup)* urlCleanup;
  decltype(curl_url_set)* urlSet;
  decltype(curl_url_get)* urlGet;
};

// The library, opened and set up (curl_global_init) on the first call, which is safe
// from any thread; null when it or one of its functions is missing, which callers
// report as a failed transfer or an unparsable address.
const CurlLibrary* Curl();

// The library for code that runs only after Curl() has returned it.
inline const CurlLibrary& OpenedCurl() { return *Curl(); }

}  // namespace brenvale::base
