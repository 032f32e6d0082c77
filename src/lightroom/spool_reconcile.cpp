// Reconciliation of the spool with the journal: what no accepted export owns goes.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <set>

#include "base/files.h"
#include "journal/sqlite.h"
#include "journal/store.h"
#include "lightroom/spool.h"

namespace brenvale::lightroom {

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// True for names of the form <32 hex digits>.jpg or <32 hex digits>.jpg.partial, the
// only names the spool itself creates.
bool spoolName(const std::string& name) {
  std::string_view stem = name;
  if (endsWith(stem, ".partial")) stem.remove_suffix(8);
  if (endsWith(stem, ".jpg")) stem.remove_suffix(4);
  if (stem.size() != 32) return false;
  for (char c : stem) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  std::string base(stem);
  return name == base + ".jpg" || name == base + ".jpg.partial";
}

base::Error removeIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::ErrnoError("remove", path, errno);
  }
  return {};
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

base::Error Spool::reconcile(const base::Context& ctx) {
  if (base::Error err = store_->ExpireLightroomReservations(ctx, clock_.Now())) return err;
  auto entries = store_->LightroomSpoolEntries(ctx);
  if (!entries.ok()) return entries.error();

  std::set<std::string> keep;
  for (const auto& e : *entries) {
    if (e.State != journal::ExportStateAccepted && e.State != journal::ExportStateCancelled) {
      continue;
    }
    // A damaged export, or one whose upload job is missing or does not read back, keeps
    // its file and its records as they are; the others are reconciled as usual.
    if (e.Damaged) {
      keep.insert(e.JobID + ".jpg");
      continue;
    }
    auto job = store_->Upload(ctx, e.JobID, e.Account, e.Origin);
    if (!job.ok() && (base::Is(job.error(), journal::ErrNoRows) ||
                      base::Is(job.error(), journal::ErrInvalidJob))) {
      keep.insert(e.JobID + ".jpg");
      continue;
    }
    if (!job.ok()) return job.error();
    if (job->State == journal::StateComplete || job->State == journal::StateCancelled) {
      if (base::Error err = removeIfPresent(ownedPath(e.JobID))) return err;
      if (base::Error err = base::SyncDir(dir_)) return err;
      if (base::Error err = store_->ReleaseLightroomSpool(ctx, e.JobID)) return err;
    } else {
      keep.insert(e.JobID + ".jpg");
    }
  }

  bool removed = false;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(dir_.c_str()));
  if (!dir) return base::ErrnoError("open", dir_, errno);
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return base::ErrnoError("read", dir_, errno);
      break;
    }
    std::string name = entry->d_name;
    if (!spoolName(name) || keep.count(name)) continue;
    const std::string path = dir_ + "/" + name;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) continue;
    if (base::Error err = removeIfPresent(path)) return err;
    removed = true;
  }
  // The pass follows every journal change; it flushes the folder only when it changed.
  return removed ? base::SyncDir(dir_) : base::Error();
}

}  // namespace brenvale::lightroom
