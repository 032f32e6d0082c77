// watch_bench MODE ...: the watch folder's path from a file to its job, timed by
// bench/watch.sh beside raw inotify and the intake.
//
//   initial FOLDER JOURNAL COUNT   watches FOLDER until COUNT photos found by the first
//                                  scan are jobs in a new journal, then ends
//   intake FOLDER JOURNAL          the intake of FOLDER into a new journal (reference)
//   latency FOLDER JOURNAL N       writes N photos one after the other into the watched
//                                  FOLDER; prints the median seconds from each close to
//                                  its job in the journal
//   raw FOLDER N                   the same writes, with the median seconds from each
//                                  close to its inotify event (reference)
//   write FOLDER JOURNAL N         the same writes, each added by the intake on its own:
//                                  the median seconds of one photo's journal write
//   idle FOLDER JOURNAL COUNT S    watches FOLDER until COUNT photos are jobs, then
//                                  prints the CPU seconds and the wake-ups of every
//                                  thread over S idle seconds
//
// The settle time is 0 throughout: what is timed is the watcher's own path.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/intake.h"
#include "journal/store.h"
#include "support/jpeg.h"
#include "watch/folder_watcher.h"

namespace {

using namespace brenvale;
using Clock = std::chrono::steady_clock;

const journal::Destination kDestination{"gal-1", "", "Bench"};
constexpr char kAccount[] = "acct-1";
constexpr char kOrigin[] = "http://127.0.0.1:9";

std::unique_ptr<journal::Store> openJournal(const std::string& path) {
  auto store = journal::Open(base::Context::Background(), path);
  if (!store.ok()) {
    std::fprintf(stderr, "watch_bench: %s\n", store.error().Message().c_str());
    std::exit(1);
  }
  return std::move(*store);
}

// Adds paths as a watch does; returns how many became jobs.
int64_t accept(journal::Store& store, const std::vector<std::string>& paths) {
  const base::Context ctx = base::Context::Background();
  return account::RunIntake(ctx, paths,
                            [&](const std::vector<journal::Candidate>& batch) {
                              return store.Accept(ctx, batch, kDestination, kAccount, kOrigin);
                            })
      .Added;
}

// Adds what a watcher found as a watch does, with what the watcher read of each photo.
int64_t acceptExamined(journal::Store& store, const watch::Arrivals& arrivals) {
  std::vector<source::Examined> examined;
  for (size_t i = 0; i < arrivals.ready.size() && i < arrivals.readyVersions.size(); ++i) {
    const watch::Version& v = arrivals.readyVersions[i];
    examined.push_back({.Path = arrivals.ready[i],
                        .Bytes = v.size,
                        .ModTime = base::Time::FromUnixNanos(v.modified),
                        .File = {.Device = static_cast<uint32_t>(v.device), .Inode = v.inode}});
  }
  const base::Context ctx = base::Context::Background();
  return account::RunIntake(
             ctx, arrivals.ready,
             [&](const std::vector<journal::Candidate>& batch) {
               return store.Accept(ctx, batch, kDestination, kAccount, kOrigin);
             },
             [&](const base::Context& c, const std::vector<std::string>&,
                 const source::Emit& emit) { return source::ScanExamined(c, examined, emit); })
      .Added;
}

// A watcher whose photos go into the journal, counting them as they do.
class Watched {
 public:
  Watched(const std::string& folder, journal::Store& store) : store_(store) {
    auto watcher = watch::FolderWatcher::Start(
        folder, {.settle = base::Duration(0)}, [this](const watch::Arrivals& arrivals) {
          const int64_t added = acceptExamined(store_, arrivals);
          std::lock_guard lock(mu_);
          jobs_ += added;
          last_ = Clock::now();
          changed_.notify_all();
          return std::vector<std::string>{};
        });
    if (!watcher.ok()) {
      std::fprintf(stderr, "watch_bench: %s\n", watcher.error().Message().c_str());
      std::exit(1);
    }
    watcher_ = std::move(*watcher);
  }
  // Waits until count photos are jobs; returns when the last became one.
  Clock::time_point WaitFor(int64_t count) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return jobs_ >= count; });
    return last_;
  }

 private:
  journal::Store& store_;
  std::mutex mu_;
  std::condition_variable changed_;
  int64_t jobs_ = 0;
  Clock::time_point last_;
  std::unique_ptr<watch::FolderWatcher> watcher_;
};

