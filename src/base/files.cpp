/*
 * File helpers that report failures as errors carrying the errno, the operation and the path.
 * Whole-file writes go through a temporary name beside the target: WriteFileDurable creates and
 * fills it, then CommitFile syncs, closes and renames it and syncs the folder, so readers of the
 * path see the old content or the new. Private directories and lock files are accepted only when
 * they belong to the effective user and grant nothing to group or others.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/random.h"

namespace brenvale::base {

std::string SysError::Message() const {
  std::string out = Op;
  if (!Path.empty()) out += " " + Path;
  return out + ": " + std::strerror(Errno);
}

Error ErrnoError(std::string op, std::string path, int errno_value) {
  return Error::Make(SysError{errno_value, std::move(op), std::move(path)});
}

int ErrnoOf(const Error& err) {
  // As looks through wrapped errors too, so context added with Errorf does not hide the errno; 0
  // means that the chain holds no system error.
  const SysError* sys = err.As<SysError>();
  return sys ? sys->Errno : 0;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<UniqueFd> OpenNoFollow(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOFOLLOW makes it fail
  // when the last part of the path is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ErrnoError("open", path, errno);
  return UniqueFd(fd);
}

Result<UniqueFd> CreateExclusive(const std::string& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return ErrnoError("create", path, errno);
  // The umask may have narrowed the mode; private files must be exactly this.
  if (::fchmod(fd, mode) != 0) {
    // Saved first, since close and unlink may overwrite errno.
    int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return ErrnoError("chmod", path, e);
  }
  return UniqueFd(fd);
}

Result<std::string> ReadSmallFile(const std::string& path, size_t maxBytes) {
  auto fd = OpenNoFollow(path);
  if (!fd.ok()) return fd.error();
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("read", path, errno);
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
    // Checked after each block: with maxBytes 100, a file of 100 bytes is returned and one of 101
    // gives EFBIG.
    if (text.size() > maxBytes) return ErrnoError("read", path, EFBIG);
  }
}

Error WriteAll(int fd, std::string_view data, const std::string& path_for_errors) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("write", path_for_errors, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoError("open", dir, errno);
  Error err;
  if (::fsync(fd) != 0) err = ErrnoError("sync", dir, errno);
  // A failed close can also mean the flush did not reach the disk; report it too.
  if (::close(fd) != 0) {
    Error closed = ErrnoError("close", dir, errno);
    // Both errors are wrapped; ErrnoOf then gives the errno of the sync, which comes first.
    err = err ? Errorf("{}\n{}", err, closed) : closed;
  }
  return err;
}

Error WriteFileDurable(const std::string& path, std::string_view data, mode_t mode) {
  auto suffix = RandomHex(8);
  if (!suffix.ok()) return suffix.error();
  std::string tmp = path + ".tmp-" + *suffix;
  auto fd = CreateExclusive(tmp, mode);
  if (!fd.ok()) return fd.error();
  if (Error err = WriteAll(fd->get(), data, tmp)) {
    fd->reset();
    ::unlink(tmp.c_str());
    return err;
  }
  return CommitFile(std::move(*fd), tmp, path);
}

Error CommitFile(UniqueFd fd, const std::string& temp, const std::string& path) {
  Error err;
  if (::fsync(fd.get()) != 0) err = ErrnoError("sync", temp, errno);
  // release gives up ownership, so the destructor does not close the number a second time. Closing
  // comes before the rename so that a close error still leaves the old file in place.
  if (::close(fd.release()) != 0 && !err) err = ErrnoError("close", temp, errno);
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = ErrnoError("rename", temp, errno);
  if (err) {
    ::unlink(temp.c_str());
    return err;
  }
  // The rename itself must reach the disk too; an error here comes when path already has the new
  // content.
  return SyncDir(DirName(path));
}

Error MakeDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? Error() : ErrnoError("mkdir", dir, ENOTDIR);
  }
  if (errno != ENOENT) return ErrnoError("stat", dir, errno);
  std::string parent = DirName(dir);
  // For /a/b/c with only /a present, the calls climb to /a, then create /a/b and /a/b/c on the way
  // back.
  if (parent != dir && parent != ".") {
    if (Error err = MakeDirectories(parent)) return err;
  }
  // EEXIST is accepted because another process may create the directory between stat and mkdir.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoError("mkdir", dir, errno);
  return {};
}

Error PrivateDirectory(const std::string& dir) {
  struct stat st {};
  // lstat does not follow a final link, so a symbolic link to a directory is refused with ENOTDIR.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return ErrnoError("stat", dir, errno);
    if (Error err = MakeDirectories(dir)) return err;
    if (::lstat(dir.c_str(), &st) != 0) return ErrnoError("stat", dir, errno);
  }
  if (!S_ISDIR(st.st_mode)) return ErrnoError("check", dir, ENOTDIR);
  if (st.st_uid != ::geteuid()) return ErrnoError("check owner of", dir, EPERM);
  // The mask picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if ((st.st_mode & 077) != 0) return ErrnoError("check mode of", dir, EACCES);
  return {};
}

Result<UniqueFd> OpenLockFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return ErrnoError("open", path, errno);
  struct stat st {};
  // The checks use the open descriptor, so they concern the very file that is returned, even if
  // the path changes meanwhile.
  if (::fstat(fd.get(), &st) != 0) return ErrnoError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return ErrnoError("check", path, EINVAL);
  if (st.st_uid != ::geteuid()) return ErrnoError("check owner of", path, EPERM);
  if ((st.st_mode & 077) != 0) return ErrnoError("check mode of", path, EACCES);
  return fd;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded; other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Result<uint64_t> FreeBytes(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return ErrnoError("statvfs", path, errno);
  // f_bavail counts the blocks open to unprivileged users in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000.
  return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

std::string DirName(const std::string& path) {
  auto pos = path.find_last_of('/');
  // A bare name gives the current directory, while /a gives / and /a/b gives /a.
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string BaseName(const std::string& path) {
  auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace brenvale::base
