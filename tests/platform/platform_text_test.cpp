/*
 * Checks that each listed text is filled in for both platforms and that no Linux wording mentions
 * the Mac.
 */
#include "platform/platform_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvale::platform {
namespace {

TEST(PlatformText, EveryEntryExistsOnEveryPlatform) {
  for (PlatformText id : kAllPlatformTexts) {
    EXPECT_FALSE(TextFor(TextPlatform::kMac, id).empty()) << static_cast<int>(id);
    std::string onLinux(TextFor(TextPlatform::kLinux, id));
    EXPECT_FALSE(onLinux.empty()) << static_cast<int>(id);
    EXPECT_EQ(onLinux.find("Mac"), std::string::npos) << onLinux;
  }
  EXPECT_EQ(TextFor(TextPlatform::kMac, PlatformText::kDeviceName), "BRENVALE Uploader for Mac");
  // Text takes no platform argument, so this expectation holds only where the build selects the
  // Linux wording.
  EXPECT_EQ(Text(PlatformText::kDeviceName), "BRENVALE Uploader for Linux");
}

}  // namespace
}  // namespace brenvale::platform
