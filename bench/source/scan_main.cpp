// source_bench_scan PATH...: scans the paths and prints one line per candidate (size,
// modification time, inode) and then the counts.
#include <cstdio>
#include <string>
#include <vector>

#include "source/scan.h"

using namespace brenvale;

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  auto [summary, err] = source::Scan(base::Context::Background(), paths, [](journal::Candidate c) {
    std::printf("%lld %lld %llu\n", static_cast<long long>(c.Bytes),
                static_cast<long long>(c.ModTime.UnixNanos()),
                static_cast<unsigned long long>(c.File.Inode));
    return base::Error{};
  });
  std::printf("accepted=%lld skipped=%lld unreadable=%lld\n",
              static_cast<long long>(summary.Accepted), static_cast<long long>(summary.Skipped),
              static_cast<long long>(summary.Unreadable));
  return err ? 1 : 0;
}
