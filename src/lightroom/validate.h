// Checks the bridge applies to what the plug-in sends: identifiers, catalog paths, and
// the identity of the catalog file on disk.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace brenvale::lightroom {

inline const base::Error ErrCatalogNotRegular = base::Error::New("catalog is not a regular file");

// 1 to 256 bytes without NUL, CR or LF.
bool validID(std::string_view id);

// An absolute path of 1 to 4096 bytes ending in ".lrcat" (any letter case), without
// NUL, CR or LF.
bool validCatalogPath(std::string_view path);

// True when text holds none of NUL, CR and LF.
bool noLineBreaks(std::string_view text);

// True when name ends in suffix, compared without regard to ASCII letter case.
bool hasSuffixFold(std::string_view name, std::string_view suffix);

// "device:inode" of the catalog file, read without following a final link. Ties a run
// to the catalog file itself, so a copied or replaced catalog no longer matches.
base::Result<std::string> catalogIdentity(const std::string& path);

}  // namespace brenvale::lightroom
