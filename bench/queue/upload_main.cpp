// queue_bench: the upload engine's side of bench/queue.sh, against a running
// development service.
//   queue_bench photos DIR MIB           writes about MIB MiB of JPEGs into DIR
//   queue_bench pair ORIGIN              pairs (auto-approved) and prints token and account
//   queue_bench curlcfg ORIGIN TOKEN ACCOUNT DIR PARTS CFG
//                                        opens uploads for the photos in DIR, writes each
//                                        part as a file into PARTS and a curl config CFG
//                                        that PUTs every part to its signed URL
//   queue_bench upload ORIGIN TOKEN ACCOUNT DIR DATA [bridge]
//                                        uploads DIR with one engine, journal in DATA;
//                                        with "bridge", the Lightroom bridge runs beside
//                                        it on the same journal, as in the program
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/client.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/random.h"
#include "base/sha256.h"
#include "journal/store.h"
#include "lightroom/server.h"
#include "queue/engine.h"
#include "source/scan.h"
#include "support/jpeg.h"

using namespace brenvale;

namespace {

const std::string kGallery = "gal-0001";
constexpr int64_t kPart = 8'388'608;

int fail(const std::string& what, const base::Error& err) {
  std::fprintf(stderr, "queue_bench: %s: %s\n", what.c_str(), err.Message().c_str());
  return 1;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<journal::Candidate> scan(const std::string& dir) {
  std::vector<journal::Candidate> found;
  source::Scan(base::Context::Background(), {dir}, [&](journal::Candidate c) {
    found.push_back(std::move(c));
    return base::Error();
  });
  return found;
}

int photos(const std::string& dir, int64_t mib) {
  std::filesystem::create_directories(dir);
  int64_t left = mib * 1024 * 1024;
  for (uint32_t i = 1; left > 0; ++i) {
    // 15 to 25 MB, as camera files of a shoot would be (the last one takes what is left).
    int64_t size =
        std::max<int64_t>(4096, std::min<int64_t>(left, 15'000'000 + (i * 2'654'435) % 10'000'000));
    std::string bytes = testing::MakeJpeg(static_cast<size_t>(size), i);
    std::ofstream(dir + "/IMG_" + std::to_string(1000 + i) + ".jpg", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    left -= static_cast<int64_t>(bytes.size());
  }
  return 0;
}

int pair(const std::string& origin) {
  auto client = api::Client::New(origin);
  if (!client.ok()) return fail("client", client.error());
  const auto& ctx = base::Context::Background();
  auto pairing = (*client)->Start(ctx);
  if (!pairing.ok()) return fail("pairing", pairing.error());
  auto poll = (*client)->Poll(ctx, *pairing);
  if (!poll.ok()) return fail("poll", poll.error());
  if (poll->Token.empty()) return fail("poll", base::Error::New("not approved: " + poll->Status));
  std::printf("%s %s\n", poll->Token.c_str(), poll->Session.AccountID.c_str());
  return 0;
}

int curlConfig(const std::string& origin, const std::string& token, const std::string& account,
               const std::string& dir, const std::string& parts, const std::string& cfg) {
  auto client = api::Client::New(origin);
  if (!client.ok()) return fail("client", client.error());
  const auto& ctx = base::Context::Background();
  std::filesystem::create_directories(parts);
  std::ofstream out(cfg);
  bool first = true;
  for (const journal::Candidate& c : scan(dir)) {
    std::string bytes = readFile(c.Path);
    journal::Job job;
    job.ID = *base::RandomHex(16);
    job.Account = account;
    job.Origin = origin;
    job.Candidate = c;
    job.Destination.GalleryID = kGallery;
    job.SHA256 = base::Sha256Hex(bytes).value();
    auto view = (*client)->CreateUpload(ctx, token, job);
    if (!view.ok()) return fail("create", view.error());
    for (int64_t n = 1; (n - 1) * kPart < c.Bytes; ++n) {
      auto part = (*client)->SignPart(ctx, token, view->UploadID, n);
      if (!part.ok()) return fail("sign", part.error());
      // Named by photo, so that later runs send the files already cut.
      std::string file = parts + "/" + c.Filename + "." + std::to_string(n);
      if (!std::filesystem::exists(file))
        std::ofstream(file, std::ios::binary)
            .write(bytes.data() + (n - 1) * kPart, static_cast<std::streamsize>(part->Bytes));
      if (!first) out << "next\n";
      first = false;
      out << "silent\nshow-error\nfail\n";
      out << "upload-file = \"" << file << "\"\n";
      out << "url = \"" << part->URL << "\"\n";
      out << "output = \"/dev/null\"\n";
      for (const auto& [name, value] : part->Headers) {
        out << "header = \"" << name << ": " << value << "\"\n";
      }
      out << "header = \"Expect:\"\n";
    }
  }
  return 0;
}

// Passes calls to the service client and adds up the time spent in each operation,
// so the report can tell the engine's own time from time spent waiting for the service.
struct Timed : api::Remote {
  api::Remote& r;
  std::mutex mu;
  std::map<std::string, double> t;
  explicit Timed(api::Remote& inner) : r(inner) {}
  template <typename F>
  auto time(const char* op, F f) {
    auto start = std::chrono::steady_clock::now();
    auto result = f();
    std::lock_guard lock(mu);
    t[op] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  }
  base::Result<api::UploadView> CancelUpload(const base::Context& c, const std::string& k,
                                             const std::string& u) override {
    return r.CancelUpload(c, k, u);
  }
  base::Result<api::UploadView> CompleteUpload(const base::Context& c, const std::string& k,
                                               const std::string& u) override {
    return time("complete", [&] { return r.CompleteUpload(c, k, u); });
  }
  base::Result<api::UploadView> CreateUpload(const base::Context& c, const std::string& k,
                                             const journal::Job& j) override {
    return time("create", [&] { return r.CreateUpload(c, k, j); });
  }
  base::Error PutPart(const base::Context& c, const api::SignedPart& p, api::Reader& rd) override {
    return time("put", [&] { return r.PutPart(c, p, rd); });
  }
  base::Result<api::UploadView> RenewUpload(const base::Context& c, const std::string& k,
                                            const std::string& u, const std::string& q) override {
    return r.RenewUpload(c, k, u, q);
  }
  base::Result<api::SignedPart> SignPart(const base::Context& c, const std::string& k,
                                         const std::string& u, int64_t n) override {
    return time("sign", [&] { return r.SignPart(c, k, u, n); });
  }
  base::Result<api::UploadView> Upload(const base::Context& c, const std::string& k,
                                       const std::string& u) override {
    return time("status", [&] { return r.Upload(c, k, u); });
  }
};

int upload(const std::string& origin, const std::string& token, const std::string& account,
           const std::string& dir, const std::string& data, bool withBridge) {
  const auto& ctx = base::Context::Background();
  auto client = api::Client::New(origin);
  if (!client.ok()) return fail("client", client.error());
  // Private, as the program's data folder is (the bridge refuses any other).
  if (base::Error err = base::PrivateDirectory(data)) return fail("data folder", err);
  auto store = journal::Open(ctx, data + "/queue.sqlite");
  if (!store.ok()) return fail("journal", store.error());
  auto added = (*store)->AcceptUploads(ctx, scan(dir), {kGallery, "", "Bench"}, account, origin);
  if (!added.ok()) return fail("accept", added.error());

  // The bridge's maintenance pass follows every journal change, each saved part among
  // them, as it does in the program.
  std::unique_ptr<lightroom::Server> bridge;
  if (withBridge) {
    lightroom::Options o;
    o.Session = [&](const base::Context&) -> base::Result<lightroom::Session> {
      return lightroom::Session{account, "Bench", origin};
    };
    o.ValidateDestination = [](const base::Context&, const lightroom::Session&, const std::string&,
                               const std::string&) { return base::Error(); };
    o.CancelJob = [](const base::Context&, const std::string&) { return base::Error(); };
    auto started = lightroom::Server::Start(data, **store, o);
    if (!started.ok()) return fail("bridge", started.error());
    bridge = std::move(*started);
  }

  Timed timed(**client);
  auto t0 = std::chrono::steady_clock::now();
  auto engine = queue::Engine::Start(ctx, **store, timed, account, origin, token);
  int status = 0;
  for (;;) {
    auto changes = (*store)->Changes();
    auto jobs = (*store)->Uploads(ctx, account, origin);
    if (!jobs.ok()) return fail("jobs", jobs.error());
    bool done = std::all_of(jobs->begin(), jobs->end(), [](const journal::Job& j) {
      return j.State == "complete" || j.State == "attention" || j.State == "cancelled";
    });
    if (done) {
      for (const auto& j : *jobs) {
        if (j.State != "complete") {
          std::fprintf(stderr, "queue_bench: %s ended \"%s\": %s\n", j.Candidate.Filename.c_str(),
                       j.State.c_str(), j.Message.c_str());
          status = 1;
        }
      }
      break;
    }
    if (base::Error err = engine->Err()) return fail("engine", err);
    changes->Wait(ctx);
  }
  engine->Stop(ctx);
  engine.reset();
  if (bridge) (void)bridge->Close(ctx);
  bridge.reset();
  std::string spent;
  for (const auto& [op, seconds] : timed.t) spent += fmt::format(" {}={:.2f}s", op, seconds);
  std::fprintf(stderr, "# wall %.2fs; service time by operation, both workers:%s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
               spent.c_str());
  (*store)->Close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "photos") return photos(a[1], std::stoll(a[2]));
  if (a.size() == 2 && a[0] == "pair") return pair(a[1]);
  if (a.size() == 7 && a[0] == "curlcfg") return curlConfig(a[1], a[2], a[3], a[4], a[5], a[6]);
  if ((a.size() == 6 || (a.size() == 7 && a[6] == "bridge")) && a[0] == "upload") {
    return upload(a[1], a[2], a[3], a[4], a[5], a.size() == 7);
  }
  std::fprintf(stderr, "usage: see the comment at the top of bench/queue/upload_main.cpp\n");
  return 2;
}
