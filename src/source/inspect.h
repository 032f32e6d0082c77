// Opening one file without following links and reading its metadata and identity from
// the opened file itself.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/files.h"
#include "base/result.h"
#include "base/time.h"
#include "journal/job.h"

namespace brenvale::source {

struct FileInfo {
  int64_t Size = 0;
  mode_t Mode = 0;
  base::Time ModTime;
  bool Regular() const { return S_ISREG(Mode); }
};

struct Inspection {
  FileInfo Info;
  journal::FileID File;
};

// Identity as stored in jobs (journal::FileIDOf).
journal::FileID fileIDOf(const struct stat& st);
FileInfo fileInfoOf(const struct stat& st);

// Opens path read-only, without following a final link and without blocking on pipes
// or devices. errLink when path is a symbolic link; other failures as they are.
base::Result<base::UniqueFd> openNoFollowAt(int dir_fd, const std::string& name,
                                            const std::string& path_for_errors);

// Opens path as above and examines it. errLink for a symbolic link.
base::Result<Inspection> inspect(const std::string& path);
// The same for name relative to the open folder dir_fd (AT_FDCWD: relative to the
// working folder); path names the file in errors.
base::Result<Inspection> inspectAt(int dir_fd, const std::string& name, const std::string& path);

}  // namespace brenvale::source
