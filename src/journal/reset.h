// Setting an unusable journal aside: the journal file, SQLite's side files and the
// Lightroom spool move together into a new archive folder beside them. A marker file
// written before anything moves makes the move crash-safe: until it is gone, every
// Open and StartFresh first finishes the move.
#pragma once

#include <string>

#include "base/error.h"

namespace brenvale::journal {

// The marker or its archive is unusable; StartFresh recovers with a new archive, Open
// does not.
inline const base::Error errStaleReset = base::Error::New("saved upload archive is unavailable");
inline const base::Error errResetEntryKind =
    base::Error::New("saved upload location is not a regular file or directory");
inline const base::Error errInvalidResetMarker =
    base::Error::New("invalid saved upload reset marker");
inline const base::Error errArchiveHasEntry =
    base::Error::New("saved upload archive already has this entry");

// The text of README.txt in every archive folder.
extern const char* const kResetReadme;

// The marker's path for the journal at path.
std::string resetMarkerPath(const std::string& path);

// Finishes a pending reset of the journal at path (absolute), if there is one. Every
// failure Is ErrResetFailed.
base::Error completeQueueReset(const std::string& path);

// Creates the archive folder and the marker for the journal at path (absolute);
// moves nothing.
base::Error prepareQueueReset(const std::string& path);

}  // namespace brenvale::journal
