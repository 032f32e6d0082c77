// A command that finds no running copy starts one in the background. The started copy
// outlives the command, so it must not keep anything the command's caller had open: a
// script reading a pipe it gave the command would otherwise wait for the uploader to quit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/process.h"
#include "support/temp_dir.h"

namespace brenvale::testing {
namespace {

using namespace std::chrono_literals;

TEST(StartCopy, TheStartedCopyHoldsNoneOfTheCallersDescriptors) {
  TempDir dir;
  const std::string data = dir / "data";
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "config").c_str(), 0700), 0);

  // The write end goes to the command as an extra descriptor; the read end stays here.
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, 0), 0);
  ASSERT_EQ(fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC), 0);
  std::optional<int> status;
  {
    Process command(UPLOADER_BINARY,
                    {"-data-dir", data, "-app-url", "http://127.0.0.1:9", "status", "--json"},
                    {{"QT_QPA_PLATFORM", "offscreen"},
                     {"XDG_CONFIG_HOME", dir / "config"},
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus"}});
    close(pipeFds[1]);
    status = command.Wait(120s);
  }
  const std::vector<pid_t> copies = ProcessesNaming(data);
  EXPECT_EQ(status, 0) << "the started copy did not answer";
  EXPECT_EQ(copies.size(), 1u);

  // The command has ended: with nobody else holding the write end, the pipe is at its end.
  pollfd p{pipeFds[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EXPECT_TRUE(p.revents & POLLHUP) << "a started copy still holds the caller's pipe";
  close(pipeFds[0]);

  for (pid_t pid : copies) {
    kill(pid, SIGTERM);
    EXPECT_TRUE(WaitForEnd(pid, 60s));
  }
}

}  // namespace
}  // namespace brenvale::testing
