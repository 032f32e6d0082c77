// The export spool: a private folder where every accepted export is copied under a
// name of our own, verified, and kept until its upload has ended, so the plug-in may
// delete its own file as soon as the bridge has taken it. Space is accounted as each
// export's budget in the journal; reconciliation frees the files of finished uploads
// and removes whatever no export owns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/context.h"
#include "base/result.h"
#include "journal/job.h"
#include "journal/lightroom_records.h"

namespace brenvale::journal {
class Store;
}

namespace brenvale::lightroom {

// Why an export was not taken into the spool.
inline const base::Error ErrChooseJPEG = base::Error::New("choose an exported JPEG");
inline const base::Error ErrExportUnopenable =
    base::Error::New("exported photo could not be opened");
inline const base::Error ErrExportSize =
    base::Error::New("export must be a JPEG no larger than 100 MB");
inline const base::Error ErrExportNotJPEG = base::Error::New("export must be a supported JPEG");
inline const base::Error ErrExportChanged = base::Error::New("export changed while being saved");
inline const base::Error ErrSavedUnverified = base::Error::New("saved photo could not be verified");

// Longest export file name we take, and the largest image side.
inline constexpr size_t kMaxExportNameBytes = 240;
inline constexpr int64_t kMaxImageSide = 12'000;

using FreeBytesFunc = std::function<base::Result<int64_t>(const std::string& path)>;

// Free space for this user on the file system holding path.
base::Result<int64_t> freeBytes(const std::string& path);

// A verified copy in the spool: the intake scan's description of the spool file (with
// the export's own file name) and the SHA-256 of its bytes.
struct SpooledExport {
  journal::Candidate Candidate;
  std::string Digest;
};

class Spool {
 public:
  // store may be null for a spool that only copies (tests); reconcile needs it.
  Spool(std::string dir, journal::Store* store, FreeBytesFunc freeBytes, int64_t freeReserve,
        base::Clock& clock);

  const std::string& dir() const { return dir_; }
  // The spool file of an accepted export.
  std::string ownedPath(const std::string& jobID) const;

  // Copies the export at path into ownedPath(e.JobID) and verifies the copy. On failure
  // no partial file remains, and no final file either unless the copy was made and
  // then failed verification (the next reconcile removes it).
  base::Result<SpooledExport> copyExport(const base::Context& ctx,
                                         const journal::LightroomExport& e,
                                         const std::string& path);

  // Expires stale reservations, releases the files of finished uploads and removes
  // spool files no accepted export owns.
  base::Error reconcile(const base::Context& ctx);

 private:
  std::string dir_;
  journal::Store* store_;
  FreeBytesFunc freeBytes_;
  int64_t freeReserve_;
  base::Clock& clock_;
};

}  // namespace brenvale::lightroom
