/*
 * Moves a journal, its side files and the spool folder into an archive folder, in two phases that
 * survive a crash between any two steps. prepareQueueReset creates the archive and then a JSON
 * marker naming it; completeQueueReset reads that marker, renames the entries one by one and
 * removes the marker last. The marker on disk is the only state the phases share, so a later
 * process can pick up where an earlier one stopped. StartFresh runs both, or just the second when
 * a marker already exists, and then opens a journal at the vacated path.
 */
#include "journal/reset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/files.h"
#include "base/random.h"
#include "journal/errors.h"
#include "journal/paths.h"
#include "journal/store.h"

namespace brenvale::journal {

const char* const kResetReadme =
    "Saved upload list and temporary Lightroom photos.\n"
    "\n"
    "Quit BRENVALE Uploader before restoring. Move the saved queue files and lightroom-spool "
    "back into the parent folder together, after preserving any newer upload list. The saved "
    "list keeps its original format and photo paths; do not merge it into a running queue.\n";

namespace {

constexpr off_t kMaxMarkerBytes = 4096;
constexpr const char* kSpoolFolder = "lightroom-spool";

struct Entry {
  std::string name;
  bool folder;
};

// What moves, in order.
std::vector<Entry> resetEntries(const std::string& journal_name) {
  // For a journal named queue.db this gives queue.db, queue.db-wal, queue.db-shm, queue.db-journal
  // and lightroom-spool. Both phases walk this list, so what is checked up front is also what
  // moves.
  std::vector<Entry> entries = {{journal_name, false}};
  for (const char* suffix : kSidecarSuffixes) entries.push_back({journal_name + suffix, false});
  entries.push_back({kSpoolFolder, true});
  return entries;
}

// The cause has to stay recognisable inside the wrapper: StartFresh tests for errStaleReset on
// errors that have passed through here.
base::Error failed(const base::Error& cause) {
  return base::Errorf("{}: {}", ErrResetFailed, cause);
}

base::Error joined(const base::Error& a, const base::Error& b) {
  if (!a) return b;
  if (!b) return a;
  return base::Errorf("{}\n{}", a, b);
}

// Whether the entry is present; an error when it has the wrong kind (a link never
// has the right one).
base::Result<bool> checkEntry(const std::string& dir, const Entry& entry) {
  std::string p = dir + "/" + entry.name;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return base::ErrnoError("stat", p, errno);
  }
  bool right = entry.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!right) return base::Errorf("{}: {}", errResetEntryKind, p);
  return true;
}

// Writes data to a new file and flushes it; failures of the write, flush and close
// are all reported.
base::Error writeNewFile(const std::string& p, std::string_view data) {
  auto fd = base::CreateExclusive(p, 0600);
  if (!fd.ok()) return fd.error();
  base::Error err = base::WriteAll(fd->get(), data, p);
  if (::fsync(fd->get()) != 0) err = joined(err, base::ErrnoError("sync", p, errno));
  // release() gives up ownership first, so the descriptor is closed once and a failing close can
  // still be reported.
  if (::close(fd->release()) != 0) err = joined(err, base::ErrnoError("close", p, errno));
  return err;
}

base::Result<std::string> randomDigits() {
  auto hex = base::RandomHex(4);
  if (!hex.ok()) return hex.error();
  // Leading zeros vanish in the conversion: hex 00ff becomes 255, so the length of the result
  // varies.
  return std::to_string(std::stoul(*hex, nullptr, 16));
}

// The archive's name when the marker is sound, else a stale-reset error.
base::Result<std::string> parseMarker(std::string_view text, const std::string& journal_name) {
  // With exceptions turned off, malformed text yields a discarded value, which the next check
  // rejects.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  base::Error invalid = base::Errorf("{}: invalid reset marker", errStaleReset);
  if (doc.is_discarded() || !doc.is_object()) return invalid;
  auto version = doc.find("version");
  auto backup = doc.find("backup");
  if (version == doc.end() || !version->is_number_integer() || version->get<int64_t>() != 1) {
    return invalid;
  }
  if (backup == doc.end() || !backup->is_string()) return invalid;
  std::string name = backup->get<std::string>();
  std::string prefix = journal_name + ".saved-";
  // The name is joined to the journal's folder, so it must be a single component belonging to this
  // journal. For queue.db, queue.db.saved-255 passes, while ../queue.db.saved-255 and
  // other.db.saved-255 do not.
  if (name.find('/') != std::string::npos || name.rfind(prefix, 0) != 0) return invalid;
  return name;
}

}  // namespace

std::string resetMarkerPath(const std::string& path) { return path + ".reset.json"; }

