// Reads one byte range of an open file, front to back, as a part upload's body.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "api/reader.h"
#include "base/files.h"
#include "base/result.h"

namespace brenvale::e2e {

class RangeReader : public api::Reader {
 public:
  RangeReader(int fd, int64_t offset, int64_t length)
      : fd_(fd), start_(offset), pos_(offset), end_(offset + length) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    if (pos_ >= end_) return size_t{0};
    size_t want = static_cast<size_t>(std::min<int64_t>(end_ - pos_, buf.size()));
    ssize_t n = pread(fd_, buf.data(), want, pos_);
    if (n < 0) return base::ErrnoError("pread", "photo", errno);
    pos_ += n;
    return static_cast<size_t>(n);
  }
  bool Rewind() override {
    pos_ = start_;
    return true;
  }

 private:
  int fd_;
  int64_t start_;
  int64_t pos_;
  int64_t end_;
};

}  // namespace brenvale::e2e
