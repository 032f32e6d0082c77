// api_bench_throttle PORT CAP SECONDS: two workers upload 8 MiB parts one after the
// other through one client to a loopback sink for SECONDS, sharing an upload limit of
// CAP MB/s ("off": a limit that is present but lifted; "none": no limit at all). Prints
// the bytes per second the workers' readers handed over.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"

namespace {

using namespace brenvale;

class Counted : public api::Reader {
 public:
  explicit Counted(std::atomic<int64_t>& total) : total_(total) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    for (char& c : buf) c = static_cast<char>(next_++ * 31 % 251);
    total_ += static_cast<int64_t>(buf.size());
    return buf.size();
  }

 private:
  std::atomic<int64_t>& total_;
  uint64_t next_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: api_bench_throttle PORT CAP|off|none SECONDS\n");
    return 2;
  }
  const std::string origin = std::string("http://127.0.0.1:") + argv[1];
  const std::string cap = argv[2];
  const int seconds = std::atoi(argv[3]);
  api::ClientOptions options;
  options.Release = false;  // the sink is a loopback stand-in for object storage
  if (cap != "none") {
    options.UploadLimit = std::make_shared<api::RateLimit>();
    if (cap != "off") {
      options.UploadLimit->SetBytesPerSecond(static_cast<int64_t>(std::atof(cap.c_str()) * 1e6));
    }
  }
  auto client = api::Client::New(origin, options);
  if (!client.ok()) return 1;

  std::atomic<int64_t> total = 0;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, ctx = ctx] {
      while (!ctx.Done()) {
        api::SignedPart part{origin + "/bucket/part", {}, 1, 8 * 1024 * 1024};
        Counted reader(total);
        (void)(*client)->PutPart(ctx, part, reader);
      }
    });
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
  const int64_t sent = total.load();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cancel();
  for (auto& worker : workers) worker.join();
  std::printf("%.0f\n", static_cast<double>(sent) / elapsed);
  return 0;
}
