#include "platform/platform_text.h"

namespace brenvale::platform {
namespace {

std::string_view macText(PlatformText id) {
  switch (id) {
    case PlatformText::kDeviceName:
      return "BRENVALE Uploader for Mac";
    case PlatformText::kSavedUploadsUnreachable:
      return "Could not locate your saved uploads. Check your Mac’s folder access and reopen "
             "the uploader.";
  }
  return "";
}

std::string_view linuxText(PlatformText id) {
  switch (id) {
    case PlatformText::kDeviceName:
      return "BRENVALE Uploader for Linux";
    case PlatformText::kSavedUploadsUnreachable:
      return "Could not locate your saved uploads. Check your computer’s folder access and "
             "reopen the uploader.";
  }
  return "";
}

}  // namespace

TextPlatform CurrentTextPlatform() {
#if defined(__APPLE__)
  return TextPlatform::kMac;
#else
  return TextPlatform::kLinux;
#endif
}

std::string_view Text(PlatformText id) { return TextFor(CurrentTextPlatform(), id); }

std::string_view TextFor(TextPlatform platform, PlatformText id) {
  return platform == TextPlatform::kMac ? macText(id) : linuxText(id);
}

}  // namespace brenvale::platform
