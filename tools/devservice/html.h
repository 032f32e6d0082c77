// Small helpers for the service's HTML pages.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace brenvale::devservice {

// Escapes text for HTML element content and quoted attribute values.
std::string Html(std::string_view text);

// Sends a complete page with the given title and body markup (already escaped), with
// headers that keep it out of frames and away from foreign scripts.
void SendPage(httplib::Response& res, int status, const std::string& title,
              const std::string& body);

}  // namespace brenvale::devservice
