// The proxy the desktop is set to, as libproxy reads it: the environment's variables,
// GNOME's and KDE's settings and PAC files (through libproxy's plug-ins).
#pragma once

#include <string>
#include <vector>

namespace brenvale::platform {

// libproxy's answers for url in the order to try: "direct://", "http://host:port",
// "socks5://host:port", …; empty when libproxy could not be loaded. Blocks while a PAC
// file is fetched and run. Safe from any thread: questions are asked one at a time.
std::vector<std::string> DesktopProxiesFor(const std::string& url);

}  // namespace brenvale::platform
