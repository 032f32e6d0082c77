/*
 * Turns the attempt to acquire the data folder into a FolderStep, whose failure text is empty
 * exactly when the acquisition succeeded.
 */
#include "app/take_folder.h"

#include <utility>

namespace brenvale::app {

FolderStep TakeDataFolder(const std::string& dataDir, const std::vector<std::string>& links,
                          platform::LinkHandler onLink) {
  auto acquired =
      platform::AcquireInstance(base::Context::Background(), dataDir, links, std::move(onLink));
  if (!acquired.ok()) return {{}, kInstanceFailedText};
  return {std::move(*acquired), ""};
}

}  // namespace brenvale::app
