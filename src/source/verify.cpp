#include "source/verify.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

#include "base/sha256.h"
#include "source/inspect.h"

namespace brenvale::source {

namespace {

// ErrChanged with the reason added for diagnostics; callers still see ErrChanged.
base::Error changed(std::string_view why) { return base::Errorf("{}: {}", ErrChanged, why); }

}  // namespace

base::Result<std::string> HashRange(const base::Context& ctx, const VerifiedFile& file,
                                    int64_t offset, int64_t length) {
  auto digest = base::Sha256::New();
  if (!digest.ok()) return digest.error();
  RangeReader reader(file, offset, length);
  std::array<char, kReadChunk> buf;
  while (reader.Remaining() > 0) {
    auto got = reader.Read(ctx, buf.data(), buf.size());
    if (!got.ok()) return got.error();
    digest->Update(buf.data(), *got);
  }
  return digest->HexDigest();
}

base::Result<Verified> OpenVerified(const base::Context& ctx, const journal::Job& job,
                                    ReadHook before_read) {
  if (auto err = ctx.Err()) return err;
  const journal::Candidate& want = job.Candidate;

  auto seen = inspect(want.Path);
  if (!seen.ok()) return changed(seen.error().Message());
  if (seen->Info.Size != want.Bytes) return changed("size differs");
  if (want.File.Known() && seen->File != want.File) return changed("another file at the path");
  // Before the first hash is recorded the modification time stands for the content;
  // afterwards the hash does, and a mere touch no longer matters.
  if (job.SHA256.empty() && !want.ModTime.IsZero() && !seen->Info.ModTime.Equal(want.ModTime)) {
    return changed("modification time differs");
  }

  auto fd = openNoFollowAt(AT_FDCWD, want.Path, want.Path);
  if (!fd.ok()) return changed(fd.error().Message());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return changed("cannot examine the opened file");
  if (fileIDOf(st) != seen->File || !S_ISREG(st.st_mode) ||
      static_cast<int64_t>(st.st_size) != want.Bytes) {
    return changed("the opened file differs");
  }
  Verified out{
      .File =
          VerifiedFile(std::move(*fd), want.Path, want.Bytes, seen->File, std::move(before_read)),
      .SHA256 = {},
      .RangeHashes = {},
  };
  // From here on every return closes the file by dropping `out`, except the success.

  auto whole = HashRange(ctx, out.File, 0, want.Bytes);
  if (!whole.ok()) return whole.error();
  if (!job.SHA256.empty() && *whole != job.SHA256) return changed("content differs");

  out.RangeHashes.reserve(static_cast<size_t>((want.Bytes + PartSize - 1) / PartSize));
  for (int64_t offset = 0; offset < want.Bytes; offset += PartSize) {
    auto range = HashRange(ctx, out.File, offset, std::min(PartSize, want.Bytes - offset));
    if (!range.ok()) return range.error();
    out.RangeHashes.push_back(std::move(*range));
  }

  auto again = HashRange(ctx, out.File, 0, want.Bytes);
  if (!again.ok()) {
    // A stop is not a change of the file: the caller must see its own context's error.
    if (auto err = ctx.Err()) return err;
    return changed(again.error().Message());
  }
  if (*again != *whole) return changed("content changed while being read");
  out.SHA256 = std::move(*whole);
  return out;
}

}  // namespace brenvale::source
