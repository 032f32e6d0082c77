// The command channel's protocol, shared by the command line (commands.cpp) and the
// running copy (command_service.cpp): the commands, the keys of their requests and of
// the answers either side looks for, and the error codes with the exit status each
// one ends a command with. A request is one JSON line; the answers are JSON lines, the
// last one the command's document or {"error": {"code", "message"}}.
#pragma once

#include <optional>
#include <string_view>

namespace brenvale::app {

enum ExitStatus : int {
  kExitOK = 0,
  kExitNotAllArrived = 1,  // add --wait: a photo failed, was cancelled or refused
  kExitUsage = 2,
  kExitNoRunningCopy = 3,  // none runs and none could be started, or it closed meanwhile
  kExitNotConnected = 4,
  kExitNoGallery = 5,  // the gallery, scene or link names nothing of this account
  kExitNotAPhoto = 6,  // a path named is no photo, or no job of its path holds it (the same
                       // file is in the list under another name); the photos among the others
                       // were added. Or no folder to watch
  kExitFailed = 7,     // the service or the journal failed
};

namespace protocol {

// ---- Commands ----

enum class Verb { kAdd, kStatus, kPauseAll, kResumeAll, kWatch, kUnwatch };

inline constexpr char kAdd[] = "add";
inline constexpr char kStatus[] = "status";
inline constexpr char kPauseAll[] = "pause-all";
inline constexpr char kResumeAll[] = "resume-all";
inline constexpr char kWatch[] = "watch";
inline constexpr char kUnwatch[] = "unwatch";

struct CommandName {
  Verb verb;
  const char* name;
};
inline constexpr CommandName kCommands[] = {
    {Verb::kAdd, kAdd},           {Verb::kStatus, kStatus},
    {Verb::kPauseAll, kPauseAll}, {Verb::kResumeAll, kResumeAll},
    {Verb::kWatch, kWatch},       {Verb::kUnwatch, kUnwatch},
};

constexpr std::optional<Verb> FindCommand(std::string_view name) {
  for (const auto& command : kCommands) {
    if (name == command.name) return command.verb;
  }
  return std::nullopt;
}

// ---- Request keys ----

inline constexpr char kCommandKey[] = "command";
inline constexpr char kPathsKey[] = "paths";      // add: absolute paths
inline constexpr char kLinkKey[] = "link";        // add, watch
inline constexpr char kGalleryKey[] = "gallery";  // add, watch
inline constexpr char kSceneKey[] = "scene";      // add, watch; with a gallery only
inline constexpr char kWaitKey[] = "wait";        // add: a photo answer as each one ends
inline constexpr char kFolderKey[] = "folder";    // watch, unwatch; unwatch's answer too

// ---- Answer keys either side looks for ----

inline constexpr char kErrorKey[] = "error";
inline constexpr char kCodeKey[] = "code";
inline constexpr char kMessageKey[] = "message";
inline constexpr char kPhotoKey[] = "photo";  // add --wait: one photo's end, before the document
inline constexpr char kPathKey[] = "path";
inline constexpr char kStateKey[] = "state";
inline constexpr char kRefusedKey[] = "refused";
inline constexpr char kNotAddedKey[] = "not_added";
inline constexpr char kSummaryKey[] = "summary";
inline constexpr char kPhotosKey[] = "photos";
inline constexpr char kArrivedKey[] = "arrived";
inline constexpr char kPausedKey[] = "paused";    // pause-all: how many
inline constexpr char kResumedKey[] = "resumed";  // resume-all: how many
inline constexpr char kWatchKey[] = "watch";
inline constexpr char kAddedKey[] = "added";
inline constexpr char kRemovedKey[] = "removed";

// A photo's state in a photo answer for a job that is gone from the journal.
inline constexpr char kRemovedState[] = "removed";

// ---- Error codes ----

inline constexpr char kNotConnectedCode[] = "not-connected";
inline constexpr char kNoGalleryCode[] = "gallery-not-found";
inline constexpr char kFailedCode[] = "failed";
inline constexpr char kBadRequestCode[] = "bad-request";
inline constexpr char kNotAFolderCode[] = "not-a-folder";
// The command line's own, when no running copy answered; never sent.
inline constexpr char kNotRunningCode[] = "not-running";

struct ErrorCode {
  const char* code;
  ExitStatus exit;
};
// The codes the running copy answers with, one per exit status.
inline constexpr ErrorCode kErrorCodes[] = {
    {kNotConnectedCode, kExitNotConnected},
    {kNoGalleryCode, kExitNoGallery},
    {kBadRequestCode, kExitUsage},
    {kNotAFolderCode, kExitNotAPhoto},
    {kFailedCode, kExitFailed},
};

// The exit status of an answer's error code; a code this version does not know fails.
constexpr ExitStatus ExitFor(std::string_view code) {
  for (const auto& known : kErrorCodes) {
    if (code == known.code) return known.exit;
  }
  return kExitFailed;
}

}  // namespace protocol
}  // namespace brenvale::app
