// File-system helpers that the journal, the spool, the bridge, the login item and the
// single-instance lock share: opening without following a final link, exclusive
// creation, durable writes, folders, private folders and lock files, and the letter-case
// comparison of names and keys.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brenvale::base {

// A failed system call: Errno is the errno value, the message reads "op path: reason".
struct SysError {
  int Errno = 0;
  std::string Op;
  std::string Path;
  std::string Message() const;
};

Error ErrnoError(std::string op, std::string path, int errno_value);
// The errno of a SysError in err's chain, 0 when there is none.
int ErrnoOf(const Error& err);

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Opens path read-only without following a final symbolic link (ELOOP) and without
// blocking on pipes or devices.
Result<UniqueFd> OpenNoFollow(const std::string& path);

// The whole of a small file, opened as OpenNoFollow does; a SysError with EFBIG when it
// holds more than maxBytes.
Result<std::string> ReadSmallFile(const std::string& path, size_t maxBytes);

// Creates path exclusively (O_EXCL, no final link followed) for writing.
Result<UniqueFd> CreateExclusive(const std::string& path, mode_t mode);

// Writes all of data, retrying short writes and EINTR.
Error WriteAll(int fd, std::string_view data, const std::string& path_for_errors);

// Flushes a folder so that renames and creations in it survive a crash.
Error SyncDir(const std::string& dir);

// Replaces path with data: exclusive temporary name beside it, write, flush, rename,
// flush the folder. The temporary file never survives a failure.
Error WriteFileDurable(const std::string& path, std::string_view data, mode_t mode);

// The end of every durable write: flushes fd (written to temp, beside path), closes it,
// renames temp to path and flushes the folder. temp is removed after a failure.
Error CommitFile(UniqueFd fd, const std::string& temp, const std::string& path);

// Creates dir and its missing parents with mode 0700. Existing ones are left as they
// are (links to folders included) but must be folders.
Error MakeDirectories(const std::string& dir);

// Makes sure dir is a real folder (not a link) owned by this user with no access for
// group or others, creating it (and missing parents) with mode 0700 when absent. An
// existing folder's mode is never changed. Failed checks are SysErrors whose Op starts
// with "check".
Error PrivateDirectory(const std::string& dir);

// Opens (creating with mode 0600) a lock file: never through a link, never blocking on
// a FIFO planted under the name, and only a regular file owned by this user with no
// access for group or others (else a SysError with Op "check"). Locking is the caller's.
Result<UniqueFd> OpenLockFile(const std::string& path);

// ASCII letters compared without regard to case, whatever the locale; other bytes
// exactly.
bool EqualFold(std::string_view a, std::string_view b);

// Bytes available to this user on the file system holding path.
Result<uint64_t> FreeBytes(const std::string& path);

// The folder part and the last element of a path.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace brenvale::base
