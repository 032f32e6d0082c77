// The command channel: a request and its answers over a real socket, several commands
// served at once, a waiting handler that its command leaves or the channel's close
// ends, and the command that finds no running copy.
#include "platform/command_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/signal.h"
#include "platform/activation.h"
#include "support/temp_dir.h"

namespace brenvale::platform::command {
namespace {

TEST(CommandChannel, AnswersEachCommandUntilItsHandlerReturns) {
  testing::TempDir tmp;
  const std::string socket = tmp / kSocketName;
  auto server = Server::Listen(socket, [](const std::string& request, Connection& connection) {
    connection.Send("got " + request);
    connection.Send(std::string(200000, 'x'));  // larger than a socket buffer
    connection.Send("end");
  });
  ASSERT_TRUE(server.ok()) << server.error().Message();
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<std::string> answers;
  const std::string request(100000, 'r');  // a long list of paths fits
  EXPECT_FALSE(Exchange(socket, request, [&](const std::string& a) { answers.push_back(a); }));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], "got " + request);
  EXPECT_EQ(answers[1].size(), 200000u);
  EXPECT_EQ(answers[2], "end");

  (*server)->Close();
  EXPECT_EQ(Exchange(socket, "status", [](const std::string&) {}), ErrNoRunningCopy);
  EXPECT_EQ(Exchange(tmp / "never.sock", "status", [](const std::string&) {}), ErrNoRunningCopy);
}

// A handler that throws (an answer it could not write) ends only its own command, which
// hears why; the channel serves the next one.
TEST(CommandChannel, AHandlerThatThrowsFailsItsCommandAndTheChannelServesOn) {
  testing::TempDir tmp;
  const std::string socket = tmp / kSocketName;
  auto server = Server::Listen(
      socket,
      [](const std::string& request, Connection& connection) {
        connection.Send("working");
        if (request == "std") throw std::runtime_error("no answer for this");
        if (request == "other") throw 7;
        connection.Send("done");
      },
      "failed");
  ASSERT_TRUE(server.ok());
  for (const char* request : {"std", "other", "fine"}) {
    SCOPED_TRACE(request);
    std::vector<std::string> answers;
    EXPECT_FALSE(Exchange(socket, request, [&](const std::string& a) { answers.push_back(a); }));
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "working", std::string(request) == "fine" ? "done" : "failed"}));
  }
}

TEST(CommandChannel, AWaitingCommandDoesNotHoldUpOthersAndEndsWithItsCommandOrTheChannel) {
  testing::TempDir tmp;
  const std::string socket = tmp / kSocketName;
  base::SignalSource changes;
  std::promise<void> waiting;
  std::promise<bool> waitEnded;
  std::atomic<int> served{0};
  auto server = Server::Listen(socket, [&](const std::string& request, Connection& connection) {
    ++served;
    if (request != "wait") {
      connection.Send("quick");
      return;
    }
    connection.Send("waiting");
    auto changed = changes.Current();
    waiting.set_value();
    waitEnded.set_value(connection.Wait(*changed));
  });
  ASSERT_TRUE(server.ok());

  // A command that waits until a change comes.
  std::thread waiter([&] { (void)Exchange(socket, "wait", [](const std::string&) {}); });
  waiting.get_future().wait();
  std::vector<std::string> answers;
  EXPECT_FALSE(Exchange(socket, "status", [&](const std::string& a) { answers.push_back(a); }));
  EXPECT_EQ(answers, std::vector<std::string>{"quick"});
  changes.Wake();
  EXPECT_TRUE(waitEnded.get_future().get()) << "the change wakes the waiting command";
  waiter.join();

  // The command hangs up (its user pressed Ctrl-C): the wait ends.
  waiting = {};
  waitEnded = {};
  {
    auto raw = activation::Connect(socket);
    ASSERT_TRUE(raw.ok());
    ASSERT_EQ(::send(raw->get(), "wait\n", 5, MSG_NOSIGNAL), 5);
    waiting.get_future().wait();
  }
  EXPECT_FALSE(waitEnded.get_future().get());

  // The channel closes while a command waits: the wait ends and Close returns.
  waiting = {};
  waitEnded = {};
  std::thread second([&] { (void)Exchange(socket, "wait", [](const std::string&) {}); });
  waiting.get_future().wait();
  (*server)->Close();
  EXPECT_FALSE(waitEnded.get_future().get());
  second.join();
  EXPECT_EQ(served.load(), 4);
}

}  // namespace
}  // namespace brenvale::platform::command
