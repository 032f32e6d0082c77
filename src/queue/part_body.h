// The body of one part upload: the part's byte range of the verified source file, read
// by position under the attempt's context, so that a pause or stop ends the transfer
// at the next read.
#pragma once

#include <cstdint>
#include <span>

#include "api/reader.h"
#include "base/context.h"
#include "source/verified_file.h"

namespace brenvale::queue {

class PartBody : public api::Reader {
 public:
  PartBody(const base::Context& ctx, const source::VerifiedFile& file, int64_t offset,
           int64_t length)
      : ctx_(ctx), range_(file, offset, length) {}

  base::Result<size_t> Read(std::span<char> buf) override {
    return range_.Read(ctx_, buf.data(), buf.size());
  }
  bool Rewind() override {
    range_.Rewind();
    return true;
  }

 private:
  const base::Context& ctx_;
  source::RangeReader range_;
};

}  // namespace brenvale::queue
