// The running copy's side of the command line for scripts: "add" puts photos into the
// journal for a destination the command names (or the one chosen in the window) and
// can wait for them to finish, "status" tells the uploads' and watch folders' state,
// "pause-all" and "resume-all" act as the window's controls do, "watch" and "unwatch"
// add and remove a watch folder. It works on the account, the journal
// and the engine alone, without the window, which it only tells what it added.
//
// Requests and answers are JSON lines; the last answer of a command is its document,
// the one the command prints with --json, or an error {"error": {"code", "message"}}.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "account/account.h"
#include "account/intake.h"
#include "account/watches.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/signal.h"
#include "journal/store.h"
#include "platform/command_channel.h"

namespace brenvale::app {

// The error codes of the answers, one per exit status of the command.
inline constexpr char kNotConnectedCode[] = "not-connected";
inline constexpr char kNoGalleryCode[] = "gallery-not-found";
inline constexpr char kFailedCode[] = "failed";
inline constexpr char kBadRequestCode[] = "bad-request";
inline constexpr char kNotAFolderCode[] = "not-a-folder";

inline constexpr base::Duration kCopyGrace = std::chrono::hours(1);
inline constexpr base::Duration kTidyPace = std::chrono::seconds(10);

class CommandService {
 public:
  struct Hooks {
    // Photos a command added, with what the intake did; on the command's task.
    std::function<void(const account::IntakeOutcome& outcome)> added;
  };

  // watches, when there are any, are listed by "status" and changed by "watch" and
  // "unwatch".
  CommandService(account::Account& account, journal::Store& store, std::string dataDir, Hooks hooks,
                 account::Watches* watches = nullptr);
  ~CommandService();
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

  // Answers one command; runs on the channel's task for it.
  void Serve(const std::string& request, platform::command::Connection& connection);
  // The answer of a command that Serve could not finish (it threw).
  static std::string FailedAnswer();

  // Adds the photos that commands had handed over and a previous run had not finished
  // adding; their destinations were settled when they were handed over.
  void AddLeftovers(const base::Context& ctx);

  // Keeps the copies that commands made of photos only while they may be needed: a copy
  // goes once every upload of it has ended, and one that no upload names once it is
  // older than kCopyGrace (its command failed). Checks at once and after changes of the
  // journal, at most every kTidyPace, until ctx ends.
  void TidyCopies(const base::Context& ctx, base::Clock& clock = base::SystemClock());

 private:
  void add(const struct AddRequest& request, platform::command::Connection& connection);
  void status(platform::command::Connection& connection);
  void bulk(bool pause, platform::command::Connection& connection);
  void watchFolder(const struct AddRequest& destination, const std::string& folder,
                   platform::command::Connection& connection);
  void unwatchFolder(const std::string& folder, platform::command::Connection& connection);
  // The account once it is neither restoring nor opening a link, waiting up to a limit.
  account::Snapshot settled(platform::command::Connection& connection);
  void clearCopies(const base::Context& ctx, base::Time now);

  account::Account& account_;
  journal::Store& store_;
  const std::string dataDir_;
  const Hooks hooks_;
  account::Watches* const watches_;
  base::SignalSource accountChanges_;
  int64_t watch_ = 0;
};

}  // namespace brenvale::app
