// Source verification: makes sure a job's file is still the file that was added, and
// hashes it whole and in part-sized ranges, so that only the bytes described to the
// service are ever uploaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "journal/job.h"
#include "source/errors.h"
#include "source/verified_file.h"

namespace brenvale::source {

// Range length of the range hashes, and the only part size uploads use.
inline constexpr int64_t PartSize = 8'388'608;

// SHA-256 (lowercase hex) of [offset, offset + length) of file, read by position in
// cancel-aware reads. ErrChanged when the file ends before the range does; a read
// error or the context's error as it is.
base::Result<std::string> HashRange(const base::Context& ctx, const VerifiedFile& file,
                                    int64_t offset, int64_t length);

struct Verified {
  VerifiedFile File;                     // open, owned by the caller
  std::string SHA256;                    // whole file
  std::vector<std::string> RangeHashes;  // range i covers [i * PartSize, (i + 1) * PartSize)
};

// Checks the job's file against what the job recorded (path, size, identity, and until
// a whole-file hash is recorded the modification time; after that the hash), opens it
// and hashes it: whole, by range, and whole again to confirm nothing changed meanwhile.
// Any difference gives ErrChanged; a read error or the context's error is returned as
// it is. Nothing stays open on failure. before_read is handed to the opened file (tests).
base::Result<Verified> OpenVerified(const base::Context& ctx, const journal::Job& job,
                                    ReadHook before_read = {});

}  // namespace brenvale::source
