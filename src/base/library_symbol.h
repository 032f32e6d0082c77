// Looking up a function of a library opened with dlopen, typed by the declaration the
// library's own header gives (decltype(the_function)).
#pragma once

#include <dlfcn.h>

namespace brenvale::base {

template <typename Fn>
bool FindSymbol(void* library, const char* name, Fn*& into) {
  into = reinterpret_cast<Fn*>(::dlsym(library, name));
  return into != nullptr;
}

}  // namespace brenvale::base
