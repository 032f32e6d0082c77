/*
 * Turns launch arguments into the lines sent to the running copy. ActivationLines works in two
 * passes: the first sorts each target into photo or link through IsPhotoArgument and PhotoPath and
 * can refuse the whole launch, the second spools and builds the lines. PhotoPath leaves file URIs
 * to FileURIPath, and an empty path is the signal between these functions for "not a local photo".
 */
#include "app/launch_targets.h"

#include <filesystem>

#include "base/files.h"
#include "platform/handoff_spool.h"
#include "platform/url.h"

namespace brenvale::app {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The argument must be longer than the scheme, so a bare "file:" does not match and
// IsPhotoArgument treats it as a link.
bool hasScheme(const std::string& argument, const std::string& scheme) {
  return argument.size() > scheme.size() &&
         base::EqualFold(std::string_view(argument).substr(0, scheme.size()), scheme);
}

}  // namespace

std::string FileURIPath(const std::string& uri) {
  if (!hasScheme(uri, "file://")) return "";
  std::string rest = uri.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return "";
  const std::string host = rest.substr(0, slash);
  if (!host.empty() && !base::EqualFold(host, "localhost")) return "";
  rest = rest.substr(slash);
  // Only a raw "?" or "#" is refused; the check runs before decoding, so a file name holding one
  // can still be given as %3F or %23.
  if (rest.find_first_of("?#") != std::string::npos) return "";
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    if (i + 2 >= rest.size()) return "";
    const int high = hexValue(rest[i + 1]), low = hexValue(rest[i + 2]);
    // %00 is refused because a zero byte would cut the path short where it is used as a C string.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return "";
    // For "%20", high is 2 and low is 0, giving byte 32, a space.
    path.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return path;
}

bool BeginsWithScheme(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (i == text.size() || !letter(text[i])) return false;
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    // A "/" before any colon ends the search, so "dir/a:b.jpg" is a path while "a:b.jpg" counts as
    // a link.
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool IsPhotoArgument(const std::string& argument) {
  if (argument.empty()) return false;
  if (hasScheme(argument, "file:")) return true;
  return !BeginsWithScheme(argument);
}

std::string PhotoPath(const std::string& argument, const std::string& workingDir) {
  std::string path = hasScheme(argument, "file:") ? FileURIPath(argument) : argument;
  if (path.empty()) return "";
  std::filesystem::path resolved(path);
  if (resolved.is_relative()) resolved = std::filesystem::path(workingDir) / resolved;
  // Normalised by text alone, without touching the disk: "../x.jpg" in /home/u gives /home/x.jpg.
  return resolved.lexically_normal().string();
}

base::Result<std::vector<std::string>> ActivationLines(const std::vector<std::string>& targets,
                                                       const std::string& workingDir,
                                                       const SpoolPhotos& spool) {
  // Each target's photo path, or "" for a link. A file URI that names no local file is
  // no photo: it is checked as a link and refused like any other text that is none.
  std::vector<std::string> paths;
  for (const auto& target : targets) {
    paths.push_back(IsPhotoArgument(target) ? PhotoPath(target, workingDir) : "");
    if (paths.back().empty() && !platform::ParseURL(target).ok()) return platform::ErrInvalidLink;
  }

  std::vector<std::string> lines;
  std::vector<std::string> photos;
  // Ends the current run of photos. Doing nothing on an empty run lets it be called before every
  // link and after the last target: photo, photo, link, photo gives three lines from two spooled
  // requests.
  auto flush = [&]() -> base::Error {
    if (photos.empty()) return {};
    auto id = spool(photos);
    if (!id.ok()) return id.error();
    lines.push_back(platform::HandoffLine(*id));
    photos.clear();
    return {};
  };
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!paths[i].empty()) {
      photos.push_back(paths[i]);
      continue;
    }
    if (base::Error err = flush()) return err;
    lines.push_back(targets[i]);
  }
  if (base::Error err = flush()) return err;
  return lines;
}

}  // namespace brenvale::app
