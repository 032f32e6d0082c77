/*
 * Checks that one process at a time owns a data directory and that a later launch hands its links
 * to that owner over the activation socket. A typical test acquires a temporary directory with a
 * Recorder as the link handler, then drives the socket through a second acquire,
 * activation::Forward, a raw client or a separate launcher process, and compares what the Recorder
 * holds. A default-constructed base::Error means success throughout. The Recorder has to exist
 * before the owner that calls it, and its rule is set before the acquire. Tests that wait for a
 * timeout or cancellation in the launcher use a ManualClock, so they need no real waiting there.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "platform/activation.h"
#include "platform/command_channel.h"
#include "platform/handoff_spool.h"
#include "platform/url.h"
#include "support/temp_dir.h"

// Passed to posix_spawn so that the launcher inherits the test's environment.
extern char** environ;

namespace brenvale::platform {
namespace {

// Builds a well-formed link of 99 bytes: a 35-byte prefix and the digit repeated 64 times.
// Different digits give links that can be told apart in the recorded lists; the length tests rely
// on the size.
std::string link(char digit) {
  return "brenvale-uploader://upload?handoff=" + std::string(64, digit);
}

// Collects the lines an owner was offered; answers with a rule the test sets.
class Recorder {
 public:
  // Read by the handler without the mutex, so a test replaces it before it acquires the owner, not
  // while lines can arrive.
  std::function<bool(const std::string&)> take = [](const std::string&) { return true; };

  LinkHandler handler() {
    // The closure keeps a pointer to this Recorder. Tests declare the Recorder before the owner,
    // so that reverse destruction removes the owner first.
    return [this](const std::string& line) {
      // The rule runs before the lock is taken, so it may itself look at the recorded lines
      // without deadlocking. The result decides both the list the line goes to and what the owner
      // is told.
      bool taken = take(line);
      std::lock_guard lock(mu_);
      (taken ? taken_ : refused_).push_back(line);
      changed_.notify_all();
      return taken;
    };
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mu_);
    return taken_;
  }
  // Waits until pred holds for (taken, refused).
  template <typename Pred>
  void waitFor(Pred pred) {
    // There is no time limit: a condition that never comes true hangs the test instead of failing
    // it.
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return pred(taken_, refused_); });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> taken_, refused_;
};

// Leaving out the handler suits launches that are expected to forward their links or to be
// refused.
base::Result<Acquired> acquire(const std::string& dir, const std::vector<std::string>& links,
                               LinkHandler onLink = nullptr) {
  return AcquireInstance(base::Context::Background(), dir, links, std::move(onLink));
}

mode_t modeOf(const std::string& path) {
  // lstat reports on a symbolic link itself rather than its target, which the directory tests
  // depend on. The zeroed struct makes a failed call return mode 0 after the expectation has been
  // recorded.
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// A raw client of the activation socket.
int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than the array leaves the last zero of the cleared struct in place, so
  // the path stays terminated. The caller owns the returned descriptor.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << strerror(errno);
  return fd;
}

// Everything the peer writes until it closes the connection.
std::string readToEnd(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

struct Launch {
  pid_t pid = -1;
  int out = -1;
};

// Starts the launcher program in its own process with its stdout on a pipe.
Launch startLauncher(const std::string& dir, const std::vector<std::string>& links) {
  int fds[2];
  // Close-on-exec keeps both original pipe ends out of the launcher. The copy that adddup2 makes
  // as descriptor 1 does not carry the flag, so stdout survives the exec. The parent must also
  // close its write end, or readToEnd would never see the end of the output.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> args = {PLATFORM_LAUNCHER, dir};
  args.insert(args.end(), links.begin(), links.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn
  // returns. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Launch launch;
  EXPECT_EQ(::posix_spawn(&launch.pid, PLATFORM_LAUNCHER, &actions, nullptr, argv.data(), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  launch.out = fds[0];
  return launch;
}

std::string finish(Launch launch) {
  // Reading comes before waitpid: a launcher that filled the pipe would block on its write and
  // never exit if the test waited first.
  std::string out = readToEnd(launch.out);
  ::close(launch.out);
  int status = 0;
  ::waitpid(launch.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

TEST(Instance, FirstAcquisitionOwnsAndDeliversItsLinks) {
  testing::TempDir tmp;
  const std::string dir = tmp / "nested/data";
  Recorder rec;
  auto owner = acquire(dir, {link('a'), link('b')}, rec.handler());
  ASSERT_TRUE(owner.ok()) << owner.error().Message();
  EXPECT_TRUE(owner->owner);
  // Checked right after acquire returns, without waiting: the owner's own links have been
  // delivered by then, in the order given.
  EXPECT_EQ(rec.taken(), (std::vector<std::string>{link('a'), link('b')}));
  // Both missing levels of the path are created, and the parent gets the same private mode as the
  // directory itself.
  EXPECT_EQ(modeOf(dir) & 07777, 0700u);
  EXPECT_EQ(modeOf(tmp / "nested") & 07777, 0700u);
  EXPECT_EQ(modeOf(dir + "/owner.lock") & 07777, 0600u);
  EXPECT_TRUE(S_ISSOCK(modeOf(dir + "/activation.sock")));
  EXPECT_EQ(modeOf(dir + "/activation.sock") & 07777, 0600u);
}

TEST(Instance, SecondAcquisitionForwardsToTheOwner) {
  testing::TempDir tmp;
  Recorder rec;
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);

  auto second = acquire(tmp.path(), {link('1'), link('2')});
  ASSERT_TRUE(second.ok()) << second.error().Message();
  EXPECT_FALSE(second->owner);
  EXPECT_EQ(second->instance, nullptr);

  // A launch without links only asks for the window: one empty line.
  auto third = acquire(tmp.path(), {});
  ASSERT_TRUE(third.ok()) << third.error().Message();
  EXPECT_FALSE(third->owner);
  // Photos go as the line of their spooled request, beside links.
  const std::string handoff = HandoffLine(std::string(32, 'f'));
  auto fourth = acquire(tmp.path(), {handoff, link('4')});
  ASSERT_TRUE(fourth.ok()) << fourth.error().Message();
  // The exact list covers the order within a launch and across launches, and shows that the empty
  // line reaches the handler like any other.
  EXPECT_EQ(rec.taken(), (std::vector<std::string>{link('1'), link('2'), "", handoff, link('4')}));
}

TEST(Instance, RefusesBadLinksBeforeTouchingTheDirectory) {
  testing::TempDir tmp;
  const std::string dir = tmp / "data";
  // The first link is valid and the second is spoiled by a fragment, so one bad entry has to
  // reject the whole list before anything is created.
  auto bad = acquire(dir, {link('a'), link('a') + "#"});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(Is(bad.error(), ErrInvalidLink));

  auto many = acquire(dir, std::vector<std::string>(kMaxActivationLinks + 1, link('a')));
  ASSERT_FALSE(many.ok());
  EXPECT_TRUE(Is(many.error(), ErrTooManyLinks));
  EXPECT_EQ(many.error().Message(), "too many activation links");
  EXPECT_FALSE(std::filesystem::exists(dir));

  // Exactly the limit is accepted, one more is not. Repeated links are no error, and an owner may
  // be acquired without a handler.
  auto enough = acquire(dir, std::vector<std::string>(kMaxActivationLinks, link('a')));
  EXPECT_TRUE(enough.ok() && enough->owner);
}

TEST(Instance, RefusesADirectoryThatIsNotPrivate) {
  testing::TempDir tmp;
  struct Case {
    std::string name;
    std::function<std::string()> make;
  };
  // mkdir's mode is reduced by the umask, so the open cases set theirs with a separate chmod. In
  // the link case the target is private and would pass, so the refusal has to come from the link
  // itself.
  const Case cases[] = {
      {"mode 0755",
       [&] {
         std::string d = tmp / "open";
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0755);
         return d;
       }},
      {"mode 0710",
       [&] {
         std::string d = tmp / "group";
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0710);
         return d;
       }},
      {"link to a private folder",
       [&] {
         std::string d = tmp / "real";
         ::mkdir(d.c_str(), 0700);
         ::symlink(d.c_str(), (tmp / "link").c_str());
         return tmp / "link";
       }},
      {"regular file", [&] { return tmp.WriteFile("file", "x"); }},
  };
  for (const auto& c : cases) {
    std::string dir = c.make();
    // Taken before the attempt to prove that a refused directory is left as it was, not tightened
    // to 0700.
    mode_t before = modeOf(dir);
    auto got = acquire(dir, {});
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_TRUE(Is(got.error(), ErrActivationDirectory)) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got.error().Message(),
              "activation directory must be private and owned by the current user");
    EXPECT_EQ(modeOf(dir), before) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/owner.lock")) << c.name;
  }
}

TEST(Instance, RefusesADirectoryOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  testing::TempDir tmp;
  std::string dir = tmp / "foreign";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // The mode is already 0700, so ownership is the one thing wrong with this folder.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  auto got = acquire(dir, {});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(Is(got.error(), ErrActivationDirectory));
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Instance, RefusesAnOwnerLockThatIsALinkOrNotPrivate) {
  testing::TempDir tmp;
  std::string linked = tmp / "linked";
  ASSERT_EQ(::mkdir(linked.c_str(), 0700), 0);
  std::string target = tmp.WriteFile("target", "");
  ASSERT_EQ(::symlink(target.c_str(), (linked + "/owner.lock").c_str()), 0);
  auto viaLink = acquire(linked, {});
  ASSERT_FALSE(viaLink.ok());
  // ELOOP is what open reports when it is told not to follow links and the last path component is
  // one. The target is an ordinary file, so following it would have succeeded.
  EXPECT_EQ(base::ErrnoOf(viaLink.error()), ELOOP) << viaLink.error().Message();

  std::string open = tmp / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  std::string lock = tmp.WriteFile("open/owner.lock", "");
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  auto notPrivate = acquire(open, {});
  ASSERT_FALSE(notPrivate.ok());
  EXPECT_TRUE(Is(notPrivate.error(), ErrOwnerLock));
  EXPECT_EQ(notPrivate.error().Message(), "invalid owner lock");
  // The lock file keeps its 0644 mode: it is refused, not repaired.
  EXPECT_EQ(modeOf(lock) & 07777, 0644u);
}

TEST(Instance, ReplacesAStaleSocket) {
  testing::TempDir tmp;
  const std::string sock = tmp / "activation.sock";
  {
    // A crashed owner leaves its socket file behind with nobody listening.
    auto stale = activation::Listen(sock);
    ASSERT_TRUE(stale.ok());
  }
  // Makes sure the leftover file really outlived its listener; otherwise the acquire below would
  // meet an empty path and prove nothing about replacing it.
  ASSERT_TRUE(std::filesystem::exists(sock));
  Recorder rec;
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner) << (owner.ok() ? "" : owner.error().Message());
  EXPECT_EQ(activation::Forward(sock, link('c')), base::Error());
  EXPECT_EQ(rec.taken(), std::vector<std::string>{link('c')});
}

TEST(Instance, DropsBadLinesWithoutAnswerAndKeepsServing) {
  testing::TempDir tmp;
  Recorder rec;
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);
  const std::string sock = tmp / "activation.sock";

  // Each entry breaks one rule. The short id has 31 characters where the accepted hand-off line
  // elsewhere uses 32, and the last link is 99 + 1,950 = 2,049 bytes before its line feed.
  const std::pair<std::string, std::string> sent[] = {
      {"not a link", "not a link\n"},
      {"hand-off line without an id", "handoff:\n"},
      {"hand-off line with a short id", "handoff:" + std::string(31, 'a') + "\n"},
      {"hand-off line with capitals", "handoff:" + std::string(32, 'A') + "\n"},
      {"link with fragment", link('a') + "#\n"},
      {"line with carriage return", link('a') + "\r\n"},
      {"no line feed before the end", link('a')},
      {"2,100 bytes without a line feed", std::string(2100, 'x')},
      {"2,049-byte link", link('a') + std::string(2049 - link('a').size(), '&') + "\n"},
  };
  // Every entry uses a fresh connection. The send result is ignored because the owner may hang up
  // early, and MSG_NOSIGNAL turns the resulting SIGPIPE into an error. Shutting down the write
  // side lets the owner see the end of the input while the test can still read.
  for (const auto& [name, bytes] : sent) {
    int fd = connectTo(sock);
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char buf[8];
    // Zero is an orderly close and -1 a reset, which can happen when the owner closes with bytes
    // still unread. Both count as no answer.
    EXPECT_LE(::read(fd, buf, sizeof(buf)), 0) << name << " got an answer";
    ::close(fd);
  }
  EXPECT_TRUE(rec.taken().empty());

  // The longest acceptable line still goes through.
  std::string longest = link('b') + std::string(kMaxLinkBytes - link('b').size(), '&');
  EXPECT_EQ(activation::Forward(sock, longest), base::Error());
  EXPECT_EQ(rec.taken(), std::vector<std::string>{longest});
}

TEST(Instance, DropsASilentClientAndServesTheNextOne) {
  testing::TempDir tmp;
  Recorder rec;
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);
  const std::string sock = tmp / "activation.sock";

  int silent = connectTo(sock);
  // Queued behind the silent client; answered once the owner gives up on it.
  base::Error forwarded = base::Errorf("not run");
  std::thread next([&] { forwarded = activation::Forward(sock, link('d')); });
  // Blocks until the owner drops the connection, since this client sends nothing and does not
  // close first.
  EXPECT_EQ(readToEnd(silent), "");
  ::close(silent);
  next.join();
  EXPECT_EQ(forwarded, base::Error());
  EXPECT_EQ(rec.taken(), std::vector<std::string>{link('d')});
}

TEST(Instance, StopAcceptingRefusesLaterLinesAndCloseReleasesTheLock) {
  testing::TempDir tmp;
  Recorder rec;
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);
  owner->instance->StopAccepting();
  // A second call must be harmless, as must the second Close below.
  owner->instance->StopAccepting();
  EXPECT_FALSE(std::filesystem::exists(tmp / "activation.sock"));
  // An error that converts to true is a failure: with the socket file gone there is nothing to
  // connect to.
  EXPECT_TRUE(activation::Forward(tmp / "activation.sock", link('e')));

  EXPECT_EQ(owner->instance->Close(), base::Error());
  EXPECT_EQ(owner->instance->Close(), base::Error());
  auto next = acquire(tmp.path(), {link('f')}, rec.handler());
  ASSERT_TRUE(next.ok() && next->owner);
  // The list holds link f alone, so link e was not kept and delivered to the next owner.
  EXPECT_EQ(rec.taken(), std::vector<std::string>{link('f')});
}

TEST(Instance, ALineCompletedAfterStopAcceptingGetsNoAnswer) {
  testing::TempDir tmp;
  Recorder rec;
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);

  int fd = connectTo(tmp / "activation.sock");
  std::string line = link('5');
  // Ten of the 99 bytes go out first, so the line is begun before StopAccepting and completed
  // after it.
  ASSERT_EQ(::send(fd, line.data(), 10, MSG_NOSIGNAL), 10);
  owner->instance->StopAccepting();
  (void)::send(fd, line.data() + 10, line.size() - 10, MSG_NOSIGNAL);
  (void)::send(fd, "\n", 1, MSG_NOSIGNAL);
  char buf[8];
  EXPECT_LE(::read(fd, buf, sizeof(buf)), 0);
  ::close(fd);
  EXPECT_EQ(owner->instance->Close(), base::Error());
  EXPECT_TRUE(rec.taken().empty());
}

TEST(Instance, RefusingOwnerRunsIntoTheDeadline) {
  testing::TempDir tmp;
  Recorder rec;
  rec.take = [](const std::string&) { return false; };
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);

  base::ManualClock clock;
  base::Result<Acquired> got = base::Errorf("not run");
  std::thread launcher([&] {
    got = AcquireInstance(base::Context::Background(), tmp.path(), {link('7')}, nullptr, clock);
  });
  // Waits until the launcher sleeps between attempts. Advancing earlier could move the clock
  // before the launcher has fixed its deadline, and it would then sleep with nobody left to wake
  // it.
  clock.WaitForSleepers(1);
  // One step past the whole timeout plus one pace, so the sleeper wakes with its deadline behind
  // it.
  clock.Advance(kActivationTimeout + kActivationPace);
  launcher.join();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(Is(got.error(), ErrActivationFailed));
  EXPECT_EQ(got.error().Message(), "existing wharfling could not be activated");
  EXPECT_TRUE(clock.Sleeps().size() >= 1);
}

TEST(Instance, WaitingLauncherStopsWhenCanceled) {
  testing::TempDir tmp;
  Recorder rec;
  rec.take = [](const std::string&) { return false; };
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);

  base::ManualClock clock;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  base::Result<Acquired> got = base::Errorf("not run");
  // The init-capture gives the lambda its own ctx, because capturing a structured binding directly
  // is not allowed before C++20.
  std::thread launcher(
      [&, ctx = ctx] { got = AcquireInstance(ctx, tmp.path(), {link('8')}, nullptr, clock); });
  // The clock is never advanced here, so the cancellation has to end the sleep by itself.
  clock.WaitForSleepers(1);
  cancel();
  launcher.join();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), base::Canceled);
}

// The owner takes the first of three links and then shuts down; the launcher in its
// own process keeps retrying and, once the lock is free, delivers the other two to
// itself.
TEST(Instance, LauncherTakesOverFromAStoppingOwner) {
  testing::TempDir tmp;
  Recorder rec;
  rec.take = [&](const std::string& line) { return line == link('1'); };
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);

  Launch launch = startLauncher(tmp.path(), {link('1'), link('2'), link('3')});
  // Once one line is taken and another refused, the launcher has handed over link 1 and is stuck
  // on link 2. Closing sooner could let it keep link 1 for itself.
  rec.waitFor(
      [&](const auto& taken, const auto& refused) { return !taken.empty() && !refused.empty(); });
  EXPECT_EQ(owner->instance->Close(), base::Error());

  std::string out = finish(launch);
  // Link 1 is missing from the output because the old owner accepted it; a link already handed
  // over is not delivered twice.
  EXPECT_EQ(out, "link " + link('2') + "\nlink " + link('3') + "\nowner\n");
  EXPECT_EQ(rec.taken(), std::vector<std::string>{link('1')});
}

TEST(Instance, LauncherHandsOffToARunningOwner) {
  testing::TempDir tmp;
  Recorder rec;
  auto owner = acquire(tmp.path(), {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);
  // finish waits for the launcher to exit, so the two launches run one after the other and the
  // recorded order is fixed.
  EXPECT_EQ(finish(startLauncher(tmp.path(), {link('4')})), "handed off\n");
  EXPECT_EQ(finish(startLauncher(tmp.path(), {})), "handed off\n");
  EXPECT_EQ(rec.taken(), (std::vector<std::string>{link('4'), ""}));
}

// Run by a child as another user: sends line to the socket at path and returns 0 when
// no answer came back. Only system calls: the test's threads run.
int sendAsAnotherUser(const sockaddr_un& addr, const char* line, size_t size) {
  // The group changes first, since giving up root with setuid also gives up the right to change
  // it. Codes 10 to 12 mark a failed setup, so they cannot be mistaken for 1, an answer received.
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return 11;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 12;
  // The owner may already have closed the connection: then the line goes nowhere.
  (void)::send(fd, line, size, MSG_NOSIGNAL);
  char answer[8];
  return ::read(fd, answer, sizeof answer) > 0 ? 1 : 0;
}

TEST(Instance, TakesNothingFromAnotherUserWhateverTheSocketsAllow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir tmp;
  const std::string dir = tmp / "data";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  Recorder rec;
  auto owner = acquire(dir, {}, rec.handler());
  ASSERT_TRUE(owner.ok() && owner->owner);
  std::atomic<int> commands{0};
  auto server = command::Server::Listen(dir + "/" + command::kSocketName,
                                        [&](const std::string&, command::Connection& connection) {
                                          ++commands;
                                          connection.Send("{}");
                                        });
  ASSERT_TRUE(server.ok());
  // As if the folder and the sockets had been opened up to everyone.
  for (const std::string& path : {tmp.path(), dir}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  for (const char* name : {"/activation.sock", "/command.sock"})
    ASSERT_EQ(::chmod((dir + name).c_str(), 0666), 0);

  const std::string linkLine = link('c') + "\n";
  const struct {
    const char* socket;
    std::string line;
  } tries[] = {{"/activation.sock", linkLine}, {"/command.sock", "{\"command\":\"status\"}\n"}};
  for (const auto& t : tries) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir + t.socket;
    // The address is filled in before the fork, so the child needs no allocation; another thread
    // might have held the allocator's lock at that moment. The extra byte copies the terminating
    // zero.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    pid_t child = ::fork();
    // _exit ends the child without running exit handlers or destructors, which would otherwise act
    // on the parent's temporary folder and test state.
    if (child == 0) ::_exit(sendAsAnotherUser(addr, t.line.data(), t.line.size()));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << t.socket << ": " << WEXITSTATUS(status);
  }
  EXPECT_TRUE(rec.taken().empty());
  EXPECT_EQ(commands.load(), 0);
  // This user's own command still goes through.
  EXPECT_FALSE(command::Exchange(dir + "/command.sock", "{}", [](const std::string&) {}));
  EXPECT_EQ(commands.load(), 1);
}

}  // namespace
}  // namespace brenvale::platform
