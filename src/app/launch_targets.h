// What a launch hands to the running copy, in the order given on its command line:
// upload links as they are, and each run of photos (paths and file:// URIs, which a
// file manager's "Open With" passes) as one spooled hand-off request.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brenvale::app {

// The local path a file:// URI names ("" when it names none: another host, a query, a
// bad escape).
std::string FileURIPath(const std::string& uri);

// Whether text begins with a URI scheme and its colon (a letter, then letters, digits,
// "+", "-" or "."), after the white space and control bytes a browser drops in front of
// an address.
bool BeginsWithScheme(std::string_view text);

// Whether a launch argument is a photo to add (a path or a file: URI) rather than a
// link, and which absolute path it names, resolved against workingDir. Any other
// argument that begins with a scheme is a link, so a link can never name a path; a
// file whose name looks like one is given as ./a:b.jpg or by its absolute path.
bool IsPhotoArgument(const std::string& argument);
std::string PhotoPath(const std::string& argument, const std::string& workingDir);

// Writes the photos of one request; returns its id.
using SpoolPhotos = std::function<base::Result<std::string>(const std::vector<std::string>&)>;

// The activation lines for targets: links unchanged, each run of photos spooled by spool
// and named by its hand-off line. Every link is checked first: one that is no upload
// link fails with platform::ErrInvalidLink before anything is spooled.
base::Result<std::vector<std::string>> ActivationLines(const std::vector<std::string>& targets,
                                                       const std::string& workingDir,
                                                       const SpoolPhotos& spool);

}  // namespace brenvale::app
