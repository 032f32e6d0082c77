/*
 * Opens a name without following a final link, then takes size, mode, time and identity from a
 * single fstat on that descriptor. All four values therefore describe the same file, even if the
 * name is replaced in between.
 */
#include "source/inspect.h"

#include <unistd.h>

#include <cerrno>

#include "journal/file_identity.h"
#include "source/errors.h"

namespace brenvale::source {

journal::FileID fileIDOf(const struct stat& st) { return journal::FileIDOf(st); }

FileInfo fileInfoOf(const struct stat& st) {
  return FileInfo{
      .Size = static_cast<int64_t>(st.st_size),
      .Mode = st.st_mode,
      .ModTime = base::Time::FromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
  };
}

base::Result<base::UniqueFd> openNoFollowAt(int dir_fd, const std::string& name,
                                            const std::string& path_for_errors) {
  base::Result<base::UniqueFd> fd = [&]() -> base::Result<base::UniqueFd> {
    if (dir_fd == AT_FDCWD) return base::OpenNoFollow(name);
    // Only a signal's EINTR repeats the open; other failures leave at once, reported under
    // path_for_errors because name may be relative to dir_fd.
    for (;;) {
      int raw = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (raw >= 0) return base::UniqueFd(raw);
      if (errno != EINTR) return base::ErrnoError("open", path_for_errors, errno);
    }
  }();
  // O_NOFOLLOW makes open fail with ELOOP on a final link; errLink lets callers recognise that by
  // identity.
  if (!fd.ok() && base::ErrnoOf(fd.error()) == ELOOP) return errLink;
  return fd;
}

base::Result<Inspection> inspectAt(int dir_fd, const std::string& name, const std::string& path) {
  auto fd = openNoFollowAt(dir_fd, name, path);
  if (!fd.ok()) return fd.error();
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return base::ErrnoError("stat", path, errno);
  return Inspection{.Info = fileInfoOf(st), .File = fileIDOf(st)};
}

base::Result<Inspection> inspect(const std::string& path) {
  return inspectAt(AT_FDCWD, path, path);
}

}  // namespace brenvale::source
