/*
 * Turns the discovery record into JSON and back, and guards the folder it lives in. A new record
 * is written in full under a partial name before it takes the final one, so a reader does not meet
 * half a record. Reading tolerates missing fields but refuses text that is not a JSON object.
 */
#include "lightroom/discovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace brenvale::lightroom {

nlohmann::ordered_json ToJSON(const Discovery& d) {
  nlohmann::ordered_json j;
  j["version"] = d.Version;
  j["origin"] = d.Origin;
  j["token"] = d.Token;
  j["instanceId"] = d.InstanceID;
  return j;
}

base::Result<Discovery> readDiscovery(const std::string& path) {
  auto text = base::ReadSmallFile(path, 64 * 1024);
  if (!text.ok()) return text.error();
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return base::ErrnoError("decode", path, EINVAL);
  Discovery d;
  // A field that is missing or not a string keeps its default, so a successful read can still
  // return an empty origin or token.
  auto field = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  if (auto it = j.find("version"); it != j.end() && it->is_number_integer()) {
    d.Version = it->get<int>();
  }
  field("origin", d.Origin);
  field("token", d.Token);
  field("instanceId", d.InstanceID);
  return d;
}

base::Error writeDiscovery(const std::string& dataDir, const Discovery& d) {
  const std::string partial = dataDir + "/lightroom-" + d.InstanceID + ".partial";
  const std::string target = dataDir + "/" + kDiscoveryName;
  auto fd = base::CreateExclusive(partial, 0600);
  if (!fd.ok()) return fd.error();
  if (base::Error err = base::WriteAll(fd->get(), ToJSON(d).dump() + "\n", partial)) {
    fd->reset();
    ::unlink(partial.c_str());
    return err;
  }
  return base::CommitFile(std::move(*fd), partial, target);
}

base::Error privateDirectory(const std::string& dir) {
  base::Error err = base::PrivateDirectory(dir);
  if (!err) return {};
  const auto* sys = err.As<base::SysError>();
  // This is a prefix test: an operation name starting with "check" becomes ErrNotPrivate, and
  // other failures pass through unchanged.
  if (sys && sys->Op.rfind("check", 0) == 0) return ErrNotPrivate;
  return err;
}

base::Result<base::UniqueFd> acquireLock(const std::string& path) {
  auto fd = base::OpenLockFile(path);
  if (!fd.ok()) return fd.error();
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
  if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return base::ErrnoError("lock", path, errno);
  return fd;
}

}  // namespace brenvale::lightroom
