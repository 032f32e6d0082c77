// A small file system of its own (tmpfs) for tests that run a folder out of space.
// Mounting needs root or CAP_SYS_ADMIN: where it is not allowed, mounted() is false and
// skipReason() says why, for GTEST_SKIP.
#pragma once

#include <string>

namespace brenvale::testing {

class SmallDisk {
 public:
  // Creates folder (0700) and mounts size bytes of tmpfs on it.
  SmallDisk(std::string folder, const std::string& size);
  ~SmallDisk();  // unmounts
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& skipReason() const { return skipReason_; }
  const std::string& path() const { return folder_; }
  std::string operator/(const std::string& name) const { return folder_ + "/" + name; }

  // Fills the file system to its last byte with one file and returns its path; the
  // write that ends it must fail with ENOSPC.
  std::string Fill() const;

 private:
  std::string folder_;
  std::string skipReason_;
  bool mounted_ = false;
};

}  // namespace brenvale::testing
