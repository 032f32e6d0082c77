#include "app/journal_ahead.h"

#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "app/run_uploader.h"
#include "journal/store.h"

namespace brenvale::app {

namespace {

using Opened = base::Result<std::unique_ptr<journal::Store>>;

struct Ahead {
  std::mutex mu;
  std::optional<std::future<Opened>> first;  // taken by the first open
};

}  // namespace

ui::QueueStartup::OpenFn OpenJournalAhead(const std::string& dataDir) {
  const std::string path = dataDir + "/" + kJournalFileName;
  auto ahead = std::make_shared<Ahead>();
  ahead->first = std::async(std::launch::async,
                            [path] { return journal::Open(base::Context::Background(), path); });
  return [ahead, path]() -> Opened {
    std::optional<std::future<Opened>> first;
    {
      std::lock_guard lock(ahead->mu);
      first.swap(ahead->first);
    }
    if (first) return first->get();
    return journal::Open(base::Context::Background(), path);
  };
}

}  // namespace brenvale::app
