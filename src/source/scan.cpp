#include "source/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include "base/files.h"
#include "source/errors.h"
#include "source/inspect.h"
#include "source/paths.h"

namespace brenvale::source {

namespace {

// Folders nearer the root than this keep their descriptor open while their entries are
// visited, so entries are opened relative to it. Deeper ones are closed after listing
// and their entries reached by full path, which bounds the descriptors one scan holds.
constexpr size_t kMaxOpenDirs = 48;

enum class Kind { Dir, Link, Regular, Other };

Kind kindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return Kind::Dir;
  if (S_ISLNK(mode)) return Kind::Link;
  if (S_ISREG(mode)) return Kind::Regular;
  return Kind::Other;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct Entry {
  std::string name;
  unsigned char type;
};

// One folder being walked: its sorted entries and how far the walk has come.
struct Frame {
  std::string path;
  DirHandle dir;  // null once closed (deep folders)
  std::vector<Entry> entries;
  size_t next = 0;
  int fd() const { return dir ? ::dirfd(dir.get()) : AT_FDCWD; }
};

class Scanner {
 public:
  Scanner(const base::Context& ctx, const Emit& emit) : ctx_(ctx), emit_(emit) {}

  Summary summary() const { return summary_; }
  void countUnreadable() { ++summary_.Unreadable; }

  base::Error walkRoot(const std::string& root) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) {
      if (auto err = walkError()) return err;
    } else if (auto err = visit(AT_FDCWD, root, root, kindOfMode(st.st_mode))) {
      return err;
    }
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.entries.size()) {
        stack_.pop_back();
        continue;
      }
      const Entry& entry = top.entries[top.next++];
      std::string path = joinPath(top.path, entry.name);
      int dir_fd = top.fd();
      // Without an open folder the entry is reached by its full path.
      std::string name = dir_fd == AT_FDCWD ? path : entry.name;
      Kind kind;
      if (!kindOfEntry(dir_fd, name, entry.type, kind)) {
        if (auto err = walkError()) return err;
        continue;
      }
      // visit may push a frame; top is not used after this point.
      if (auto err = visit(dir_fd, name, std::move(path), kind)) return err;
    }
    return {};
  }

 private:
  // The walk could not read an entry: counted, and the walk goes on unless cancelled.
  base::Error walkError() {
    if (auto err = ctx_.Err()) return err;
    ++summary_.Unreadable;
    return {};
  }

  // Entry type from the listing, asking the file system only when the listing does not
  // say. False on failure; an entry that vanished meanwhile is reported as skipped.
  bool kindOfEntry(int dir_fd, const std::string& name, unsigned char type, Kind& kind) {
    switch (type) {
      case DT_DIR:
        kind = Kind::Dir;
        return true;
      case DT_LNK:
        kind = Kind::Link;
        return true;
      case DT_REG:
        kind = Kind::Regular;
        return true;
      case DT_UNKNOWN:
        break;
      default:
        kind = Kind::Other;
        return true;
    }
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      kind = Kind::Other;
      return true;
    }
    kind = kindOfMode(st.st_mode);
    return true;
  }

  base::Error visit(int dir_fd, const std::string& name, std::string path, Kind kind) {
    if (auto err = ctx_.Err()) return err;
    auto [seen, inserted] = seen_.insert(std::move(path));
    const std::string& entry_path = *seen;
    if (!inserted) {
      if (kind != Kind::Dir) ++summary_.Skipped;
      return {};
    }
    if (kind == Kind::Dir) return descend(dir_fd, name, entry_path);
    if (kind == Kind::Link || !isJPEGName(entry_path)) {
      ++summary_.Skipped;
      return {};
    }
    // Devices, pipes and sockets are never opened: opening some devices has effects.
    if (kind == Kind::Other) {
      ++summary_.Skipped;
      return {};
    }
    return consider(dir_fd, name, entry_path);
  }

  base::Error descend(int dir_fd, const std::string& name, const std::string& path) {
    int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return walkError();
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
      ::close(fd);
      return walkError();
    }
    Frame frame{.path = path, .dir = nullptr, .entries = {}, .next = 0};
    bool failed = false;
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir.get());
      if (!d) {
        failed = errno != 0;
        break;
      }
      const char* n = d->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      frame.entries.push_back(Entry{n, d->d_type});
    }
    std::sort(frame.entries.begin(), frame.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    if (stack_.size() < kMaxOpenDirs) frame.dir = std::move(dir);
    stack_.push_back(std::move(frame));
    if (failed) return walkError();
    return {};
  }

  base::Error consider(int dir_fd, const std::string& name, const std::string& path) {
    auto found = inspectAt(dir_fd, name, path);
    if (!found.ok()) {
      if (base::Is(found.error(), errLink)) {
        ++summary_.Skipped;
        return {};
      }
      ++summary_.Unreadable;
      return {};
    }
    const FileInfo& info = found->Info;
    if (!info.Regular() || info.Size < journal::MinBytes || info.Size > journal::MaxBytes) {
      ++summary_.Skipped;
      return {};
    }
    journal::Candidate candidate{
        .Path = path,
        .Filename = base::BaseName(path),
        .Bytes = info.Size,
        .ModTime = info.ModTime,
        .File = found->File,
    };
    if (auto err = emit_(std::move(candidate))) return err;
    ++summary_.Accepted;
    return {};
  }

  const base::Context& ctx_;
  const Emit& emit_;
  Summary summary_;
  std::unordered_set<std::string> seen_;
  std::vector<Frame> stack_;
};

}  // namespace

std::pair<Summary, base::Error> Scan(const base::Context& ctx,
                                     const std::vector<std::string>& paths, const Emit& emit) {
  Scanner scanner(ctx, emit);
  for (const std::string& given : paths) {
    if (auto err = ctx.Err()) return {scanner.summary(), err};
    auto abs = absolutePath(given);
    if (!abs.ok()) {
      scanner.countUnreadable();
      continue;
    }
    if (auto err = scanner.walkRoot(*abs)) return {scanner.summary(), err};
  }
  return {scanner.summary(), {}};
}

}  // namespace brenvale::source
