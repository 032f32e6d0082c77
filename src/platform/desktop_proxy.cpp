#include "platform/desktop_proxy.h"

#include <dlfcn.h>

#include <proxy.h>
#include "base/library_symbol.h"

#include <mutex>
#include <optional>

namespace brenvale::platform {

namespace {

// libproxy is opened at the first question instead of with the program, which mostly
// never asks (only when a transfer is about to start).
struct ProxyLibrary {
  decltype(px_proxy_factory_new)* factoryNew;
  decltype(px_proxy_factory_get_proxies)* getProxies;
  decltype(px_proxy_factory_free_proxies)* freeProxies;
};

// Never closed, like the factory below.
std::optional<ProxyLibrary> loadProxyLibrary() {
  void* library = ::dlopen("libproxy.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  ProxyLibrary lib{};
  if (!base::FindSymbol(library, "px_proxy_factory_new", lib.factoryNew) ||
      !base::FindSymbol(library, "px_proxy_factory_get_proxies", lib.getProxies) ||
      !base::FindSymbol(library, "px_proxy_factory_free_proxies", lib.freeProxies)) {
    return std::nullopt;
  }
  return lib;
}

}  // namespace

std::vector<std::string> DesktopProxiesFor(const std::string& url) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  static const std::optional<ProxyLibrary> lib = loadProxyLibrary();
  std::vector<std::string> answers;
  if (!lib) return answers;
  // One factory serves the whole process and is never freed: freeing one unloads its
  // modules (a PAC runner's JavaScript engine among them), and a later factory then
  // crashes in them. Made on the first question, since it loads those modules.
  static pxProxyFactory* const factory = lib->factoryNew();
  if (!factory) return answers;
  char** proxies = lib->getProxies(factory, url.c_str());
  for (char** p = proxies; p && *p; ++p) answers.emplace_back(*p);
  lib->freeProxies(proxies);
  return answers;
}

}  // namespace brenvale::platform
