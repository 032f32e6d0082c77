/*
 * Turns build-time macros into strings: each value getter fills a local static on its first call
 * and returns a reference to it from then on, so it also works during static initialisation.
 */
#include "buildinfo/buildinfo.h"

#include "buildinfo/build_values.h"

namespace brenvale::buildinfo {

const std::string& Channel() {
  static const std::string value = BRENVALE_BUILD_CHANNEL;
  return value;
}

// An exact, case-sensitive match; any other channel text counts as not release.
bool IsRelease() { return Channel() == "release"; }

const std::string& Version() {
  static const std::string value = BRENVALE_BUILD_VERSION;
  return value;
}

const std::string& ProductionOrigin() {
  static const std::string value = BRENVALE_BUILD_PRODUCTION_ORIGIN;
  return value;
}

const std::string& TokenPrefix() {
  static const std::string value = BRENVALE_BUILD_TOKEN_PREFIX;
  return value;
}

const std::string& PartHostDomain() {
  static const std::string value = BRENVALE_BUILD_PART_HOST_DOMAIN;
  return value;
}

}  // namespace brenvale::buildinfo
