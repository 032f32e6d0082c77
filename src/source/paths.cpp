/*
 * Turns path text into one absolute spelling, so that the scan can compare paths as plain strings,
 * and tests and joins names. absolutePath refuses bad input first, puts the working folder before
 * a relative path, and leaves the cleaning to cleanAbsolute.
 */
#include "source/paths.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files.h"

namespace brenvale::source {

namespace {

const base::Error errEmptyPath = base::Error::New("empty path");
// The system reads a path only up to a NUL: one holding it would name another file.
const base::Error errNulInPath = base::Error::New("path holds a NUL");

// Expects a path that starts with "/" and does not check it. The parts are views into path, not
// copies. "/a/./b//../c" collects a and b, drops b at "..", adds c and gives "/a/c".
std::string cleanAbsolute(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      // At the root ".." has nothing to remove, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  if (parts.empty()) return "/";
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

}  // namespace

base::Result<std::string> absolutePath(std::string_view path) {
  if (path.empty()) return errEmptyPath;
  if (path.find('\0') != std::string_view::npos) return errNulInPath;
  if (path.front() == '/') return cleanAbsolute(path);
  std::vector<char> buf(4096);
  // ERANGE only means the buffer is too small, so it doubles from 4096 until the folder fits.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return base::ErrnoError("getcwd", "", errno);
    buf.resize(buf.size() * 2);
  }
  std::string joined(buf.data());
  joined += '/';
  joined += path;
  return cleanAbsolute(joined);
}

bool isJPEGName(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Searching after the last slash keeps a folder's dot out: "/a.jpg/b" has no extension.
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = base.substr(dot);
  // Folds ASCII letters only, whatever the locale; lower must already be in lower case.
  auto equalsFolded = [](std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      char c = a[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[k]) return false;
    }
    return true;
  };
  return equalsFolded(ext, ".jpg") || equalsFolded(ext, ".jpeg");
}

std::string joinPath(const std::string& parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out += parent;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace brenvale::source
