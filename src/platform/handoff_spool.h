// Photos handed over by another program or a later launch, kept in the data folder's
// "handoff" folder until the running copy has added them. A request is written whole
// (durably, then renamed into place) before its line goes over the activation channel,
// so a hand-off that was acknowledged survives a crash of the running copy: it is
// found again at the next start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace brenvale::platform {

inline const base::Error ErrHandoffDamaged = base::Error::New("hand-off request is damaged");

// A request's id: 32 lowercase hex digits that sort in the order the requests were made.
bool IsHandoffID(const std::string& id);

// The activation line that names the request id ("handoff:" and the id), and the id
// such a line names ("" when it names none).
std::string HandoffLine(const std::string& id);
std::string HandoffLineID(const std::string& line);

// Where a command's photos go, settled before the request was acknowledged.
struct HandoffDestination {
  std::string Account;
  std::string Origin;
  std::string Gallery;
  std::string Scene;  // "" for the gallery itself
  std::string Name;   // as the upload list shows it
  friend bool operator==(const HandoffDestination&, const HandoffDestination&) = default;
};

struct HandoffRequest {
  std::vector<std::string> Paths;  // absolute, in the order handed over
  // None: the photos go to the gallery chosen in the window, and wait there until one is.
  std::optional<HandoffDestination> Destination;
  friend bool operator==(const HandoffRequest&, const HandoffRequest&) = default;
};

// Writes request and returns its id.
base::Result<std::string> SpoolHandoff(const std::string& dataDir, const HandoffRequest& request);
// Request id as it was written.
base::Result<HandoffRequest> ReadHandoff(const std::string& dataDir, const std::string& id);
// Forgets request id; one that is already gone is no error.
base::Error RemoveHandoff(const std::string& dataDir, const std::string& id);
// The ids of the requests waiting in dataDir, oldest first.
std::vector<std::string> SpooledHandoffs(const std::string& dataDir);

// Copies of photos whose program deletes its own file once it has handed it over (an
// editor's temporary export): each in a folder of its own under HandoffCopies, with
// its file name kept. A copy appears whole under its name; it survives a crash once
// FlushHandoffCopies has returned, which flushes every copy made before it at once.
inline const base::Error ErrNotAFile = base::Error::New("only a photo file can be copied");
std::string HandoffCopies(const std::string& dataDir);
base::Result<std::string> CopyForHandoff(const std::string& dataDir, const std::string& path);
base::Error FlushHandoffCopies(const std::string& dataDir);
// Whether path names a copy as CopyForHandoff makes them: a file in a folder of its own
// right under HandoffCopies.
bool IsHandoffCopy(const std::string& dataDir, const std::string& path);
// Removes a copy and its folder; one already gone is no error, and a path outside
// HandoffCopies is left alone.
base::Error RemoveHandoffCopy(const std::string& dataDir, const std::string& copy);

}  // namespace brenvale::platform
