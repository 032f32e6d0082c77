// The intake scan: turns dropped files and folders into upload candidates.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "journal/job.h"

namespace brenvale::source {

struct Summary {
  int64_t Accepted = 0;    // candidates handed to emit without error
  int64_t Skipped = 0;     // not a JPEG name, a link, not a regular file, out of size
                           // range, or a path already seen in this scan
  int64_t Unreadable = 0;  // path that cannot be made absolute, walk error, or a JPEG
                           // that cannot be opened or examined
  int64_t Misnamed = 0;    // a photo whose path is not UTF-8: the journal's records and
                           // the service take its name as text, so it could not upload
  friend bool operator==(const Summary&, const Summary&) = default;
};

// Receives one candidate; an error stops the scan.
using Emit = std::function<base::Error(journal::Candidate)>;

// Whether a photo at path can become a job: the journal's records and the service take
// its name as text, so its bytes must be UTF-8.
bool NameIsText(std::string_view path);

// Walks each path depth-first in name order without following symbolic links, calling
// emit on this thread for every JPEG-named regular file of MinBytes to MaxBytes bytes
// whose path is valid UTF-8.
// Problems with single entries are counted, never returned: the error is the context's
// when it ends, or emit's, and the summary then holds the counts up to that point.
std::pair<Summary, base::Error> Scan(const base::Context& ctx,
                                     const std::vector<std::string>& paths, const Emit& emit);

// A photo whose reader (a watch folder) already stat'ed it without following a link,
// found it a regular file and opened it for reading: what it learnt of that file.
struct Examined {
  std::string Path;  // absolute
  int64_t Bytes = 0;
  base::Time ModTime;
  journal::FileID File;
};

// Scan for photos already examined: the same rules for names, sizes and repeated paths,
// without asking the file system again. The candidates carry the examined identity, so
// a file replaced since is refused by the upload's check of it, as after Scan.
std::pair<Summary, base::Error> ScanExamined(const base::Context& ctx,
                                             const std::vector<Examined>& photos, const Emit& emit);

}  // namespace brenvale::source
