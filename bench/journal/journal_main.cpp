// Journal benchmarks: accepting dropped photos in batches, picking the next job and
// listing the window's jobs in large journals. Besides the Google Benchmark cases it
// writes the fixtures its comparison script hands to the sqlite3 tool:
//   journal_bench --make-journal PATH        an empty journal
//   journal_bench --reference-sql            the inserts AcceptUploads makes, as SQL
//   journal_bench --make-listing PATH N      a journal holding N jobs
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/random.h"
#include "journal/job_json.h"
#include "journal/store.h"

namespace {

using brenvale::base::Context;
using namespace brenvale::journal;

// Jobs are stored under this account and origin, and the NextUpload and VisibleUploads cases ask
// with the same pair.
const std::string kAccount = "bench-account";
const std::string kOrigin = "https://bench.example";
const Destination kGallery{"gallery-0123456789", "scene-42", "Summer wedding / Ceremony"};
// 10,000 jobs in batches of 100 make 100 transactions in the reference SQL. Keep the total a
// multiple of the batch: accept cuts a last short batch, referenceSQL doesn't.
constexpr int kAcceptTotal = 10'000;
constexpr int kAcceptBatch = 100;

// mkdtemp replaces the X's inside tmpl itself, so the returned string names the directory it
// created.
std::string tempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "journal-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// Depends on i alone, so the benchmark and the reference SQL describe the same photos. Number 7 is
// IMG_100007.jpg with inode 5000007.
Candidate candidate(int i) {
  Candidate c;
  c.Path =
      "/home/photographer/Pictures/2026-12-14 Wedding/IMG_" + std::to_string(100000 + i) + ".jpg";
  c.Filename = "IMG_" + std::to_string(100000 + i) + ".jpg";
  c.Bytes = 12'345'678;
  // Steps of one second and 7 ns give each photo its own time, down to the nanoseconds: number 3
  // lies 3 s and 21 ns after number 0. The LL suffix makes the product 64 bits wide.
  c.ModTime =
      brenvale::base::Time::FromUnixNanos(1'765'000'000'000'000'000 + i * 1'000'000'007LL, 3600);
  c.File = FileID{2049, static_cast<uint64_t>(5'000'000 + i)};
  return c;
}

// Ends the process if the journal can't be opened, so callers use the result unchecked.
std::unique_ptr<Store> open(const std::string& path) {
  auto store = Open(Context::Background(), path);
  if (!store.ok()) {
    std::cerr << "open " << path << ": " << store.error().Message() << "\n";
    std::exit(1);
  }
  return std::move(*store);
}

// Adds candidates first to first + count - 1. A count of 250 with a batch of 100 makes calls with
// 100, 100 and 50.
void accept(Store& store, int first, int count, int batch) {
  for (int start = first; start < first + count; start += batch) {
    std::vector<Candidate> cs;
    for (int i = start; i < start + batch && i < first + count; ++i) cs.push_back(candidate(i));
    auto added = store.AcceptUploads(Context::Background(), cs, kGallery, kAccount, kOrigin);
    if (!added.ok()) {
      std::cerr << "accept: " << added.error().Message() << "\n";
      std::exit(1);
    }
  }
}

// A journal of n jobs shaped like a long-used one: nine in ten finished, some queued
// or waiting to retry, a few waiting for the user or paused, and three holding open
// uploads (the engine never holds more than four). The states are set in one
// statement; saving 100,000 jobs one by one would only time the disk. They finished just
// now, so the history pass at every open keeps them all: a listing then reads the same
// rows as a reference reading the file.
std::unique_ptr<Store> populated(const std::string& path, int n) {
  open(path)->Close();
  {
    auto store = open(path);
    accept(*store, 0, n, 10'000);
  }
  sqlite3* db = nullptr;
  const char* sql = R"sql(
    BEGIN;
    UPDATE upload_jobs SET
      state=CASE WHEN rowid%100<90 THEN 'complete' WHEN rowid%100<92 THEN 'attention'
                 WHEN rowid%100<94 THEN 'retrying' ELSE 'queued' END,
      control=CASE WHEN rowid%100=94 THEN 'pause' ELSE '' END,
      terminal_at=CASE WHEN rowid%100<90 THEN CAST((julianday('now')-2440587.5)*86400000 AS INTEGER) END,
      ready_at=CASE WHEN rowid%100 IN (92,93) THEN 9000000000000 ELSE rowid END;
    UPDATE upload_jobs SET state='uploading',remote_active=1
      WHERE rowid IN (SELECT rowid FROM upload_jobs WHERE state='queued' AND control=''
                      ORDER BY rowid DESC LIMIT 3);
    UPDATE upload_jobs SET payload=json_set(payload,'$.State',state,'$.PhotoID',
      CASE WHEN state='complete' THEN 'photo-'||id ELSE '' END,
      '$.UploadID',CASE WHEN remote_active=1 THEN 'upload-'||id ELSE '' END);
    COMMIT;
  )sql";
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::cerr << "populate: " << sqlite3_errmsg(db) << "\n";
    std::exit(1);
  }
  sqlite3_close(db);
  return open(path);
}

// Each iteration fills a new journal; creating and deleting it happens with the timer paused.
void BM_AcceptUploads(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = tempDir();
    auto store = open(dir + "/queue.sqlite");
    state.ResumeTiming();
    accept(*store, 0, kAcceptTotal, kAcceptBatch);
    state.PauseTiming();
    // Closed by hand before its directory goes: the Store object lives until the end of the loop
    // body, when the timer is running again.
    store->Close();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAcceptTotal);
}
// Real time counts the waits for the disk, which CPU time would leave out.
BENCHMARK(BM_AcceptUploads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct Populated {
  std::string dir;
  std::unique_ptr<Store> store;
};

// Google Benchmark may call a case several times while it settles the number of iterations, so
// each size is built once and kept. References into a std::map stay valid when other sizes are
// added.
Populated& journalOf(int n) {
  static std::map<int, Populated> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    Populated p;
    p.dir = tempDir();
    p.store = populated(p.dir + "/queue.sqlite", n);
    it = cache.emplace(n, std::move(p)).first;
  }
  return it->second;
}

