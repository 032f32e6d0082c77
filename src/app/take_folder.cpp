#include "app/take_folder.h"

#include <utility>

#include "app/launch_targets.h"
#include "platform/handoff_spool.h"
#include "platform/url.h"

namespace brenvale::app {

FolderStep TakeDataFolder(const std::string& dataDir, const std::vector<std::string>& links,
                          platform::LinkHandler onLink) {
  auto acquired =
      platform::AcquireInstance(base::Context::Background(), dataDir, links, std::move(onLink));
  if (acquired.ok()) return {std::move(*acquired), ""};
  if (acquired.error().Is(platform::ErrInvalidLink)) return {{}, kLinkFailedText};
  return {{}, kInstanceFailedText};
}

FolderStep HandOverLaunch(const LaunchOptions& options, const std::string& workingDir,
                          platform::LinkHandler onLink) {
  // The desktop hands a link it opens over with this option, so that no text a web page
  // chose is ever taken as a path.
  if (!options.URL.empty() && !platform::ParseURL(options.URL).ok()) return {{}, kLinkFailedText};
  auto lines =
      ActivationLines(LinkList(options), workingDir, [&](const std::vector<std::string>& paths) {
        return platform::SpoolHandoff(options.DataDir, {paths, std::nullopt});
      });
  if (!lines.ok()) {
    return {{}, lines.error().Is(platform::ErrInvalidLink) ? kLinkFailedText : kInstanceFailedText};
  }
  return TakeDataFolder(options.DataDir, *lines, std::move(onLink));
}

}  // namespace brenvale::app
