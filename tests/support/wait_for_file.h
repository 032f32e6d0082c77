// Waits for a file to appear in a folder (created or moved in), on inotify events
// rather than a timer.
#pragma once

#include <chrono>
#include <string>

namespace brenvale::testing {

// Waits until dir holds a file called name; false after timeout.
bool WaitForFile(const std::string& dir, const std::string& name,
                 std::chrono::milliseconds timeout);

}  // namespace brenvale::testing