void BM_NextUpload(benchmark::State& state) {
  Store& store = *journalOf(static_cast<int>(state.range(0))).store;
  auto ctx = Context::Background();
  // Stays empty, and the job found is not acted on, so each iteration asks the same question of an
  // unchanged journal.
  std::vector<std::string> active;
  for (auto _ : state) {
    auto next = store.NextUpload(ctx, kAccount, kOrigin, active);
    if (!next.ok() || !next->Found) {
      // SkipWithError only marks the run as failed; leaving the loop is up to the code.
      state.SkipWithError("no job found");
      break;
    }
    benchmark::DoNotOptimize(next->Job.ID);
  }
}
BENCHMARK(BM_NextUpload)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_VisibleUploads(benchmark::State& state) {
  Store& store = *journalOf(static_cast<int>(state.range(0))).store;
  auto ctx = Context::Background();
  for (auto _ : state) {
    auto jobs = store.VisibleUploads(ctx, kAccount, kOrigin);
    if (!jobs.ok()) {
      state.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(jobs->size());
  }
}
BENCHMARK(BM_VisibleUploads)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// SQL text literal.
std::string quote(const std::string& s) {
  // A quote inside the text is doubled: it's becomes 'it''s'.
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The same rows AcceptUploads writes, one transaction per batch.
void referenceSQL() {
  // In WAL mode with synchronous=FULL each COMMIT syncs the log, so the batch size also sets how
  // often the disk is waited for.
  std::cout << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\n";
  for (int start = 0; start < kAcceptTotal; start += kAcceptBatch) {
    std::cout << "BEGIN IMMEDIATE;\n";
    for (int i = start; i < start + kAcceptBatch; ++i) {
      Candidate c = candidate(i);
      Job job;
      // The ids are random, so two runs print different SQL for the same photos. The id column and
      // the encoded payload take theirs from this one job.
      job.ID = *brenvale::base::RandomHex(16);
      job.Account = kAccount;
      job.Origin = kOrigin;
      job.Candidate = c;
      job.Destination = kGallery;
      job.State = StateQueued;
      std::cout << "INSERT INTO upload_jobs(id,account,origin,path,gallery,scene,state,payload,"
                   "device,inode) VALUES("
                << quote(job.ID) << "," << quote(kAccount) << "," << quote(kOrigin) << ","
                << quote(c.Path) << "," << quote(kGallery.GalleryID) << ","
                << quote(kGallery.SceneID) << ",'queued'," << quote(EncodeJob(job)) << ","
                << c.File.Device << "," << c.File.Inode << ") ON CONFLICT DO NOTHING;\n";
    }
    std::cout << "COMMIT;\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The fixture modes are matched first, with their exact argument count; other command lines go
  // on to Google Benchmark.
  if (argc == 3 && std::string(argv[1]) == "--make-journal") {
    open(argv[2])->Close();
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--reference-sql") {
    referenceSQL();
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--make-listing") {
    populated(argv[2], std::atoi(argv[3]))->Close();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
