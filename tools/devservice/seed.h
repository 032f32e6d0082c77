// The galleries the service starts with: a seed file, or a built-in sample that spans
// several pages and has the awkward cases (repeated and empty scene titles, a gallery
// without scenes, a second account).
#pragma once

#include <string>

#include "base/result.h"
#include "devservice/state.h"

namespace brenvale::devservice {

Catalog SampleCatalog();
base::Result<Catalog> LoadSeed(const std::string& path);

}  // namespace brenvale::devservice
