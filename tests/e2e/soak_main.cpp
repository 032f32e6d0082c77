// brenvale_soak: the uploader's side of scripts/soak, against a running development
// service. The upload engine runs here exactly as in the program (journal on disk,
// service client, two workers), so the script can kill it at any moment.
//   brenvale_soak photos DIR COUNT SEED  writes COUNT JPEGs of 1 to 20 MB into DIR
//   brenvale_soak pair ORIGIN            pairs (auto-approved); prints token and account
//   brenvale_soak run ORIGIN TOKEN ACCOUNT DIR DATA
//                                        adds DIR's photos to the journal in DATA (again
//                                        after a restart: nothing is added twice) and
//                                        uploads until every job has ended
//   brenvale_soak check ORIGIN ACCOUNT DIR DATA
//                                        prints one line per check; exit 1 when one fails
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "base/sha256.h"
#include "journal/store.h"
#include "queue/engine.h"
#include "source/scan.h"
#include "support/jpeg.h"

using namespace brenvale;

namespace {

// Every run offers its photos for this one gallery, so a restart repeats the same request to the
// journal.
const std::string kGallery = "gal-0001";

int fail(const std::string& what, const base::Error& err) {
  std::fprintf(stderr, "brenvale_soak: %s: %s\n", what.c_str(), err.Message().c_str());
  return 1;
}

// Binary mode leaves every byte as it is on disk, which the SHA-256 comparison in check depends
// on. A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects the candidates that source::Scan hands over one at a time; the empty Error returned
// from the callback reports that nothing went wrong. Both run and check list the folder through
// here, so they see the same file names.
std::vector<journal::Candidate> scan(const std::string& dir) {
  std::vector<journal::Candidate> found;
  source::Scan(base::Context::Background(), {dir}, [&](journal::Candidate c) {
    found.push_back(std::move(c));
    return base::Error();
  });
  return found;
}

// One generator, seeded once, draws the sizes in file order, so the same seed gives the same set
// again with the same standard library; uniform_int_distribution may draw differently in another
// one.
int photos(const std::string& dir, int count, uint32_t seed) {
  std::filesystem::create_directories(dir);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> size(1'000'000, 20'000'000);
  for (int i = 1; i <= count; ++i) {
    // Seed 7 gives photo 12 the content seed 7012. Up to 1000 photos, two neighbouring seeds share
    // no content seed: 7 ends at 8000 and 8 begins at 8001.
    std::string bytes = testing::MakeJpeg(size(rng), seed * 1000 + static_cast<uint32_t>(i));
    // The stream is a temporary, so each file is flushed and closed at the end of this statement,
    // before the next photo is made.
    std::ofstream(dir + fmt::format("/IMG_{:04d}.jpg", i), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}

int pair(const std::string& origin) {
  auto client = api::Client::New(origin);
  if (!client.ok()) return fail("client", client.error());
  const auto& ctx = base::Context::Background();
  // Faults may be on already: try until a pairing gets through.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Each attempt begins a new pairing and polls it once, since approval needs no person. A
    // failed call or an empty token abandons that pairing.
    auto pairing = (*client)->Start(ctx);
    if (!pairing.ok()) continue;
    auto poll = (*client)->Poll(ctx, *pairing);
    if (!poll.ok() || poll->Token.empty()) continue;
    std::printf("%s %s\n", poll->Token.c_str(), poll->Session.AccountID.c_str());
    return 0;
  }
  return fail("pair", base::Error::New("no pairing got through"));
}

// StateAttention counts as an end too, or run would go on waiting for such a job. Only
// StateComplete leaves run's exit code at 0.
bool ended(const journal::Job& j) {
  return j.State == journal::StateComplete || j.State == journal::StateCancelled ||
         j.State == journal::StateAttention;
}

// Puts the photos in the journal, starts the engine on it, then alternates between reading all
// jobs and waiting for a change. Returns 1 when a step fails or when a job ends in any state but
// complete.
int run(const std::string& origin, const std::string& token, const std::string& account,
        const std::string& dir, const std::string& data) {
  const auto& ctx = base::Context::Background();
  auto client = api::Client::New(origin);
  if (!client.ok()) return fail("client", client.error());
  std::filesystem::create_directories(data);
  // check opens the same path later, so both commands must be given the same DATA.
  auto store = journal::Open(ctx, data + "/queue.sqlite");
  if (!store.ok()) return fail("journal", store.error());
  auto added = (*store)->AcceptUploads(ctx, scan(dir), {kGallery, "", "Soak"}, account, origin);
  if (!added.ok()) return fail("accept", added.error());
  auto engine = queue::Engine::Start(ctx, **store, **client, account, origin, token);
  int status = 0;
  for (;;) {
    // Taken before the jobs are read, so that a change landing between the read and the Wait below
    // still belongs to this handle. Taken after the read, the end of the last job could pass
    // unnoticed and the wait would not return.
    auto changes = (*store)->Changes();
    auto jobs = (*store)->Uploads(ctx, account, origin);
    if (!jobs.ok()) return fail("jobs", jobs.error());
    // An empty list also satisfies all_of, so a run without jobs ends at once with 0.
    if (std::all_of(jobs->begin(), jobs->end(), ended)) {
      for (const auto& j : *jobs) {
        if (j.State != journal::StateComplete) {
          std::fprintf(stderr, "brenvale_soak: %s ended \"%s\": %s\n", j.Candidate.Filename.c_str(),
                       j.State.c_str(), j.Message.c_str());
          status = 1;
        }
      }
      break;
    }
    // Asked before each wait, because an engine that has failed may bring no further change to
    // wake the loop. Jobs that have all ended take precedence over an engine error.
    if (base::Error err = engine->Err()) return fail("engine", err);
    changes->Wait(ctx);
  }
  // The engine works on the store, so it is stopped and destroyed before the store is closed.
  engine->Stop(ctx);
  engine.reset();
  (*store)->Close();
  return status;
}

// Compares three views of the same photos: the folder, the service and the journal. A failed
// comparison is reported and the rest still run; a listing, the counters or a journal that cannot
// be read ends the check at once with 1.
int check(const std::string& origin, const std::string& account, const std::string& dir,
          const std::string& data) {
  int status = 0;
  auto report = [&status](bool ok, const std::string& line) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", line.c_str());
    if (!ok) status = 1;
  };
  // File names are the key that joins sources, uploads and jobs, which works because photos gives
  // each file its own name.
  std::map<std::string, std::string> sources;  // file name → SHA-256
  for (const auto& c : scan(dir)) sources[c.Filename] = base::Sha256Hex(readFile(c.Path)).value();

  httplib::Client http(origin);
  http.set_read_timeout(120, 0);
  auto listed = http.Get("/dev/uploads");
  if (!listed || listed->status != 200) return fail("list", base::Error::New("GET /dev/uploads"));
  auto uploads = nlohmann::json::parse(listed->body)["uploads"];
  std::map<std::string, int> completed;
  int identical = 0;
  std::vector<std::string> wrong;
  for (const auto& up : uploads) {
    // Unfinished uploads and those of other accounts are passed over here, yet they are included
    // in the total number of uploads printed below.
    if (up["status"] != "complete" || up["accountId"] != account) continue;
    const std::string name = up["filename"];
    // Counted before the bytes are fetched: an upload whose bytes cannot be read is still present,
    // but goes into the wrong list.
    ++completed[name];
    auto bytes = http.Get("/dev/uploads/" + up["uploadId"].get<std::string>() + "/bytes");
    // The count test has to precede sources[name], which would otherwise insert an unknown name
    // and change the sources.size() used by the later checks.
    if (bytes && bytes->status == 200 && sources.count(name) &&
        base::Sha256Hex(bytes->body).value() == sources[name]) {
      ++identical;
    } else {
      wrong.push_back(name);
    }
  }
  int once = 0;
  // completed[name] adds a zero entry for a missing photo. With sources A and B and only A
  // uploaded, once is 1 of 2 and fails, although both maps now hold two names. The size comparison
  // catches the opposite case, an uploaded name that is not in the folder.
  for (const auto& [name, sha] : sources) once += completed[name] == 1 ? 1 : 0;
  report(once == static_cast<int>(sources.size()) && completed.size() == sources.size(),
         fmt::format("every photo present in the service exactly once: {} of {} ({} uploads "
                     "on the service)",
                     once, sources.size(), uploads.size()));
  report(wrong.empty() && identical == static_cast<int>(sources.size()),
         fmt::format("byte-identical to its source (SHA-256): {} of {}{}", identical,
                     sources.size(), wrong.empty() ? "" : ", first wrong: " + wrong.front()));

  auto statsAnswer = http.Get("/dev/stats");
  if (!statsAnswer || statsAnswer->status != 200) {
    return fail("stats", base::Error::New("GET /dev/stats"));
  }
  auto counters = nlohmann::json::parse(statsAnswer->body)["counters"];
  // A counter absent from the answer reads as 0. Without the contains test, operator[] would add a
  // null, and get would throw on it.
  auto counter = [&counters](const char* name) {
    return counters.contains(name) ? counters[name].get<int64_t>() : int64_t{0};
  };
  report(counter("parts.resent_while_held") == 0,
         fmt::format("no part the service held was sent again: {} sent again",
                     counter("parts.resent_while_held")));
  std::printf("info extra part uploads caused by cut transfers: %lld\n",
              static_cast<long long>(counter("parts.resent_after_cut")));
  // A kill can land after a part's last byte was sent and before the service held it;
  // the restarted uploader's view of the upload could not show that part.
  std::printf("info parts sent again after a view that could not show them: %lld\n",
              static_cast<long long>(counter("parts.resent_after_view")));
  int64_t faults = 0;
  for (const auto& [name, count] : counters.items()) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (name.rfind("faults.", 0) == 0) faults += count.get<int64_t>();
  }
  std::printf("info requests the service failed or cut: %lld\n", static_cast<long long>(faults));

