#include "watch/folder_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "base/files.h"
#include "base/task_group.h"

namespace brenvale::watch {
namespace {

// How far from a file's end its end marker may be.
constexpr off_t kEndSearch = 64;

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

bool photoName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = name.substr(dot + 1);
  return base::EqualFold(extension, "jpg") || base::EqualFold(extension, "jpeg");
}

Version versionOfStat(const struct stat& st) {
  return Version{st.st_size,
                 static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                 static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<Version> versionOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return versionOfStat(st);
}

// File systems whose changes made elsewhere raise no events here.
bool eventsMayNotArrive(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
      return true;
    default:
      return false;
  }
}

void signalEvent(int fd) {
  uint64_t one = 1;
  while (::write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

bool drainEvent(int fd) {
  uint64_t count = 0;
  return ::read(fd, &count, sizeof(count)) > 0;
}

}  // namespace

namespace {

// Whether the first size bytes of the file at path end with a JPEG's end marker.
bool endsWithJpegEnd(int fd, int64_t size) {
  if (size < 2) return false;
  const off_t start = std::max<off_t>(0, size - kEndSearch);
  char tail[kEndSearch];
  const ssize_t n = ::pread(fd, tail, static_cast<size_t>(size - start), start);
  for (ssize_t i = n - 2; i >= 0; --i) {
    if (static_cast<unsigned char>(tail[i]) == 0xFF &&
        static_cast<unsigned char>(tail[i + 1]) == 0xD9)
      return true;
  }
  return false;
}

// HasJpegEnd for the version of the file the watcher settled; nothing when the file
// cannot be opened (it went away). The file opened is checked to be that version, so
// that the version handed over is the one whose end was read; *now is set to the
// opened file's version when it is another.
std::optional<bool> jpegEndOf(const std::string& path, const Version& version,
                              std::optional<Version>* now) {
  // Without touching the access time where the owner may: a look at a photo's end is
  // not a use of it, and each access time costs an inode write.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  base::UniqueFd fd(::open(path.c_str(), kFlags | O_NOATIME));
  if (!fd.valid() && errno == EPERM) fd.reset(::open(path.c_str(), kFlags));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (Version opened = versionOfStat(st); opened != version) {
    *now = opened;
    return false;
  }
  return endsWithJpegEnd(fd.get(), version.size);
}

}  // namespace

bool HasJpegEnd(const std::string& path) {
  auto fd = base::OpenNoFollow(path);
  if (!fd.ok()) return false;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return false;
  return endsWithJpegEnd(fd->get(), st.st_size);
}

class FolderWatcher::Worker {
 public:
  Worker(std::string root, Options options, Found found, Changed changed)
      : root_(std::move(root)),
        options_(options),
        found_(std::move(found)),
        changed_(std::move(changed)) {}

  base::Error init() {
    for (auto* fd : {&stop_, &rescan_}) {
      fd->reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!fd->valid()) return base::ErrnoError("eventfd", root_, errno);
    }
    return tasks_.Go([this] { run(); });
  }

  void stop() {
    signalEvent(stop_.get());
    tasks_.Wait();
  }

  void rescan() { signalEvent(rescan_.get()); }

  Status status() const {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  base::Time now() const { return options_.clock->Now(); }
  static base::Time after(base::Time at, base::Duration wait) {
    return base::Time::FromUnixNanos(at.UnixNanos() + wait.count());
  }

  void setStatus(Status status) {
    {
      std::lock_guard lock(mu_);
      if (status_ == status) return;
      status_ = status;
    }
    if (changed_) changed_(status);
  }

  // Watches are set up again from scratch; without events the tree is polled.
  void startWatching() {
    inotify_.reset();
    folders_.clear();
    std::string reason;
    if (options_.forcePoll) {
      reason = "polled";
    } else if (eventsMayNotArrive(root_)) {
      reason = "network folder";
    } else {
      inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
      if (!inotify_.valid() || !watchTree(root_)) {
        reason = errno == ENOSPC || errno == EMFILE ? "no inotify watch left" : "no events";
        inotify_.reset();
        folders_.clear();
      }
    }
    polled_ = !reason.empty();
    setStatus(polled_ ? Status{Mode::kPolled, reason} : Status{Mode::kWatching, ""});
  }

  // Watches dir and every folder below it; false when a watch could not be added.
  bool watchTree(const std::string& dir) {
    const int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kFolderEvents);
    if (wd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    folders_[wd] = dir;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return true;
    bool ok = true;
    while (dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || entry->d_type != DT_DIR) continue;
      if (!watchTree(dir + "/" + name)) {
        ok = false;
        break;
      }
    }
    ::closedir(d);
    return ok;
  }

  // Notes every photo below dir; returns the paths seen.
  void scanTree(const std::string& dir, base::Time at, std::set<std::string>* seen) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      if (entry->d_type == DT_DIR) {
        scanTree(path, at, seen);
      } else if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && photoName(name)) {
        note(path, at);
        if (seen) seen->insert(path);
      }
    }
    ::closedir(d);
  }

  void fullScan(base::Time at) {
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      gone_ = true;
      inotify_.reset();
      folders_.clear();
      pending_.clear();
      setStatus({Mode::kGone, ""});
      return;
    }
    if (gone_) {
      gone_ = false;
      startWatching();
    }
    std::set<std::string> seen;
    scanTree(root_, at, &seen);
    // Files that went away are forgotten, so one that comes back is handed over again.
    for (auto it = taken_.begin(); it != taken_.end();) {
      it = seen.count(it->first) ? std::next(it) : taken_.erase(it);
    }
  }

  // A photo was closed after writing, moved in or found: it settles from now on,
  // unless this version of it was taken already or is settling.
  void note(const std::string& path, base::Time at) {
    auto version = versionOf(path);
    if (!version) {
      pending_.erase(path);
      return;
    }
    if (auto taken = taken_.find(path); taken != taken_.end() && taken->second == *version) return;
    auto it = pending_.find(path);
    if (it != pending_.end() && it->second.version == *version) return;
    pending_[path] = {*version, after(at, options_.settle)};
  }

  void readEvents(base::Time at) {
    alignas(inotify_event) char buffer[16384];
    bool overflow = false;
    for (;;) {
      const ssize_t n = ::read(inotify_.get(), buffer, sizeof(buffer));
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          overflow = true;
          continue;
        }
        auto folder = folders_.find(event->wd);
        if (folder == folders_.end()) continue;
        const std::string dir = folder->second;
        if (event->mask & IN_IGNORED) {
          folders_.erase(folder);
          if (dir == root_) overflow = true;  // the scan finds out whether it is gone
          continue;
        }
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
          // A folder that moved within the tree is watched again where it arrives.
          ::inotify_rm_watch(inotify_.get(), event->wd);
          if (dir == root_) overflow = true;
          continue;
        }
        if (event->len == 0) continue;
        const std::string path = dir + "/" + event->name;
        if (event->mask & IN_ISDIR) {
          // Photos may have landed before the folder was watched.
          if (!watchTree(path)) {
            startWatching();
            overflow = true;
          }
          scanTree(path, at, nullptr);
        } else if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && photoName(event->name)) {
          note(path, at);
        }
      }
    }
    if (overflow) fullScan(at);
  }

  // Hands over the photos whose version stayed the same for the settle time; those the
  // receiver could not take wait for the retry time and are handed over again.
  void settle(base::Time at) {
    Arrivals arrivals;
    const bool instant = base::Duration(options_.settle).count() <= 0;
    for (auto it = pending_.begin(); it != pending_.end();) {
      // Without a settle time there is nothing to wait for: the version read when the
      // photo was noted is the one handed over.
      auto version = instant ? std::optional<Version>(it->second.version) : versionOf(it->first);
      if (!version) {
        it = pending_.erase(it);
        continue;
      }
      if (*version != it->second.version) {
        it->second = {*version, after(at, options_.settle)};
        ++it;
        continue;
      }
      if (at.UnixNanos() < it->second.due.UnixNanos()) {
        ++it;
        continue;
      }
      std::optional<Version> replaced;
      const std::optional<bool> whole = jpegEndOf(it->first, *version, &replaced);
      if (!whole) {
        it = pending_.erase(it);
        continue;
      }
      if (replaced) {
        it->second = {*replaced, after(at, options_.settle)};
        ++it;
        continue;
      }
      if (*whole) {
        arrivals.ready.push_back(it->first);
        arrivals.readyVersions.push_back(*version);
      } else {
        arrivals.incomplete.push_back(it->first);
      }
      taken_[it->first] = *version;
      it = pending_.erase(it);
    }
    if (arrivals.ready.empty() && arrivals.incomplete.empty()) return;
    const std::vector<std::string> left = found_(arrivals);
    const std::set<std::string> ready(arrivals.ready.begin(), arrivals.ready.end());
    for (const auto& path : left) {
      auto taken = taken_.find(path);
      if (!ready.count(path) || taken == taken_.end()) continue;
      pending_[path] = {taken->second, after(at, options_.retry)};
      taken_.erase(taken);
    }
  }

  // Milliseconds until the next settle check or poll; -1 for none.
  int timeout(base::Time at) const {
    int64_t next = -1;
    auto consider = [&](int64_t due) {
      const int64_t left = std::max<int64_t>(0, due - at.UnixNanos());
      if (next < 0 || left < next) next = left;
    };
    for (const auto& [path, p] : pending_) consider(p.due.UnixNanos());
    if (polled_ || gone_) consider(nextPoll_.UnixNanos());
    if (next < 0) return -1;
    return static_cast<int>(std::min<int64_t>((next + 999'999) / 1'000'000, 60'000));
  }

  void run() {
    guarded([this] {
      startWatching();
      fullScan(now());
      return true;
    });
    nextPoll_ =
        base::Time::FromUnixNanos(now().UnixNanos() + base::Duration(options_.poll).count());
    while (guarded([this] { return turn(); })) {
    }
  }

  // Runs step; what it throws (a receiver's failure, no memory left) is logged and the
  // watcher goes on with the next turn. False once step says to stop.
  template <typename Step>
  bool guarded(Step step) {
    try {
      return step();
    } catch (const std::exception& e) {
      fmt::print(stderr, "watch folder {}: {}\n", root_, e.what());
    } catch (...) {
      fmt::print(stderr, "watch folder {}: failed\n", root_);
    }
    return true;
  }

  // Hands over what settled, then waits for events, a rescan or the poll; false once
  // the watcher stops.
  bool turn() {
    settle(now());
    pollfd p[3] = {{stop_.get(), POLLIN, 0},
                   {rescan_.get(), POLLIN, 0},
                   {inotify_.valid() ? inotify_.get() : -1, POLLIN, 0}};
    if (::poll(p, 3, timeout(now())) < 0 && errno != EINTR) return false;
    if (p[0].revents != 0) return false;
    const base::Time at = now();
    if (p[1].revents != 0 && drainEvent(rescan_.get())) fullScan(at);
    if (p[2].revents != 0) readEvents(at);
    if ((polled_ || gone_) && at.UnixNanos() >= nextPoll_.UnixNanos()) {
      fullScan(at);
      nextPoll_ = base::Time::FromUnixNanos(at.UnixNanos() + base::Duration(options_.poll).count());
    }
    return true;
  }

  struct Pending {
    Version version;
    base::Time due;  // handed over then, unless the version changes before
  };

  const std::string root_;
  const Options options_;
  const Found found_;
  const Changed changed_;
  base::UniqueFd stop_, rescan_;

  // The watcher's thread only:
  base::UniqueFd inotify_;
  std::map<int, std::string> folders_;  // watch descriptor → folder
  std::map<std::string, Pending> pending_;
  std::map<std::string, Version> taken_;  // the version of each photo taken
  bool polled_ = false;
  bool gone_ = false;
  base::Time nextPoll_;

  mutable std::mutex mu_;
  Status status_;  // guarded by mu_
  base::TaskGroup tasks_;
};

base::Result<std::unique_ptr<FolderWatcher>> FolderWatcher::Start(const std::string& root,
                                                                  Options options, Found found,
                                                                  Changed changed) {
  auto worker = std::make_unique<Worker>(root, options, std::move(found), std::move(changed));
  if (base::Error err = worker->init()) return err;
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(worker)));
}

FolderWatcher::FolderWatcher(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}

FolderWatcher::~FolderWatcher() { worker_->stop(); }

void FolderWatcher::Rescan() { worker_->rescan(); }

Status FolderWatcher::status() const { return worker_->status(); }

}  // namespace brenvale::watch
