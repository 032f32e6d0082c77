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
#include "base/utf8.h"
#include "source/inspect.h"
#include "source/paths.h"

namespace brenvale::source {

namespace {

// Folders nearer the root than this keep their descriptor open while their entries are
// visited, so entries are opened relative to it. Deeper ones are closed after listing
// and their entries reached by full path, which bounds the descriptors one scan holds.
constexpr size_t kMaxOpenDirs = 48;

enum class Kind { Dir, Link, Regular, Other };

// Whether this process may read the file that st describes. Its owner reading its own
// file is answered from st alone (an access list's owner entry is the owner's mode
// bits); anyone else is asked of the system with the effective user and capabilities,
// as an open would be, which knows the groups and access lists.
bool readable(int dir_fd, const std::string& name, const struct stat& st) {
  if (st.st_uid == ::geteuid() && (st.st_mode & S_IRUSR) != 0) return true;
  return ::faccessat(dir_fd, name.c_str(), R_OK, AT_EACCESS) == 0;
}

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

  // Paths walked from now on must be remembered for later given paths of this scan.
  void rememberWalked(bool remember) {
    seen_.reserve(seen_.size() + walked_.size());
    for (std::string& path : walked_) seen_.insert(std::move(path));
    walked_.clear();
    remember_ = remember;
  }

  base::Error walkRoot(const std::string& root) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) {
      if (auto err = walkError()) return err;
    } else if (auto err = visit(AT_FDCWD, kNoParent, root, kindOfMode(st.st_mode))) {
      return err;
    }
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.entries.size()) {
        stack_.pop_back();
        continue;
      }
      const Entry& entry = top.entries[top.next++];
      int dir_fd = top.fd();
      const std::string* parent = &top.path;
      const std::string* name = &entry.name;
      // Without an open folder the entry is reached by its full path.
      std::string full;
      if (dir_fd == AT_FDCWD) {
        full = joinPath(top.path, entry.name);
        parent = &kNoParent;
        name = &full;
      }
      Kind kind;
      if (!kindOfEntry(dir_fd, *name, entry.type, kind)) {
        if (auto err = walkError()) return err;
        continue;
      }
      // visit may push a frame, which moves top, parent and name: they are not used after.
      if (auto err = visit(dir_fd, *parent, *name, kind)) return err;
    }
    return {};
  }

 private:
  inline static const std::string kNoParent;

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

  // One entry: name inside the folder parent and open folder dir_fd, or with parent ""
  // and dir_fd AT_FDCWD, name is the absolute path itself.
  base::Error visit(int dir_fd, const std::string& parent, const std::string& name, Kind kind) {
    if (auto err = ctx_.Err()) return err;
    const bool folder = kind == Kind::Dir;
    const bool jpeg = kind != Kind::Link && isJPEGName(name);
    // Within one given path no entry is reached twice (links are not followed), so the
    // seen set only has to hold what earlier given paths walked; the full path text is
    // only built when something needs it.
    std::string path;
    if (folder || jpeg || remember_ || !seen_.empty()) {
      path = parent.empty() ? name : joinPath(parent, name);
    }
    if (!seen_.empty() && seen_.contains(path)) {
      if (!folder) ++summary_.Skipped;
      return {};
    }
    if (remember_) walked_.push_back(path);
    if (folder) return descend(dir_fd, name, std::move(path));
    // Devices, pipes and sockets are never opened: opening some devices has effects.
    if (!jpeg || kind == Kind::Other) {
      ++summary_.Skipped;
      return {};
    }
    return consider(dir_fd, name, path);
  }

  base::Error descend(int dir_fd, const std::string& name, std::string path) {
    int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return walkError();
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
      ::close(fd);
      return walkError();
    }
    Frame frame{.path = std::move(path), .dir = nullptr, .entries = {}, .next = 0};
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

  // A photo is examined without opening it: one stat, where opening cost an open, a
  // stat and a close for every photo of a large folder. The upload opens it later and
  // checks that it is still the same file.
  base::Error consider(int dir_fd, const std::string& name, const std::string& path) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ++summary_.Unreadable;
      return {};
    }
    if (S_ISLNK(st.st_mode)) {
      ++summary_.Skipped;
      return {};
    }
    if (!readable(dir_fd, name, st)) {
      ++summary_.Unreadable;
      return {};
    }
    const FileInfo info = fileInfoOf(st);
    if (!info.Regular() || info.Size < journal::MinBytes || info.Size > journal::MaxBytes) {
      ++summary_.Skipped;
      return {};
    }
    if (!NameIsText(path)) {
      ++summary_.Misnamed;
      return {};
    }
    journal::Candidate candidate{
        .Path = path,
        .Filename = base::BaseName(path),
        .Bytes = info.Size,
        .ModTime = info.ModTime,
        .File = fileIDOf(st),
    };
    if (auto err = emit_(std::move(candidate))) return err;
    ++summary_.Accepted;
    return {};
  }

  const base::Context& ctx_;
  const Emit& emit_;
  Summary summary_;
  std::unordered_set<std::string> seen_;  // walked from earlier given paths
  std::vector<std::string> walked_;       // walked from this one, when remember_
  bool remember_ = false;
  std::vector<Frame> stack_;
};

}  // namespace

bool NameIsText(std::string_view path) { return base::ValidUTF8(path); }

std::pair<Summary, base::Error> Scan(const base::Context& ctx,
                                     const std::vector<std::string>& paths, const Emit& emit) {
  Scanner scanner(ctx, emit);
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& given = paths[i];
    if (auto err = ctx.Err()) return {scanner.summary(), err};
    scanner.rememberWalked(i + 1 < paths.size());
    auto abs = absolutePath(given);
    if (!abs.ok()) {
      scanner.countUnreadable();
      continue;
    }
    if (auto err = scanner.walkRoot(*abs)) return {scanner.summary(), err};
  }
  return {scanner.summary(), {}};
}

std::pair<Summary, base::Error> ScanExamined(const base::Context& ctx,
                                             const std::vector<Examined>& photos,
                                             const Emit& emit) {
  Summary summary;
  std::unordered_set<std::string> seen;
  seen.reserve(photos.size());
  for (const Examined& photo : photos) {
    if (auto err = ctx.Err()) return {summary, err};
    auto abs = absolutePath(photo.Path);
    if (!abs.ok()) {
      ++summary.Unreadable;
      continue;
    }
    if (!seen.insert(*abs).second || !isJPEGName(*abs) || photo.Bytes < journal::MinBytes ||
        photo.Bytes > journal::MaxBytes) {
      ++summary.Skipped;
      continue;
    }
    if (!NameIsText(*abs)) {
      ++summary.Misnamed;
      continue;
    }
    journal::Candidate candidate{
        .Path = *abs,
        .Filename = base::BaseName(*abs),
        .Bytes = photo.Bytes,
        .ModTime = photo.ModTime,
        .File = photo.File,
    };
    if (auto err = emit(std::move(candidate))) return {summary, err};
    ++summary.Accepted;
  }
  return {summary, {}};
}

}  // namespace brenvale::source
