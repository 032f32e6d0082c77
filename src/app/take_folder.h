// The launch's single-instance step: the data folder is taken (or the links go to the
// copy that has it), or the launch ends with a start-up failure window. Apart from the
// entry point so that tests run it on real folders without a second process.
#pragma once

#include <string>
#include <vector>

#include "account/texts.h"
#include "app/command_line.h"
#include "base/user_text.h"
#include "platform/instance.h"

namespace brenvale::app {

inline constexpr char kInstanceFailedText[] =
    BRENVALE_TEXT("app",
                  "Could not open the uploader. Quit any other copy of BRENVALE Uploader, check "
                  "folder access, and reopen it.");
// A link that is no upload link says what the window says for one.
inline constexpr const char* kLinkFailedText = account::kHandoffFailed;

struct FolderStep {
  platform::Acquired acquired;
  // The start-up failure text to show instead of running; empty when the step worked.
  std::string failure;
};

FolderStep TakeDataFolder(const std::string& dataDir, const std::vector<std::string>& links,
                          platform::LinkHandler onLink);

// The whole hand-over of a launch: the url option (a link whatever its text), then the
// photos and links after the options, their photos spooled in the data folder, and
// TakeDataFolder with the lines they make. Nothing is spooled when a link is refused.
FolderStep HandOverLaunch(const LaunchOptions& options, const std::string& workingDir,
                          platform::LinkHandler onLink);

}  // namespace brenvale::app
