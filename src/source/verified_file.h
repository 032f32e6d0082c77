// A source file that passed verification, kept open so that every later read (part
// uploads, the final hash) sees the very file that was hashed, read by position so that
// several readers never share a file offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/files.h"
#include "base/result.h"
#include "journal/job.h"

namespace brenvale::source {

// The largest single read from a source file.
inline constexpr size_t kReadChunk = 32 * 1024;

// Called before every read with its offset and length. Tests use it to change the file
// at an exact point of a pass.
using ReadHook = std::function<void(int64_t offset, size_t length)>;

class VerifiedFile {
 public:
  VerifiedFile() = default;
  VerifiedFile(base::UniqueFd fd, std::string path, int64_t size, journal::FileID id,
               ReadHook before_read = {});
  VerifiedFile(VerifiedFile&&) noexcept = default;
  VerifiedFile& operator=(VerifiedFile&&) noexcept = default;

  bool IsOpen() const { return fd_.valid(); }
  int Fd() const { return fd_.get(); }
  const std::string& Path() const { return path_; }
  int64_t Size() const { return size_; }  // as verified
  const journal::FileID& File() const { return id_; }
  void Close() { fd_.reset(); }

  // One read of up to n bytes at offset (n is cut to kReadChunk). Tests the context
  // first and returns its error once it ended. 0 at end of file.
  base::Result<size_t> ReadAt(const base::Context& ctx, void* buf, size_t n, int64_t offset) const;

 private:
  base::UniqueFd fd_;
  std::string path_;
  int64_t size_ = 0;
  journal::FileID id_;
  ReadHook before_read_;
};

// Reads the byte range [offset, offset + length) of a verified file front to back, each
// read cancel-aware. Used to hash a range and to stream a part's body.
class RangeReader {
 public:
  RangeReader(const VerifiedFile& file, int64_t offset, int64_t length);

  // The next bytes of the range, at most n: 0 once the whole range has been read,
  // ErrChanged when the file ends before the range does, the context's error once it
  // ended, or the read error.
  base::Result<size_t> Read(const base::Context& ctx, void* buf, size_t n);

  int64_t Remaining() const { return end_ - pos_; }
  // Back to the start of the range, for a body that has to be sent again.
  void Rewind() { pos_ = start_; }

 private:
  const VerifiedFile* file_;
  int64_t start_;
  int64_t pos_;
  int64_t end_;
};

}  // namespace brenvale::source
