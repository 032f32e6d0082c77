// Errors of the source package, recognised by identity.
#pragma once

#include "base/error.h"

namespace brenvale::source {

// The job's file is gone, replaced, unreadable or no longer holds the bytes that were
// described to the service.
inline const base::Error ErrChanged = base::Error::New("source unavailable or changed");

// The name is a symbolic link (the scan skips it instead of counting it unreadable).
inline const base::Error errLink = base::Error::New("symbolic link");

}  // namespace brenvale::source
