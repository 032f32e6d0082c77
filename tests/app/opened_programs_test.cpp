// The program blocks SIGINT and SIGTERM in every thread, and a blocked signal survives
// exec. The browser the window opens for the pairing page must start with them
// unblocked all the same, or it could not be ended at logout. On a desktop,
// QDesktopServices hands the address to the desktop's opener as a detached process
// (QProcess::startDetached); the offscreen platform of the tests opens nothing, so the
// test starts the opener the same way itself. (Qt clears the mask in the processes it
// starts, and the program's fork handler would too.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QProcess>
#include <cstdlib>
#include <string>

#include "app/process.h"
#include "app/signal_watcher.h"
#include "support/temp_dir.h"

namespace brenvale::app {
namespace {

using namespace std::chrono_literals;

bool InMask(const std::string& status, const std::string& field, int sig) {
  auto at = status.find(field + ":");
  if (at == std::string::npos) return true;
  unsigned long long mask = std::strtoull(status.c_str() + at + field.size() + 1, nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

TEST(OpenedPrograms, TheBrowserStartsWithoutTheStopSignalsBlocked) {
  testing::TempDir tmp;
  // An opener that reports its own signal state and nothing else.
  std::string opener =
      tmp.WriteFile("bin/xdg-open",
                    "#!/bin/sh\n"
                    "grep -E '^Sig(Blk|Ign):' /proc/self/status >\"$BRENVALE_TEST_REPORT.tmp\" &&\n"
                    "  mv \"$BRENVALE_TEST_REPORT.tmp\" \"$BRENVALE_TEST_REPORT\"\n");
  ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (tmp / "bin:" + oldPath).c_str(), 1);
  setenv("BRENVALE_TEST_REPORT", (tmp / "opener-status").c_str(), 1);

  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  BlockStopSignals();  // as main does first thing
  bool opened =
      QProcess::startDetached("xdg-open", {"http://127.0.0.1:9/uploader/connect?request=x"});
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(opened);

  ASSERT_TRUE(testing::WaitForFile(tmp.path(), "opener-status", 30s));
  unsetenv("BRENVALE_TEST_REPORT");
  std::string status = testing::ReadFile(tmp / "opener-status");
  for (int sig : {SIGINT, SIGTERM}) {
    EXPECT_FALSE(InMask(status, "SigBlk", sig)) << sig << "\n" << status;
    EXPECT_FALSE(InMask(status, "SigIgn", sig)) << sig << "\n" << status;
  }
}

}  // namespace
}  // namespace brenvale::app
