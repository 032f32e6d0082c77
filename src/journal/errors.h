// The journal's fixed errors. Callers recognise them by identity (base::Is), also
// when wrapped with added context.
#pragma once

#include "base/error.h"

namespace brenvale::journal {

// Opening.
inline const base::Error ErrUnsupportedVersion =
    base::Error::New("saved queue version is not supported");
inline const base::Error ErrNotRegularFile = base::Error::New("journal must be a regular file");
inline const base::Error ErrIntegrity = base::Error::New("saved queue failed integrity validation");
inline const base::Error ErrOwnership =
    base::Error::New("saved queue has incomplete ownership records");

// Upload jobs.
inline const base::Error ErrDestinationRequired = base::Error::New("verified destination required");
// The owner watches that folder already.
inline const base::Error ErrWatchedAlready = base::Error::New("folder is watched already");
inline const base::Error ErrInvalidPhoto = base::Error::New("invalid photo");
inline const base::Error ErrInvalidControl = base::Error::New("invalid control");
// A stored job record that cannot be read back.
inline const base::Error ErrInvalidJob = base::Error::New("saved upload record is invalid");

// Setting the journal aside.
inline const base::Error ErrResetFailed = base::Error::New("saved uploads could not be set aside");

}  // namespace brenvale::journal
