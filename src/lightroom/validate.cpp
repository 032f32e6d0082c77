/*
 * Checks strings and the catalog file by plain byte comparison and one lstat, without changing
 * anything or keeping state.
 */
#include "lightroom/validate.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/files.h"

namespace brenvale::lightroom {

bool noLineBreaks(std::string_view text) {
  // The explicit length matters: the literal starts with NUL, so without it the set would be empty
  // and every text would pass.
  return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool hasSuffixFold(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  std::string_view tail = name.substr(name.size() - suffix.size());
  // Folds only A to Z, independent of locale: for "a.JPG" and ".jpg" the tail is ".JPG", which
  // folds to a match.
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = tail[i];
    char b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool validID(std::string_view id) { return !id.empty() && id.size() <= 256 && noLineBreaks(id); }

bool validCatalogPath(std::string_view path) {
  return !path.empty() && path.size() <= 4096 && path.front() == '/' &&
         hasSuffixFold(path, ".lrcat") && noLineBreaks(path);
}

base::Result<std::string> catalogIdentity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return base::ErrnoError("lstat", path, errno);
  if (!S_ISREG(st.st_mode)) return ErrCatalogNotRegular;
  return fmt::format("{}:{}", static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

}  // namespace brenvale::lightroom
