// A launch's arguments as a browser, a desktop or a shell could hand them over. Text
// that begins with a URI scheme other than file: (after the white space and control
// bytes a browser drops) is a link whatever follows: it is never a photo, nothing is
// spooled for it, and only an upload link gets through.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/launch_targets.h"
#include "platform/handoff_spool.h"
#include "platform/url.h"

using namespace brenvale;

namespace {

const std::string kID(32, 'f');

// The rule read on its own: the text before the first colon, less what a browser drops
// in front, is a scheme.
bool linkShaped(std::string_view text, bool& fileScheme) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = text.substr(0, colon);
  while (!scheme.empty() && static_cast<unsigned char>(scheme.front()) <= 0x20) {
    scheme.remove_prefix(1);
  }
  if (scheme.empty()) return false;
  const auto alpha = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  if (!alpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (unsigned char c : scheme) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  fileScheme = scheme.size() == 4 && (scheme[0] | 0x20) == 'f' && (scheme[1] | 0x20) == 'i' &&
               (scheme[2] | 0x20) == 'l' && (scheme[3] | 0x20) == 'e';
  return true;
}

void check(const std::string& text, const std::vector<std::string>& targets) {
  bool fileScheme = false;
  const bool link = linkShaped(text, fileScheme) && !fileScheme;
  if (link && app::IsPhotoArgument(text)) std::abort();

  std::vector<std::vector<std::string>> spooled;
  auto lines =
      app::ActivationLines(targets, "/home/ana/work", [&](const std::vector<std::string>& paths) {
        spooled.push_back(paths);
        return base::Result<std::string>(kID);
      });
  const bool upload = platform::ParseURL(text).ok();
  if (!lines.ok()) {
    if (!lines.error().Is(platform::ErrInvalidLink) || upload) std::abort();
    if (!spooled.empty()) std::abort();  // a refused launch leaves nothing behind
    return;
  }
  if (link && !upload) std::abort();
  bool passed = false;
  for (const auto& line : *lines) {
    passed = passed || line == text;
    if (line == platform::HandoffLine(kID)) continue;
    if (!platform::ParseURL(line).ok()) std::abort();
  }
  if (link && !passed) std::abort();  // an upload link goes over as itself, not as a photo
  for (const auto& paths : spooled) {
    for (const auto& path : paths) {
      if (path.empty() || path.front() != '/') std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments cannot hold a NUL byte; the text stops at the first, as it would in argv.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  check(text, {text});
  check(text, {"IMG_1.jpg", text, "/srv/IMG_2.jpg"});
  return 0;
}
