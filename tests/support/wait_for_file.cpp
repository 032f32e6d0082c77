/*
 * Checks for the file by stat and sleeps in poll between checks, until an inotify event or the
 * deadline.
 */
#include "support/wait_for_file.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brenvale::testing {

bool WaitForFile(const std::string& dir, const std::string& name,
                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // Watching starts before the first stat, so a file that appears between the two still wakes
  // poll.
  inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  const std::string path = dir + "/" + name;
  bool found = false;
  while (true) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      found = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    // Events only wake the loop: they are drained unread and stat decides.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }
  close(fd);
  return found;
}

}  // namespace brenvale::testing
