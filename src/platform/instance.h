// Single-instance ownership of a data directory. The first process locks
// "owner.lock" and listens on "activation.sock"; a later launch forwards its upload
// links and hand-off lines (or an empty line, which only brings the window to the
// front) to the owner and exits, or takes over as soon as a shutting-down owner
// releases the lock. The owner takes lines only from processes of its own user.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/files.h"
#include "base/result.h"
#include "base/task_group.h"

namespace brenvale::platform {

inline const base::Error ErrTooManyLinks = base::Error::New("too many activation links");
inline const base::Error ErrActivationDirectory =
    base::Error::New("activation directory must be private and owned by the current user");
inline const base::Error ErrOwnerLock = base::Error::New("invalid owner lock");
inline const base::Error ErrActivationFailed =
    base::Error::New("existing wharfling could not be activated");

inline constexpr size_t kMaxActivationLinks = 32;
inline constexpr base::Duration kActivationTimeout = std::chrono::seconds(10);
inline constexpr base::Duration kActivationPace = std::chrono::milliseconds(30);

// Receives one activation line (a checked link, a hand-off line, or "" for a plain
// activation) and says whether it was taken. Runs on the listening task and, during
// acquisition, on the caller's task; it must not block.
using LinkHandler = std::function<bool(const std::string& line)>;

class Instance;

struct Acquired {
  std::unique_ptr<Instance> instance;  // set only for the owner
  bool owner = false;
};

// Takes ownership of dataDir or hands links to its running owner. On ownership every
// link that no previous owner took has been passed to onLink, in order. Owner false
// without an error means the running owner accepted every link; the caller exits.
base::Result<Acquired> AcquireInstance(const base::Context& ctx, const std::string& dataDir,
                                       const std::vector<std::string>& links, LinkHandler onLink,
                                       base::Clock& clock = base::SystemClock());

class Instance {
 public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Waits for a delivery in progress, refuses every later line and closes the
  // listener. Safe to call more than once and from any thread, but not from inside
  // the link handler.
  void StopAccepting();
  // StopAccepting, wait for the listening task, then release the lock. Only the first
  // call acts; the result is the error of closing the lock file.
  base::Error Close();

 private:
  friend base::Result<Acquired> AcquireInstance(const base::Context&, const std::string&,
                                                const std::vector<std::string>&, LinkHandler,
                                                base::Clock&);
  Instance(base::UniqueFd lock, std::string lockPath, base::UniqueFd listener, base::UniqueFd wake,
           std::string socketPath, LinkHandler onLink);
  void serve();
  void handleConnection(int fd);
  bool deliver(const std::string& line);

  base::UniqueFd lock_;
  const std::string lockPath_;
  base::UniqueFd listener_;  // owned by the listening task once it runs
  base::UniqueFd wake_;      // eventfd that interrupts the listening task
  const std::string socketPath_;
  const LinkHandler onLink_;
  base::TaskGroup tasks_;
  std::once_flag once_;
  std::once_flag stopOnce_;

  std::mutex mu_;  // guards stopped_; held while a received line is delivered
  bool stopped_ = false;
};

}  // namespace brenvale::platform
