/*
 * Mounts a size-limited tmpfs on a new folder and detaches it on destruction. A failed step leaves
 * a reason instead of throwing, so a test has to check the mount before filling it.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace brenvale::testing {

SmallDisk::SmallDisk(std::string folder, const std::string& size) : folder_(std::move(folder)) {
  // An existing folder fails here too (EEXIST), so each disk needs a fresh path.
  if (::mkdir(folder_.c_str(), 0700) != 0) {
    skipReason_ = "cannot create " + folder_ + ": " + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + size + ",mode=0700";
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    skipReason_ = std::string("cannot mount a small file system here (") + std::strerror(errno) +
                  "); needs root or CAP_SYS_ADMIN";
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH lets the unmount go through while a file inside is still open.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::string SmallDisk::Fill() const {
  const std::string filler = folder_ + "/filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  const std::string block(64 * 1024, 'x');
  // Short writes take the last partial block; the next one fails.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // Checked before close, which could overwrite errno.
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
  return filler;
}

}  // namespace brenvale::testing
