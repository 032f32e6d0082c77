// The real program in its own process, for tests that need what only a whole process
// shows: exit status, signals, locks released at exit. Waits are on events (inotify,
// process descriptors), never on timers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/wait_for_file.h"

namespace brenvale::testing {

class Process {
 public:
  // Starts program with args; env entries are added to (or replace) the environment.
  // The program starts with the signals of blocked blocked (none by default): a signal
  // among them sent at once waits until the program reads it.
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const std::vector<int>& blocked = {});
  ~Process();  // kills the process if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig) const;
  // The exit status, or nullopt when the process did not exit within timeout (or was
  // ended by a signal: then -signal).
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
};

// The processes other than this one whose command line has word as one of its
// arguments, such as the running copies of a data folder.
std::vector<pid_t> ProcessesNaming(const std::string& word);

// Waits until process pid, which need not be a child of this one, has ended; false after
// timeout.
bool WaitForEnd(pid_t pid, std::chrono::milliseconds timeout);

// Sees files come into a folder from the moment it is made, also ones whose name is
// already taken by a file left behind.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& dir);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Waits until a file called name has been created in (or moved into) the folder
  // since the watch began; false after timeout.
  bool WaitForNew(const std::string& name, std::chrono::milliseconds timeout);
  // Waits until check() is true, trying it now and after every change in the folder;
  // false after timeout.
  bool WaitUntil(const std::function<bool()>& check, std::chrono::milliseconds timeout);

 private:
  // Reads the events that arrived within wait; false when none did.
  bool next(int wait);
  int fd_ = -1;
  std::vector<std::string> arrived_;
};

// One number from the journal at path, read beside the program that writes it; -1 when
// it cannot be read.
int64_t JournalCount(const std::string& path, const char* sql);
// The rows of a query of text columns, read the same way.
std::vector<std::vector<std::string>> JournalRows(const std::string& path, const char* sql);

// Runs sql on the journal at path beside the program that writes it; the error text,
// empty when it ran.
std::string JournalExec(const std::string& path, const char* sql);

// Whether another process could take the exclusive lock of path now.
bool LockIsFree(const std::string& path);

}  // namespace brenvale::testing
