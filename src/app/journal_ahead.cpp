#include "app/journal_ahead.h"

#include <future>
#include <memory>
#include <system_error>

#include "app/run_uploader.h"
#include "journal/store.h"

namespace brenvale::app {

ui::QueueStartup::OpenFn OpenJournalAhead(const std::string& dataDir) {
  using Opened = base::Result<std::unique_ptr<journal::Store>>;
  const std::string path = dataDir + "/" + kJournalFileName;
  auto first = std::make_shared<std::future<Opened>>();
  try {
    *first = std::async(std::launch::async,
                        [path] { return journal::Open(base::Context::Background(), path); });
  } catch (const std::system_error&) {
    // No thread to open it ahead: the first call opens it instead.
  }
  // The start-up screen runs one open at a time, so the calls need no lock of their own;
  // get() leaves the future empty, and later calls open afresh.
  return [first, path]() -> Opened {
    if (first->valid()) return first->get();
    return journal::Open(base::Context::Background(), path);
  };
}

}  // namespace brenvale::app
