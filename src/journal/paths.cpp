/*
 * Path work on text alone: symbolic links are not resolved, and the path need not exist.
 */
#include "journal/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/files.h"

namespace brenvale::journal {

base::Result<std::string> AbsolutePath(const std::string& path) {
  if (path.empty()) return base::ErrnoError("resolve", path, ENOENT);
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return base::ErrnoError("resolve", path, ec.value());
  // Normalising keeps a trailing slash, which would spoil suffixes such as the reset marker's; the
  // root "/" stays.
  std::string out = abs.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string FileURI(const std::string& absolute_path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";  // empty authority: the path follows
  for (unsigned char c : absolute_path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // A space, byte 0x20, becomes "%20". The unsigned type keeps both indexes within 0 to 15 for
      // bytes above 127.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace brenvale::journal
