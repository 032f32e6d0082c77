/*
 * Copies an exported JPEG into the spool folder and checks the copy before handing it back.
 * copyExport tests name, size, free space and JPEG header before it writes anything, then copies
 * through a .partial file, hashing as it goes. The source's size and modification time must be the
 * same before and after. Only a complete copy gets its final name, and the intake scan then has to
 * accept it.
 */
#include "lightroom/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "base/files.h"
#include "base/sha256.h"
#include "lightroom/jpeg_header.h"
#include "lightroom/validate.h"
#include "source/scan.h"

namespace brenvale::lightroom {

namespace {

// Read one byte past the largest size we take, so growth beyond it is seen.
constexpr int64_t kReadLimit = journal::MaxBytes + 1;
constexpr size_t kCopyChunk = 256 * 1024;

// The time is compared to the nanosecond, so a rewrite that keeps the length can still be noticed.
bool sameStat(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool acceptableName(const std::string& path, std::string* base) {
  if (path.empty() || path.front() != '/') return false;
  *base = base::BaseName(path);
  return base->size() <= kMaxExportNameBytes && noLineBreaks(*base) &&
         (hasSuffixFold(*base, ".jpg") || hasSuffixFold(*base, ".jpeg"));
}

// Removes the partial file unless the copy got as far as renaming it.
class PartialFile {
 public:
  PartialFile(std::string path, base::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  ~PartialFile() {
    if (committed_) return;
    fd_.reset();
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_.get(); }
  // Flushes, closes and renames the file to path; CommitFile removes it on failure.
  base::Error commit(const std::string& path) {
    // Set before the outcome is known: CommitFile cleans up after its own failure, and the
    // destructor must then leave the path alone.
    committed_ = true;
    return base::CommitFile(std::move(fd_), path_, path);
  }

 private:
  std::string path_;
  base::UniqueFd fd_;
  bool committed_ = false;
};

}  // namespace

base::Result<int64_t> freeBytes(const std::string& path) {
  auto free = base::FreeBytes(path);
  if (!free.ok()) return free.error();
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // A figure above the int64_t maximum is capped, because the cast would otherwise make it
  // negative and a huge disk would look full.
  return static_cast<int64_t>(*free > kMax ? kMax : *free);
}

Spool::Spool(std::string dir, journal::Store* store, FreeBytesFunc freeBytes, int64_t freeReserve,
             base::Clock& clock)
    : dir_(std::move(dir)),
      store_(store),
      freeBytes_(std::move(freeBytes)),
      freeReserve_(freeReserve),
      clock_(clock) {}

std::string Spool::ownedPath(const std::string& jobID) const { return dir_ + "/" + jobID + ".jpg"; }

base::Result<SpooledExport> Spool::copyExport(const base::Context& ctx,
                                              const journal::LightroomExport& e,
                                              const std::string& path) {
  std::string name;
  if (!acceptableName(path, &name)) return ErrChooseJPEG;

  // The checks and the copy all use this one descriptor, so they concern the same file even if the
  // path is replaced meanwhile.
  auto opened = base::OpenNoFollow(path);
  if (!opened.ok()) return base::Errorf("{}: {}", ErrExportUnopenable, opened.error());
  const int in = opened->get();

  struct stat before {};
  if (::fstat(in, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < journal::MinBytes ||
      before.st_size > journal::MaxBytes) {
    return ErrExportSize;
  }
  const int64_t size = before.st_size;

  auto free = freeBytes_(dir_);
  if (!free.ok()) return free.error();
  // The reserve must remain after the copy: with a reserve of 5,368,709,120 bytes, a
  // 10,000,000-byte export needs 5,378,709,120 free.
  if (*free - size < freeReserve_) return journal::ErrLightroomCapacity;

  auto image = readJPEGSize(in);
  if (!image.ok() || image->Width < 1 || image->Width > kMaxImageSide || image->Height < 1 ||
      image->Height > kMaxImageSide) {
    return ErrExportNotJPEG;
  }
  // readJPEGSize has moved the offset; without the rewind the copy would lack the start of the
  // file.
  if (::lseek(in, 0, SEEK_SET) != 0) return base::ErrnoError("seek", path, errno);

  const std::string finalPath = ownedPath(e.JobID);
  const std::string partialPath = finalPath + ".partial";
  auto created = base::CreateExclusive(partialPath, 0600);
  if (!created.ok()) return created.error();
  PartialFile partial(partialPath, std::move(*created));

  auto digest = base::Sha256::New();
  if (!digest.ok()) return digest.error();
  std::vector<char> buf(kCopyChunk);
  int64_t copied = 0;
  while (copied < kReadLimit) {
    if (base::Error err = ctx.Err()) return err;
    size_t want = static_cast<size_t>(std::min<int64_t>(kCopyChunk, kReadLimit - copied));
    ssize_t n = ::read(in, buf.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrExportChanged;
    if (n == 0) break;
    if (base::WriteAll(partial.fd(), std::string_view(buf.data(), static_cast<size_t>(n)),
                       partialPath)) {
      return ErrExportChanged;
    }
    digest->Update(buf.data(), static_cast<size_t>(n));
    copied += n;
  }
  // Catches growth and truncation alike. If a file of exactly MaxBytes grows, the loop stops at
  // MaxBytes + 1 and the counts differ.
  if (copied != size) return ErrExportChanged;

  struct stat after {};
  if (::fstat(in, &after) != 0 || !sameStat(before, after)) return ErrExportChanged;

  if (base::Error err = partial.commit(finalPath)) return err;

  // The copy must pass the same intake checks as a dropped photo.
  std::vector<journal::Candidate> found;
  auto [summary, scanErr] = source::Scan(ctx, {finalPath}, [&](journal::Candidate c) {
    found.push_back(std::move(c));
    return base::Error();
  });
  // A cancelled scan is reported as the cancellation, not as a photo that failed verification.
  if (scanErr && ctx.Err()) return ctx.Err();
  if (scanErr || summary.Accepted != 1 || found.size() != 1) return ErrSavedUnverified;
  SpooledExport out;
  out.Candidate = std::move(found.front());
  // The scan saw the spool's own name, which is built from the job ID, so the export's name is put
  // back.
  out.Candidate.Filename = name;
  out.Digest = digest->HexDigest();
  return out;
}

}  // namespace brenvale::lightroom
