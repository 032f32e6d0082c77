// Values fixed when the program is built: channel, version and the deployment
// settings of the service it talks to.
#pragma once

#include <string>

namespace brenvale::buildinfo {

// "release" in release builds, "development" otherwise.
const std::string& Channel();
bool IsRelease();
// The version text, for example "0.3.6".
const std::string& Version();

// The production service origin (https, no path).
const std::string& ProductionOrigin();
// The service's four-character token prefix, for example "bvu_".
const std::string& TokenPrefix();
// The object-storage domain that presigned part URLs live under.
const std::string& PartHostDomain();

}  // namespace brenvale::buildinfo
