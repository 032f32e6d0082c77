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
  // The About box's closing sentence.
  kAboutNote,
  // Settings: the button that opens the desktop's start-at-login settings.
  kOpenLoginItems,
  // Settings: start at login is not possible from where the program runs.
  kLoginNeedsInstall,
  // Settings: the desktop waits for the user to allow start at login.
  kLoginNeedsApproval,
  // Settings: changing start at login failed.
  kLoginChangeFailed,
  // Settings: the start-at-login settings could not be opened.
  kLoginSettingsFailed,
  // The saved connection: the credential store did not answer in time.
  kKeyringNoAnswer,
  // The saved connection: there is no credential store to keep it in.
  kNoKeyring,
  // The account line while an approved connection waits for the credential store.
  kSavingConnection,
};

// The platform this build runs on.
TextPlatform CurrentTextPlatform();

// The text of id on this build's platform.
std::string_view Text(PlatformText id);
// The text of id on the given platform; "" for an id a table does not hold.
std::string_view TextFor(TextPlatform platform, PlatformText id);

// Every id, for checks that each table is complete.
inline constexpr PlatformText kAllPlatformTexts[] = {
    PlatformText::kDeviceName,        PlatformText::kSavedUploadsUnreachable,
    PlatformText::kAboutNote,         PlatformText::kOpenLoginItems,
    PlatformText::kLoginNeedsInstall, PlatformText::kLoginNeedsApproval,
    PlatformText::kLoginChangeFailed, PlatformText::kLoginSettingsFailed,
    PlatformText::kKeyringNoAnswer,   PlatformText::kNoKeyring,
    PlatformText::kSavingConnection,
};

}  // namespace brenvale::platform