  const auto& ctx = base::Context::Background();
  auto store = journal::Open(ctx, data + "/queue.sqlite");
  if (!store.ok()) return fail("journal", store.error());
  auto jobs = (*store)->Uploads(ctx, account, origin);
  if (!jobs.ok()) return fail("jobs", jobs.error());
  std::map<std::string, int> perPhoto;
  int complete = 0;
  for (const auto& j : *jobs) {
    ++perPhoto[j.Candidate.Filename];
    complete += j.State == journal::StateComplete ? 1 : 0;
  }
  int single = 0;
  for (const auto& [name, sha] : sources) single += perPhoto[name] == 1 ? 1 : 0;
  // The three conditions catch different errors. With 3 photos, a second job for one of them gives
  // 4 jobs and single 2; a lost job gives 2 jobs; a cancelled one leaves complete at 2 of 3.
  report(single == static_cast<int>(sources.size()) && jobs->size() == sources.size() &&
             complete == static_cast<int>(jobs->size()),
         fmt::format("no job lost or duplicated in the journal: {} jobs for {} photos, {} "
                     "complete",
                     jobs->size(), sources.size(), complete));
  (*store)->Close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "photos") {
    return photos(a[1], std::stoi(a[2]), static_cast<uint32_t>(std::stoul(a[3])));
  }
  if (a.size() == 2 && a[0] == "pair") return pair(a[1]);
  if (a.size() == 6 && a[0] == "run") return run(a[1], a[2], a[3], a[4], a[5]);
  if (a.size() == 5 && a[0] == "check") return check(a[1], a[2], a[3], a[4]);
  std::fprintf(stderr, "usage: see the head of tests/e2e/soak_main.cpp\n");
  // 2 marks a wrong command line, apart from the 1 of a failed command.
  return 2;
}
