// A private temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace brenvale::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file with the given bytes (0600) and returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// Reads a whole file; "" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace brenvale::testing
