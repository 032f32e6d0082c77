// The command channel beside the activation channel: "command.sock" in the data
// folder, a unix-domain stream socket on which a command of the same user sends one
// request line and reads answer lines until the running copy closes the connection.
// Unlike activation, a connection may stay open for as long as its command waits
// (for uploads to finish), so each one is served on a task of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/files.h"
#include "base/result.h"
#include "base/signal.h"
#include "base/task_group.h"

namespace brenvale::platform::command {

inline constexpr char kSocketName[] = "command.sock";
// A request names its photos: room for many thousands of long paths.
inline constexpr size_t kMaxRequestBytes = 16 << 20;
inline constexpr std::chrono::milliseconds kRequestTimeout{5000};
// Commands served at once; a further connection is closed unanswered.
inline constexpr int kMaxConnections = 16;

// One command's connection, as its handler sees it.
class Connection {
 public:
  Connection(int fd, int stopFd, base::Context ctx);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends line and a line feed; false once the command has gone or the channel closes.
  bool Send(const std::string& line);
  // Waits until signal fires (true), or until the command hangs up or the channel
  // closes (false).
  bool Wait(const base::Signal& signal);
  // Ends when the channel closes.
  const base::Context& Ctx() const { return ctx_; }

 private:
  const int fd_;
  const int stopFd_;
  base::UniqueFd woken_;  // eventfd the awaited signal writes to
  base::Context ctx_;
};

// Serves one request line; the connection closes when it returns.
using Handler = std::function<void(const std::string& request, Connection& connection)>;

class Server {
 public:
  // Listens at socketPath (a leftover socket file is replaced) for this user's commands.
  // A handler that throws is logged and its command gets failedAnswer (when there is
  // one) as its last line; the channel serves on.
  static base::Result<std::unique_ptr<Server>> Listen(const std::string& socketPath,
                                                      Handler handler,
                                                      std::string failedAnswer = "");
  // Closes (see Close).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Stops listening, ends the waits of the connections being served and waits for
  // their handlers. Only the first call acts.
  void Close();

 private:
  Server(base::UniqueFd listener, base::UniqueFd stop, std::string socketPath, Handler handler,
         std::string failedAnswer);
  void serve();
  void handle(base::UniqueFd fd);

  base::UniqueFd listener_;
  base::UniqueFd stop_;  // eventfd, readable from Close on
  const std::string socketPath_;
  const Handler handler_;
  const std::string failedAnswer_;
  base::Context ctx_ = base::Context::Background();
  std::function<void()> cancel_;
  base::TaskGroup tasks_;
  std::once_flag once_;
  std::mutex mu_;
  int serving_ = 0;  // guarded by mu_
};

// Sends request to the running copy at socketPath and passes each answer line to
// onAnswer until the copy closes the connection. ErrNoRunningCopy when nothing listens
// there.
inline const base::Error ErrNoRunningCopy = base::Error::New("no running copy");
base::Error Exchange(const std::string& socketPath, const std::string& request,
                     const std::function<void(const std::string& answer)>& onAnswer);

}  // namespace brenvale::platform::command
