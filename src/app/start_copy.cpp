#include "app/start_copy.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>

#include "base/files.h"

extern char** environ;

namespace brenvale::app {

base::Result<std::function<bool()>> StartInBackground(const std::vector<std::string>& args) {
  static constexpr char kSelf[] = "/proc/self/exe";
  std::vector<std::string> owned = {"brenvale-uploader"};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The copy outlives the command and its terminal, and says nothing on it.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  // Nor does it keep anything else the caller had open: a pipe a script reads the
  // command's output from would otherwise never end while the copy runs.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, kSelf, &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return base::ErrnoError("spawn", kSelf, rc);
  return std::function<bool()>([pid] {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  });
}

}  // namespace brenvale::app