base::Error prepareQueueReset(const std::string& path) {
  const std::string dir = base::DirName(path);
  const std::string journal_name = base::BaseName(path);
  // An entry of the wrong kind stops the reset here, before anything is created. Absent entries
  // are fine.
  for (const Entry& entry : resetEntries(journal_name)) {
    auto present = checkEntry(dir, entry);
    if (!present.ok()) return present.error();
  }

  std::string archive_name;
  for (int attempt = 0;; ++attempt) {
    auto digits = randomDigits();
    if (!digits.ok()) return digits.error();
    archive_name = journal_name + ".saved-" + *digits;
    std::string archive = dir + "/" + archive_name;
    if (::mkdir(archive.c_str(), 0700) == 0) break;
    // Only a name collision is worth another number; attempts 0 to 100 allow 101 tries before the
    // collision itself is returned.
    if (errno != EEXIST || attempt == 100) return base::ErrnoError("mkdir", archive, errno);
  }
  const std::string archive = dir + "/" + archive_name;
  // The archive's contents are flushed before a marker can refer to it.
  if (base::Error err = writeNewFile(archive + "/README.txt", kResetReadme)) return err;
  if (base::Error err = base::SyncDir(archive)) return err;

  nlohmann::ordered_json marker;
  marker["version"] = 1;
  marker["backup"] = archive_name;
  std::string text =
      marker.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";

  // The marker is written under a temporary name because its mere presence at the final path makes
  // completeQueueReset act; a failed write must leave nothing there.
  std::string temp;
  base::UniqueFd fd;
  for (int attempt = 0;; ++attempt) {
    auto digits = randomDigits();
    if (!digits.ok()) return digits.error();
    temp = dir + "/.queue-reset-" + *digits + ".pending";
    auto created = base::CreateExclusive(temp, 0600);
    if (created.ok()) {
      fd = std::move(*created);
      break;
    }
    if (base::ErrnoOf(created.error()) != EEXIST || attempt == 100) return created.error();
  }
  if (base::Error err = base::WriteAll(fd.get(), text, temp)) {
    fd.reset();
    ::unlink(temp.c_str());
    return err;
  }
  return base::CommitFile(std::move(fd), temp, resetMarkerPath(path));
}

base::Error completeQueueReset(const std::string& path) {
  const std::string dir = base::DirName(path);
  const std::string journal_name = base::BaseName(path);
  const std::string marker_path = resetMarkerPath(path);

  struct stat st {};
  if (::lstat(marker_path.c_str(), &st) != 0) {
    // No marker means no reset is pending, which is success.
    if (errno == ENOENT) return {};
    return failed(base::ErrnoError("stat", marker_path, errno));
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxMarkerBytes) return failed(errInvalidResetMarker);

  auto text = base::ReadSmallFile(marker_path, kMaxMarkerBytes);
  if (!text.ok()) {
    // The file may have grown since lstat measured it, so a read that hits the limit gets the same
    // error as the size check above.
    return failed(base::ErrnoOf(text.error()) == EFBIG ? errInvalidResetMarker : text.error());
  }

  auto archive_name = parseMarker(*text, journal_name);
  if (!archive_name.ok()) return failed(archive_name.error());
  const std::string archive = dir + "/" + *archive_name;
  if (::lstat(archive.c_str(), &st) != 0) {
    if (errno == ENOENT) return failed(base::Errorf("{}: archive is missing", errStaleReset));
    return failed(base::ErrnoError("stat", archive, errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    return failed(base::Errorf("{}: archive is not a directory", errStaleReset));
  }

  // Makes the names of the marker and the archive durable before the first rename depends on them.
  if (base::Error err = base::SyncDir(dir)) return failed(err);
  for (const Entry& entry : resetEntries(journal_name)) {
    auto present = checkEntry(dir, entry);
    if (!present.ok()) return failed(present.error());
    if (!*present) continue;  // moved before an interruption, or never there
    std::string from = dir + "/" + entry.name;
    std::string to = archive + "/" + entry.name;
    // rename would silently replace an existing file, so a name already taken in the archive stops
    // the move instead.
    if (::lstat(to.c_str(), &st) == 0)
      return failed(base::Errorf("{}: {}", errArchiveHasEntry, to));
    if (errno != ENOENT) return failed(base::ErrnoError("stat", to, errno));
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return failed(base::ErrnoError("rename", from, errno));
    }
    // The new name is flushed before the removal of the old one.
    if (base::Error err = base::SyncDir(archive)) return failed(err);
    if (base::Error err = base::SyncDir(dir)) return failed(err);
  }
  // Not redundant: a rerun skips entries that an interrupted run renamed but may not have flushed,
  // so the loop can end without any sync.
  if (base::Error err = base::SyncDir(archive)) return failed(err);
  if (base::Error err = base::SyncDir(dir)) return failed(err);
  if (::unlink(marker_path.c_str()) != 0) {
    return failed(base::ErrnoError("remove", marker_path, errno));
  }
  // If a power cut undid the removal, the marker would return and the next run would try to
  // archive the newly opened journal.
  if (base::Error err = base::SyncDir(dir)) return failed(err);
  return {};
}

base::Result<std::unique_ptr<Store>> StartFresh(const base::Context& ctx, const std::string& path,
                                                OpenOptions options) {
  // Cancellation is checked before anything is touched; the move itself does not look at ctx.
  if (base::Error err = ctx.Err()) return err;
  auto abs = AbsolutePath(path);
  if (!abs.ok()) return failed(abs.error());

  std::string marker_path = resetMarkerPath(*abs);
  struct stat st {};
  if (::lstat(marker_path.c_str(), &st) != 0) {
    if (errno != ENOENT) return failed(base::ErrnoError("stat", marker_path, errno));
    if (base::Error err = prepareQueueReset(*abs)) return failed(err);
  }
  // Otherwise a reset is already under way: finish it.

  base::Error err = completeQueueReset(*abs);
  // A stale marker or missing archive gets one new archive and marker. A second failure of any
  // kind is returned.
  if (base::Is(err, errStaleReset)) {
    if (base::Error prep = prepareQueueReset(*abs)) return failed(prep);
    err = completeQueueReset(*abs);
  }
  // Already wrapped by completeQueueReset, unlike the errors from prepareQueueReset.
  if (err) return err;
  return Open(ctx, *abs, options);
}

}  // namespace brenvale::journal
