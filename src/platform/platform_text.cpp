/*
 * Picks the wording of a user-facing text by desktop platform. A call to Text takes the platform
 * fixed at compile time and passes it with the id to TextFor, which selects one of two switch
 * tables. Both tables are built on every platform, so either can be queried from any build through
 * TextFor. Nothing is stored between calls, and no call has to come first.
 */
#include "platform/platform_text.h"

#include "base/user_text.h"

namespace brenvale::platform {
namespace {

// Each case returns a string literal, so the view stays valid for the life of the process. The
// switch has no default, which lets a compiler with switch warnings point out an id added to the
// enum but not here.
std::string_view macText(PlatformText id) {
  switch (id) {
    case PlatformText::kDeviceName:
      return "BRENVALE Uploader for Mac";
    case PlatformText::kSavedUploadsUnreachable:
      // Adjacent literals are joined without a separator, so the space before the closing quote
      // keeps "reopen" and "the" apart.
      return "Could not locate your saved uploads. Check your Mac’s folder access and reopen "
             "the uploader.";
    case PlatformText::kAboutNote:
      return "Uploads resume when your connection returns. Originals stay on your Mac.";
    case PlatformText::kOpenLoginItems:
      return "Open Login Items";
    case PlatformText::kLoginNeedsInstall:
      return "Move BRENVALE Uploader to Applications and open it there to start at login.";
    case PlatformText::kLoginNeedsApproval:
      return "Allow BRENVALE Uploader in System Settings → Login Items.";
    case PlatformText::kLoginChangeFailed:
      return "Could not change this setting. Check Login Items in System Settings.";
    case PlatformText::kLoginSettingsFailed:
      return "Could not open System Settings. Open it from the Apple menu, then choose General → "
             "Login Items.";
    case PlatformText::kKeyringNoAnswer:
      return "Your keychain did not answer. Unlock it, then try again.";
    case PlatformText::kNoKeyring:
      return "No keychain is available to keep your connection. Check your Mac’s keychain, then "
             "try again.";
    case PlatformText::kSavingConnection:
      return "Saving the connection in your keychain…";
  }
  // Reached only by a value that matches no case; the caller then gets an empty view, not an
  // error.
  return "";
}

// Must cover the same ids as macText. The device name is a bare literal here, while the other
// entries go through BRENVALE_TEXT under "platform".
std::string_view linuxText(PlatformText id) {
  switch (id) {
    case PlatformText::kDeviceName:
      return "BRENVALE Uploader for Linux";
    case PlatformText::kSavedUploadsUnreachable:
      return BRENVALE_TEXT(
          "platform",
          "Could not locate your saved uploads. Check your computer’s folder access and "
          "reopen the uploader.");
    case PlatformText::kAboutNote:
      return BRENVALE_TEXT(
          "platform",
          "Uploads resume when your connection returns. Originals stay on your computer.");
    case PlatformText::kOpenLoginItems:
      return BRENVALE_TEXT("platform", "Open Startup Applications");
    case PlatformText::kLoginNeedsInstall:
      return BRENVALE_TEXT(
          "platform",
          "Install BRENVALE Uploader (for example from its package) and open it from your "
          "applications menu to start at login.");
    case PlatformText::kLoginNeedsApproval:
      return BRENVALE_TEXT("platform",
                           "Allow BRENVALE Uploader in your desktop’s Startup Applications.");
    case PlatformText::kLoginChangeFailed:
      return BRENVALE_TEXT(
          "platform",
          "Could not change this setting. Check Startup Applications in your desktop’s "
          "settings.");
    case PlatformText::kLoginSettingsFailed:
      return BRENVALE_TEXT(
          "platform",
          "Could not open Startup Applications. Open your desktop’s settings, then choose "
          "Startup Applications.");
    case PlatformText::kKeyringNoAnswer:
      return BRENVALE_TEXT(
          "platform",
          "Your keyring did not answer. Unlock it in your desktop’s password manager, then try "
          "again.");
    case PlatformText::kNoKeyring:
      return BRENVALE_TEXT(
          "platform",
          "No keyring is available to keep your connection. Install and start a Secret "
          "Service, such as your desktop’s keyring, then try again.");
    case PlatformText::kSavingConnection:
      return BRENVALE_TEXT("platform", "Saving the connection in your keyring…");
  }
  return "";
}

}  // namespace

// Decided by the preprocessor, not at run time: every build without __APPLE__ uses the Linux
// table.
TextPlatform CurrentTextPlatform() {
#if defined(__APPLE__)
  return TextPlatform::kMac;
#else
  return TextPlatform::kLinux;
#endif
}

std::string_view Text(PlatformText id) { return TextFor(CurrentTextPlatform(), id); }

std::string_view TextFor(TextPlatform platform, PlatformText id) {
  // Any value other than kMac falls to the Linux table. For kOpenLoginItems, kMac gives "Open
  // Login Items" and kLinux the entry for "Open Startup Applications".
  return platform == TextPlatform::kMac ? macText(id) : linuxText(id);
}

}  // namespace brenvale::platform
