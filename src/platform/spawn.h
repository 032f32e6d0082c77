// Starting another program. This process blocks SIGINT and SIGTERM in every thread
// (its watcher reads them from a signal descriptor) and may ignore SIGPIPE; a blocked
// or ignored signal stays so across exec, so the programs it starts would keep them:
// an opener or a file manager that SIGTERM cannot end at logout. A program started
// here gets an empty signal mask and the default action for those signals instead,
// whatever the calling thread's mask.
#pragma once

#include <sys/types.h>

namespace brenvale::platform {

// posix_spawn(pid, path, nullptr, attributes, argv, environ) with those attributes;
// returns posix_spawn's result (0, or the error number).
int SpawnProgram(pid_t* pid, const char* path, char* const argv[]);

}  // namespace brenvale::platform
