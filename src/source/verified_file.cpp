/*
 * Reads an open file by position. RangeReader keeps its own cursor over one byte range and passes
 * each read to ReadAt, which may return fewer bytes than asked, so callers loop.
 */
#include "source/verified_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "source/errors.h"

namespace brenvale::source {

VerifiedFile::VerifiedFile(base::UniqueFd fd, std::string path, int64_t size, journal::FileID id,
                           ReadHook before_read)
    : fd_(std::move(fd)),
      path_(std::move(path)),
      size_(size),
      id_(id),
      before_read_(std::move(before_read)) {}

base::Result<size_t> VerifiedFile::ReadAt(const base::Context& ctx, void* buf, size_t n,
                                          int64_t offset) const {
  n = std::min(n, kReadChunk);
  // A signal can interrupt pread before any byte arrives; the loop then tries again, testing the
  // context first so that a stop still gets through.
  for (;;) {
    if (auto err = ctx.Err()) return err;
    if (before_read_) before_read_(offset, n);
    ssize_t got = ::pread(fd_.get(), buf, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return base::ErrnoError("read", path_, errno);
  }
}

// A negative length becomes an empty range, so Remaining starts at 0.
RangeReader::RangeReader(const VerifiedFile& file, int64_t offset, int64_t length)
    : file_(&file), start_(offset), pos_(offset), end_(offset + std::max<int64_t>(length, 0)) {}

base::Result<size_t> RangeReader::Read(const base::Context& ctx, void* buf, size_t n) {
  if (pos_ >= end_ || n == 0) {
    if (auto err = ctx.Err()) return err;
    return size_t{0};
  }
  // With 10 bytes left, a request for 4096 is cut to 10, so pos_ never passes end_.
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), end_ - pos_));
  auto got = file_->ReadAt(ctx, buf, n, pos_);
  if (!got.ok()) return got.error();
  // The file became shorter than the range: it is no longer the file that was verified.
  if (*got == 0) return ErrChanged;
  pos_ += static_cast<int64_t>(*got);
  return *got;
}

}  // namespace brenvale::source
