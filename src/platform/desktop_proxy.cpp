#include "platform/desktop_proxy.h"

#include <proxy.h>

#include <mutex>

namespace brenvale::platform {

std::vector<std::string> DesktopProxiesFor(const std::string& url) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  // One factory serves the whole process and is never freed: freeing one unloads its
  // modules (a PAC runner's JavaScript engine among them), and a later factory then
  // crashes in them. Made on the first question, since it loads those modules.
  static pxProxyFactory* const factory = px_proxy_factory_new();
  std::vector<std::string> answers;
  if (!factory) return answers;
  char** proxies = px_proxy_factory_get_proxies(factory, url.c_str());
  for (char** p = proxies; p && *p; ++p) answers.emplace_back(*p);
  px_proxy_factory_free_proxies(proxies);
  return answers;
}

}  // namespace brenvale::platform
