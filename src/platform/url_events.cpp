#include "platform/url_events.h"

#include <mutex>

#include "platform/url.h"

namespace brenvale::platform {
namespace {

struct URLBridge {
  std::mutex mu;
  URLHandler handler;  // guarded by mu
};

URLBridge& bridge() {
  static URLBridge b;
  return b;
}

}  // namespace

void InstallURLHandler(URLHandler handler) {
  std::lock_guard lock(bridge().mu);
  bridge().handler = std::move(handler);
}

void ReceiveURL(std::string_view link) {
  if (!ParseURL(link).ok()) return;
  URLHandler handler;
  {
    std::lock_guard lock(bridge().mu);
    handler = bridge().handler;
  }
  // Called outside the lock so the handler may install a successor.
  if (handler) handler(std::string(link));
}

}  // namespace brenvale::platform
