// source_bench_verify FILE: verifies FILE as a freshly added job would be (three full
// passes) and prints its whole-file hash and number of ranges.
#include <cstdio>

#include "source/inspect.h"
#include "source/verify.h"

using namespace brenvale;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  auto found = source::inspect(argv[1]);
  if (!found.ok()) {
    std::fprintf(stderr, "%s\n", found.error().Message().c_str());
    return 1;
  }
  journal::Job job;
  job.Candidate.Path = argv[1];
  job.Candidate.Bytes = found->Info.Size;
  job.Candidate.ModTime = found->Info.ModTime;
  job.Candidate.File = found->File;
  auto verified = source::OpenVerified(base::Context::Background(), job);
  if (!verified.ok()) {
    std::fprintf(stderr, "%s\n", verified.error().Message().c_str());
    return 1;
  }
  std::printf("%s %zu\n", verified->SHA256.c_str(), verified->RangeHashes.size());
  return 0;
}
