/*
 * Starts a program as a child and observes it, its folder and its SQLite journal from outside. A
 * process descriptor opened right after the spawn lets Process::Wait sleep in poll with a limit,
 * and reaped_ records that the status was collected, so the destructor then neither kills nor
 * waits again. FolderWatch gathers names from inotify events, and both of its waits loop over next
 * until one deadline passes. The journal helpers open and close their own connection on each call.
 */
#include "app/process.h"

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace brenvale::testing {

namespace {

// Never negative, since poll takes a negative time-out as no limit. Fractions are dropped: 0.4 ms
// left gives 0, which next treats as time run out.
int remaining(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::vector<int>& blocked) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" gives key A with value "b=c".
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) merged[key] = value;
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : merged) envStrings.push_back(key + "=" + value);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These are pointers into envStrings, so it must be complete before this loop and outlive the
  // spawn.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The test process may block signals in its own threads; the child starts clean,
  // but for the signals asked for.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : blocked) sigaddset(&mask, sig);
  posix_spawnattr_setsigmask(&attr, &mask);
  // Without this flag the mask set above is ignored and the child inherits the calling thread's.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  if (posix_spawn(&pid_, program.c_str(), nullptr, &attr, argv.data(), envp.data()) != 0) {
    // Makes Wait and the destructor pass over a child that never started.
    pid_ = -1;
  }
  posix_spawnattr_destroy(&attr);
  if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Process::~Process() {
  // Once reaped, the pid may belong to another process, so it must not be killed.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
}

void Process::Signal(int sig) const { kill(pid_, sig); }

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  pollfd fd{pidfd_, POLLIN, 0};
  // poll does not reap, so after a time-out Wait can be called again.
  if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  reaped_ = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by SIGKILL gives -9, apart from exit statuses, which are 0 to 255.
  return -WTERMSIG(status);
}

std::vector<pid_t> ProcessesNaming(const std::string& word) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::stringstream cmdline;
    // Arguments in cmdline end in NUL; one put in front lets the first match too. Only whole
    // arguments count: "/tmp/data" does not match "/tmp/data2".
    cmdline << '\0' << in.rdbuf();
    if (cmdline.str().find('\0' + word + '\0') != std::string::npos) found.push_back(pid);
  }
  if (proc) closedir(proc);
  return found;
}

bool WaitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means the process is already gone; other errors count as not ended.
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const bool ended = poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  close(fd);
  return ended;
}

FolderWatch::FolderWatch(const std::string& dir) {
  // Non-blocking, so the read loop in next stops once the queue is empty.
  fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE);
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FolderWatch::next(int wait) {
  pollfd p{fd_, POLLIN, 0};
  if (wait == 0 || poll(&p, 1, wait) <= 0) return false;
  alignas(inotify_event) char buffer[4096];
  ssize_t n;
  while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
        arrived_.emplace_back(event->name);
      }
      // len includes the padding after the name, so this lands on the next event.
      at += sizeof(inotify_event) + event->len;
    }
  }
  return true;
}

bool FolderWatch::WaitForNew(const std::string& name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Names are never removed, so asking again for one that arrived succeeds at once.
    for (const auto& arrived : arrived_) {
      if (arrived == name) return true;
    }
    if (!next(remaining(deadline))) return false;
  }
}

bool FolderWatch::WaitUntil(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (check()) return true;
    // One last check catches a condition that came true without a folder event.
    if (!next(remaining(deadline))) return check();
  }
}

bool LockIsFree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  // flock locks belong to the open file, so this fresh open conflicts even with a holder in this
  // process. Closing it drops the lock again.
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

int64_t JournalCount(const std::string& path, const char* sql) {
  auto rows = JournalRows(path, sql);
  // Anything but exactly one row of one column also gives -1.
  if (rows.size() != 1 || rows[0].size() != 1) return -1;
  return std::stoll(rows[0][0]);
}

std::string JournalExec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string error;
  // Without SQLITE_OPEN_CREATE a missing journal is an error, not a new empty file.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = "cannot open " + path;
  } else {
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
      error = message ? message : "failed";
    sqlite3_free(message);
  }
  // A failed open usually still leaves a handle to release; closing null does nothing.
  sqlite3_close(db);
  return error;
}

std::vector<std::vector<std::string>> JournalRows(const std::string& path, const char* sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
      // An error ends the loop just as the last row does, so callers get the rows read so far.
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          const unsigned char* text = sqlite3_column_text(statement, i);
          // NULL becomes an empty string. The text is copied because the next step invalidates the
          // pointer.
          row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
      }
    }
    // Must come before the close, which sqlite3_close refuses while a statement is open.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace brenvale::testing
