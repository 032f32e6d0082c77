#include "platform/handoff_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/random.h"
#include "base/time.h"

namespace brenvale::platform {

namespace {

constexpr char kFolder[] = "/handoff";
constexpr char kSuffix[] = ".req";
constexpr char kLinePrefix[] = "handoff:";
// The first record names the format; each path is a record "path", a tab and the path,
// and each part of a destination one of its tag, a tab and the value. Records end with
// a NUL byte. A path cannot hold one, but the service's names and ids can: from version
// 2 on every value is written with a backslash before each backslash, and a NUL as a
// backslash and "0". Version 1 wrote values as they were; its requests are still read,
// as a request written before an upgrade is added at the next start.
constexpr char kHeader[] = "brenvale-handoff 2";
constexpr char kHeaderV1[] = "brenvale-handoff 1";
constexpr char kPathTag[] = "path";
constexpr char kAccountTag[] = "account";
constexpr char kOriginTag[] = "origin";
constexpr char kGalleryTag[] = "gallery";
constexpr char kSceneTag[] = "scene";
constexpr char kNameTag[] = "name";
// Far above any list a file manager or a script hands over.
constexpr size_t kMaxRequestBytes = 64u << 20;

std::string folderOf(const std::string& dataDir) { return dataDir + kFolder; }

// A new id: the time first, so that ids sort in the order they were made.
base::Result<std::string> newID() {
  // The random half keeps ids apart that are made in the same nanosecond; their order among
  // themselves is then arbitrary.
  auto random = base::RandomHex(8);
  if (!random.ok()) return random.error();
  // Sixteen digits and the terminating NUL. The zero padding makes text order match number order;
  // unpadded, "a" would sort after "10".
  char time[17];
  std::snprintf(time, sizeof time, "%016llx",
                static_cast<unsigned long long>(base::Time::Now().UnixNanos()));
  return time + *random;
}
std::string pathOf(const std::string& dataDir, const std::string& id) {
  return folderOf(dataDir) + "/" + id + kSuffix;
}

bool isDestinationTag(const std::string& tag) {
  return tag == kAccountTag || tag == kOriginTag || tag == kGalleryTag || tag == kSceneTag ||
         tag == kNameTag;
}

void appendEscaped(std::string& out, const std::string& value) {
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
}

// The value escaped by appendEscaped; nothing for an escape it does not write.
std::optional<std::string> unescaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    if (value[i] == '\\') {
      out += '\\';
    } else if (value[i] == '0') {
      out += '\0';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// The fixed alphabet has no slash or dot, so an id that passes can be joined to a path without
// leading out of the folder.
bool IsHandoffID(const std::string& id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string HandoffLine(const std::string& id) { return kLinePrefix + id; }

std::string HandoffLineID(const std::string& line) {
  const std::string prefix = kLinePrefix;
  // rfind from position 0 matches only at the start of the line.
  if (line.rfind(prefix, 0) != 0) return "";
  std::string id = line.substr(prefix.size());
  return IsHandoffID(id) ? id : "";
}

base::Result<std::string> SpoolHandoff(const std::string& dataDir, const HandoffRequest& request) {
  if (base::Error err = base::PrivateDirectory(folderOf(dataDir))) return err;
  auto made = newID();
  if (!made.ok()) return made.error();
  const std::string& id = *made;

  std::string data = kHeader;
  data.push_back('\0');
  auto add = [&](const char* tag, const std::string& value) {
    data += tag;
    data += '\t';
    appendEscaped(data, value);
    data.push_back('\0');
  };
  if (const auto& d = request.Destination) {
    add(kAccountTag, d->Account);
    add(kOriginTag, d->Origin);
    add(kGalleryTag, d->Gallery);
    add(kSceneTag, d->Scene);
    add(kNameTag, d->Name);
  }
  for (const auto& path : request.Paths) add(kPathTag, path);
  if (base::Error err = base::WriteFileDurable(pathOf(dataDir, id), data, 0600)) return err;
  return id;
}

base::Result<HandoffRequest> ReadHandoff(const std::string& dataDir, const std::string& id) {
  if (!IsHandoffID(id)) return ErrHandoffDamaged;
  auto read = base::ReadSmallFile(pathOf(dataDir, id), kMaxRequestBytes);
  if (!read.ok()) {
    return base::ErrnoOf(read.error()) == EFBIG ? ErrHandoffDamaged : read.error();
  }
  const std::string& data = *read;

  std::vector<std::string> records;
  size_t start = 0;
  while (start < data.size()) {
    const size_t end = data.find('\0', start);
    if (end == std::string::npos) return ErrHandoffDamaged;  // cut short
    records.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  if (records.empty() || (records.front() != kHeader && records.front() != kHeaderV1))
    return ErrHandoffDamaged;
  const bool escaped = records.front() == kHeader;
  HandoffRequest request;
  HandoffDestination destination;
  bool hasDestination = false;
  std::set<std::string> seen;
  for (size_t i = 1; i < records.size(); ++i) {
    const std::string& record = records[i];
    const size_t tab = record.find('\t');
    if (tab == std::string::npos) continue;
    const std::string tag = record.substr(0, tab);
    std::string value = record.substr(tab + 1);
    if (escaped) {
      auto plain = unescaped(value);
      if (!plain) return ErrHandoffDamaged;
      value = std::move(*plain);
    }
    // Records of kinds this version does not know are passed over.
    if (tag == kPathTag) {
      request.Paths.push_back(std::move(value));
    } else if (isDestinationTag(tag) && !seen.insert(tag).second) {
      // Each part of a destination is written once: a second one is not this request's.
      return ErrHandoffDamaged;
    } else if (tag == kAccountTag) {
      destination.Account = std::move(value);
    } else if (tag == kOriginTag) {
      destination.Origin = std::move(value);
    } else if (tag == kGalleryTag) {
      destination.Gallery = std::move(value);
      hasDestination = true;
    } else if (tag == kSceneTag) {
      destination.Scene = std::move(value);
    } else if (tag == kNameTag) {
      destination.Name = std::move(value);
    }
  }
  if (hasDestination) {
    if (destination.Account.empty() || destination.Origin.empty() || destination.Gallery.empty())
      return ErrHandoffDamaged;
    request.Destination = std::move(destination);
  }
  return request;
}

base::Error RemoveHandoff(const std::string& dataDir, const std::string& id) {
  if (!IsHandoffID(id)) return ErrHandoffDamaged;
  const std::string path = pathOf(dataDir, id);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return base::ErrnoError("unlink", path, errno);
  // Without this flush a crash could bring the removed file back, and the next start would find
  // the request again.
  return base::SyncDir(folderOf(dataDir));
}

std::vector<std::string> SpooledHandoffs(const std::string& dataDir) {
  std::vector<std::string> ids;
  // A folder that cannot be opened, such as one not made yet, gives an empty list and no error.
  DIR* dir = ::opendir(folderOf(dataDir).c_str());
  if (!dir) return ids;
  const std::string suffix = kSuffix;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // A request's file name has 36 characters: 32 of id and 4 of suffix. The "copies" folder lies
    // in the same place and is skipped for lack of the suffix.
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    name.resize(name.size() - suffix.size());
    if (IsHandoffID(name)) ids.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no particular order; the leading time in each id makes this sort oldest first.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string HandoffCopies(const std::string& dataDir) { return folderOf(dataDir) + "/copies"; }

base::Result<std::string> CopyForHandoff(const std::string& dataDir, const std::string& path) {
  auto source = base::OpenNoFollow(path);
  if (!source.ok()) return source.error();
  struct stat st {};
  // The type is read from the open descriptor, so it describes the very file that is copied even
  // if the path is replaced meanwhile.
  if (::fstat(source->get(), &st) != 0) return base::ErrnoError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return ErrNotAFile;

  const std::string copies = HandoffCopies(dataDir);
  if (base::Error err = base::PrivateDirectory(copies)) return err;
  auto id = newID();
  if (!id.ok()) return id.error();
  // A folder for each copy lets two photos with the same file name keep it.
  const std::string folder = copies + "/" + *id;
  if (::mkdir(folder.c_str(), 0700) != 0) return base::ErrnoError("mkdir", folder, errno);
  const std::string temp = folder + "/.partial";
  const std::string copy = folder + "/" + base::BaseName(path);
  auto out = base::CreateExclusive(temp, 0600);
  // A failed create sets err, which skips the loop and the close below, so out is not used without
  // a file.
  base::Error err = out.ok() ? base::Error() : out.error();
  std::vector<char> buffer(1 << 20);
  while (!err) {
    ssize_t n = ::read(source->get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read leaves err empty and the loop tries again; any other failure ends it
      // at the loop's condition.
      if (errno != EINTR) err = base::ErrnoError("read", path, errno);
      continue;
    }
    err = base::WriteAll(out->get(), std::string_view(buffer.data(), static_cast<size_t>(n)), temp);
  }
  // Closed by hand because close can report a late write error. release gives up ownership first,
  // so the descriptor is not closed a second time.
  if (!err && ::close(out->release()) != 0) err = base::ErrnoError("close", temp, errno);
  if (!err && ::rename(temp.c_str(), copy.c_str()) != 0)
    err = base::ErrnoError("rename", copy, errno);
  // Reached with the first error kept. The folder holds at most the partial file, so unlinking
  // that lets rmdir succeed.
  if (err) {
    ::unlink(temp.c_str());
    ::rmdir(folder.c_str());
    return err;
  }
  return copy;
}

base::Error FlushHandoffCopies(const std::string& dataDir) {
  // One flush of the file system for all copies: a flush per file would cost more
  // than the copies themselves.
  const std::string copies = HandoffCopies(dataDir);
  base::UniqueFd dir(::open(copies.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return base::ErrnoError("open", copies, errno);
  // syncfs takes any descriptor on the file system, so the folder's own is enough to flush the
  // files below it.
  if (::syncfs(dir.get()) != 0) return base::ErrnoError("syncfs", copies, errno);
  return {};
}

bool IsHandoffCopy(const std::string& dataDir, const std::string& path) {
  const std::string copies = HandoffCopies(dataDir) + "/";
  const std::string folder = base::DirName(path);
  return path.rfind(copies, 0) == 0 && base::DirName(folder) + "/" == copies &&
         IsHandoffID(base::BaseName(folder));
}

base::Error RemoveHandoffCopy(const std::string& dataDir, const std::string& copy) {
  // Only a copy this module made.
  if (!IsHandoffCopy(dataDir, copy)) return {};
  const std::string folder = base::DirName(copy);
  if (::unlink(copy.c_str()) != 0 && errno != ENOENT)
    return base::ErrnoError("unlink", copy, errno);
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY)
    return base::ErrnoError("rmdir", folder, errno);
  return {};
}

}  // namespace brenvale::platform