const std::string& photoBytes() {
  static const std::string bytes = testing::MakeJpeg(100'000, 7);
  return bytes;
}

// Writes photo number i into folder and closes it; returns when it was closed.
Clock::time_point writePhoto(const std::string& folder, int i, std::string* path = nullptr) {
  const std::string name = folder + "/IMG_" + std::to_string(100000 + i) + ".jpg";
  std::string bytes = photoBytes();
  bytes[bytes.size() / 2] = static_cast<char>(i);  // each photo its own content
  {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
  }
  if (path) *path = name;
  return Clock::now();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The CPU seconds and voluntary context switches (a thread waking up) of all threads.
std::pair<double, long> usage() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  long wakeups = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakeups += std::stol(line.substr(24));
      }
    }
    closedir(tasks);
  }
  return {cpu, wakeups};
}

int usageError() {
  std::fprintf(stderr, "usage: watch_bench initial|intake|latency|raw|write|idle ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError();
  const std::string& mode = args[0];

  if (mode == "initial" && args.size() == 4) {
    auto store = openJournal(args[2]);
    Watched watched(args[1], *store);
    watched.WaitFor(std::stoll(args[3]));
    return 0;
  }
  if (mode == "intake" && args.size() == 3) {
    auto store = openJournal(args[2]);
    return accept(*store, {args[1]}) > 0 ? 0 : 1;
  }
  if (mode == "latency" && args.size() == 4) {
    auto store = openJournal(args[2]);
    Watched watched(args[1], *store);
    const int n = std::stoi(args[3]);
    std::vector<double> latencies;
    for (int i = 0; i < n; ++i) {
      const Clock::time_point closed = writePhoto(args[1], i);
      latencies.push_back(seconds(watched.WaitFor(i + 1) - closed));
    }
    std::printf("%.9f\n", median(latencies));
    return 0;
  }
  if (mode == "raw" && args.size() == 3) {
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, args[1].c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
      return 1;
    const int n = std::stoi(args[2]);
    std::vector<double> latencies;
    alignas(inotify_event) char buffer[4096];
    for (int i = 0; i < n; ++i) {
      const Clock::time_point closed = writePhoto(args[1], i);
      if (read(fd, buffer, sizeof buffer) <= 0) return 1;
      latencies.push_back(seconds(Clock::now() - closed));
    }
    std::printf("%.9f\n", median(latencies));
    close(fd);
    return 0;
  }
  if (mode == "write" && args.size() == 4) {
    auto store = openJournal(args[2]);
    const int n = std::stoi(args[3]);
    std::vector<double> latencies;
    for (int i = 0; i < n; ++i) {
      std::string path;
      const Clock::time_point closed = writePhoto(args[1], i, &path);
      if (accept(*store, {path}) != 1) return 1;
      latencies.push_back(seconds(Clock::now() - closed));
    }
    std::printf("%.9f\n", median(latencies));
    return 0;
  }
  if (mode == "idle" && args.size() == 5) {
    auto store = openJournal(args[2]);
    Watched watched(args[1], *store);
    watched.WaitFor(std::stoll(args[3]));
    const auto [cpuBefore, wakeupsBefore] = usage();
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args[4])));
    const auto [cpuAfter, wakeupsAfter] = usage();
    // The sleep above is one wake-up of the main thread.
    std::printf("%.6f %ld\n", cpuAfter - cpuBefore, wakeupsAfter - wakeupsBefore - 1);
    return 0;
  }
  return usageError();
}
