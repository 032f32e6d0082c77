// The command line for scripts: "add", "status", "pause-all", "resume-all", "watch" and
// "unwatch" talk to
// the running copy over the command channel, starting one when none runs, print what
// it answered (as text, or as the JSON document with --json) and end with an exit
// status that tells the outcome apart.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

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

// Whether a launch's first positional argument names a command.
bool IsCommand(const std::string& word);

struct Command {
  std::string name;                // "add", "status", "pause-all", "resume-all", "watch", "unwatch"
  std::vector<std::string> paths;  // add: absolute; watch, unwatch: the one folder
  std::string link;
  std::string gallery;
  std::string scene;
  bool wait = false;
  bool json = false;
  // add: the photos are copied into the data folder before they are handed over, for a
  // program that deletes its files once it has handed them over.
  bool copy = false;
};

struct CommandParse {
  std::optional<Command> command;
  std::string output;  // usage or the error, for standard error
  int exitCode = kExitOK;
};

// Parses a command and its words; relative paths and file:// URIs are resolved against
// workingDir, as the command's own user sees them.
CommandParse ParseCommand(const std::string& name, const std::vector<std::string>& words,
                          const std::string& workingDir, const std::string& program);

// The commands' part of the usage text.
std::string CommandUsage();

// Starts a running copy in the background; the result tells whether it still runs.
using StartCopy = std::function<base::Result<std::function<bool()>>()>;

// Runs command against the copy running for dataDir, starting one with start when none
// answers. Writes its report to out and its errors to err; returns the exit status.
int RunCommand(const Command& command, const std::string& dataDir, const StartCopy& start,
               std::FILE* out, std::FILE* err, base::Clock& clock = base::SystemClock());

}  // namespace brenvale::app
