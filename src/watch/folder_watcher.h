// Watches a folder and its sub-folders for photos that arrive and hands over each one
// once it is finished: it was closed after writing, moved in, or found by a scan, and
// its size and modification time then stayed the same for the settle time. A JPEG that
// still lacks its end marker by then is reported as incomplete instead, never as ready.
//
// Events come from inotify on a thread of the watcher's own. The whole tree is scanned
// at the start (what arrived while nobody watched), after the event queue overflowed,
// and, for a tree where events do not arrive (a network or FUSE mount, or no inotify
// watch left), on a slow timer instead of events. A file is handed over once for each
// version of it that was taken: a file replaced in place is handed over again, and so
// is one the receiver could not take, after the retry time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/time.h"

namespace brenvale::watch {

enum class Mode {
  kWatching,  // events arrive
  kPolled,    // scanned on the slow timer; reason says why
  kGone,      // the folder is no longer there
};

struct Status {
  Mode mode = Mode::kWatching;
  std::string reason;  // for kPolled: "network folder", "no inotify watch left"
  friend bool operator==(const Status&, const Status&) = default;
};

struct Options {
  base::Duration settle = std::chrono::seconds(3);
  base::Duration poll = std::chrono::seconds(60);
  // How long a photo the receiver could not take waits before it is handed over again.
  base::Duration retry = std::chrono::seconds(10);
  base::Clock* clock = &base::SystemClock();
  // Polls even where events would arrive (tests of the slow timer).
  bool forcePoll = false;
};

// One version of a file as the watcher read it: a write, a replacement or a touch
// makes another. modified is in nanoseconds since the epoch.
struct Version {
  int64_t size = 0;
  int64_t modified = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const Version&, const Version&) = default;
};

// Photos that finished since the last report, by absolute path, in the order they did.
struct Arrivals {
  std::vector<std::string> ready;
  std::vector<std::string> incomplete;
  // For each of ready, the version whose end was checked: a regular file, not a link,
  // that could be opened for reading. The receiver need not read it again.
  std::vector<Version> readyVersions;
};

class FolderWatcher {
 public:
  // Called on the watcher's thread; must not call back into the watcher. Returns the
  // ready photos it could not take (the journal refused them), to be handed over again.
  using Found = std::function<std::vector<std::string>(const Arrivals&)>;
  using Changed = std::function<void(const Status&)>;

  // Starts watching root (absolute); its first scan runs at once on the watcher's thread.
  static base::Result<std::unique_ptr<FolderWatcher>> Start(const std::string& root,
                                                            Options options, Found found,
                                                            Changed changed = {});
  // Stops the watcher's thread.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Scans the whole tree again soon, as after an overflow.
  void Rescan();
  Status status() const;

 private:
  class Worker;
  explicit FolderWatcher(std::unique_ptr<Worker> worker);
  std::unique_ptr<Worker> worker_;
};

// Whether the JPEG at path ends with its end marker (allowing a little padding after
// it, as some cameras write).
bool HasJpegEnd(const std::string& path);

}  // namespace brenvale::watch
