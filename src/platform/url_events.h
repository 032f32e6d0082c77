// Upload links that the desktop hands to the running program. On this desktop they
// arrive on the command line and through the activation socket; ReceiveURL is the
// one door for any other system delivery, and it lets only checked links through.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brenvale::platform {

// Receives the whole link (not only its hand-off code). Must not block.
using URLHandler = std::function<void(const std::string& link)>;

// Stores handler, replacing an earlier one.
void InstallURLHandler(URLHandler handler);

// Passes link to the installed handler when ParseURL accepts it; anything else, or a
// link without a handler, is dropped without a message.
void ReceiveURL(std::string_view link);

}  // namespace brenvale::platform
