// The programs the uploader starts do not inherit the signals it keeps for itself: it
// blocks SIGINT and SIGTERM in every thread and may ignore SIGPIPE, and both survive
// exec. A started program gets an empty mask and the default actions, also the opener
// that shows the login items folder.
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/login.h"
#include "support/temp_dir.h"
#include "support/wait_for_file.h"

namespace brenvale::platform {
namespace {

// The calling thread as the uploader's threads are: the stop signals blocked, SIGPIPE
// ignored. Restored at the end of the scope.
class LikeTheUploader {
 public:
  LikeTheUploader() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, &mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe_);
  }
  ~LikeTheUploader() {
    sigaction(SIGPIPE, &pipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  sigset_t mask_;
  struct sigaction pipe_ {};
};

// Whether sig is in the mask on a "SigBlk:" or "SigIgn:" line of a status file.
bool InMask(const std::string& status, const std::string& field, int sig) {
  auto at = status.find(field + ":");
  if (at == std::string::npos) return true;
  unsigned long long mask = std::strtoull(status.c_str() + at + field.size() + 1, nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

TEST(SpawnProgram, TheChildHasAnEmptyMaskAndDefaultActions) {
  testing::TempDir tmp;
  const std::string report = tmp / "status";
  {
    LikeTheUploader uploader;
    std::string sh = "/bin/sh", dashC = "-c",
                script = "grep -E '^Sig(Blk|Ign):' /proc/self/status >\"$0\"", out = report;
    char* argv[] = {sh.data(), dashC.data(), script.data(), out.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(SpawnProgram(&pid, "/bin/sh", argv), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string status = testing::ReadFile(report);
  for (int sig : {SIGINT, SIGTERM}) {
    EXPECT_FALSE(InMask(status, "SigBlk", sig)) << sig << "\n" << status;
  }
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) {
    EXPECT_FALSE(InMask(status, "SigIgn", sig)) << sig << "\n" << status;
  }
}

TEST(SpawnProgram, TheLoginItemsOpenerStartsWithoutTheStopSignalsBlocked) {
  testing::TempDir tmp;
  // An xdg-open that reports its own signal state into the folder it is asked to show.
  std::string opener =
      tmp.WriteFile("bin/xdg-open",
                    "#!/bin/sh\n"
                    "grep -E '^Sig(Blk|Ign):' /proc/self/status >\"$1/status.tmp\" &&\n"
                    "  mv \"$1/status.tmp\" \"$1/opener-status\"\n");
  ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("PATH", (tmp / "bin:" + oldPath).c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  SetLoginEnvironment({[] {
                         return std::optional<Installation>(
                             Installation{"/usr/bin/brenvale-uploader",
                                          "/usr/share/applications/com.brenvale.uploader.desktop"});
                       },
                       {}});
  base::Error err;
  {
    LikeTheUploader uploader;
    err = OpenLoginSettings();
  }
  SetLoginEnvironment({});
  setenv("PATH", oldPath.c_str(), 1);
  if (oldConfig) {
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_EQ(err, base::Error());
  ASSERT_TRUE(
      testing::WaitForFile(tmp / "config/autostart", "opener-status", std::chrono::seconds(30)));
  std::string status = testing::ReadFile(tmp / "config/autostart/opener-status");
  for (int sig : {SIGINT, SIGTERM}) {
    EXPECT_FALSE(InMask(status, "SigBlk", sig)) << sig << "\n" << status;
  }
  // The shell ignores SIGINT in a command it puts in the background; these stay.
  for (int sig : {SIGTERM, SIGPIPE}) {
    EXPECT_FALSE(InMask(status, "SigIgn", sig)) << sig << "\n" << status;
  }
}

}  // namespace
}  // namespace brenvale::platform
