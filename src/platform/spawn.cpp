/*
 * Builds signal attributes for one posix_spawn call; the first step that fails skips the spawn,
 * and its error number is returned.
 */
#include "platform/spawn.h"

#include <signal.h>
#include <spawn.h>

#include <initializer_list>

extern char** environ;

namespace brenvale::platform {

int SpawnProgram(pid_t* pid, const char* path, char* const argv[]) {
  posix_spawnattr_t attr;
  if (int err = ::posix_spawnattr_init(&attr)) return err;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, sig);
  int err = ::posix_spawnattr_setsigmask(&attr, &none);
  if (!err) err = ::posix_spawnattr_setsigdefault(&attr, &defaults);
  if (!err) {
    // Without these flags posix_spawn ignores the mask and default set stored above.
    err = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // No PATH search happens here, and argv must end with a null pointer.
  if (!err) err = ::posix_spawn(pid, path, nullptr, &attr, argv, environ);
  ::posix_spawnattr_destroy(&attr);
  return err;
}

}  // namespace brenvale::platform
