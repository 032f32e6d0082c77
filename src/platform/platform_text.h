// The few user-facing texts that name things of one desktop platform (the computer's
// name for itself, its settings, its folders). Each platform has its own table with
// the same entries; every other text of the program is the same everywhere.
#pragma once

#include <string_view>

namespace brenvale::platform {

enum class TextPlatform { kMac, kLinux };

enum class PlatformText {
  // The device name the uploader pairs under.
  kDeviceName,
  // The saved-uploads folder cannot be reached at start.
  kSavedUploadsUnreachable,
};

// The platform this build runs on.
TextPlatform CurrentTextPlatform();

// The text of id on this build's platform.
std::string_view Text(PlatformText id);
// The text of id on the given platform; "" for an id a table does not hold.
std::string_view TextFor(TextPlatform platform, PlatformText id);

// Every id, for checks that each table is complete.
inline constexpr PlatformText kAllPlatformTexts[] = {
    PlatformText::kDeviceName,
    PlatformText::kSavedUploadsUnreachable,
};

}  // namespace brenvale::platform
