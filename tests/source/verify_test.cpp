/*
 * Exercises OpenVerified, HashRange and RangeReader on real files in a temporary folder. Most
 * tests write photo.jpg, take a job from it with jobFor, alter the file or the job, and then
 * compare the result with ErrChanged or with hashes computed from the bytes in memory. The job has
 * to come before the alteration, or it would describe the altered file and nothing would differ.
 * Changes in the middle of a verification are made through AtRead, and several failure tests
 * compare openFds before and after the call.
 */
#include "source/verify.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "source/inspect.h"
#include "support/temp_dir.h"
#include "without_override.h"

namespace brenvale::source {
namespace {

using testing::TempDir;

// The i / 251 term breaks the 256-byte cycle of i * 7: byte 0 is 0, while byte 256 is (1792 + 1) &
// 0xff = 1. Ranges at different offsets therefore do not simply repeat each other, and a hash of
// the wrong range shows up.
std::string pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

// The job the intake scan would have made for path, without a recorded hash.
journal::Job jobFor(const std::string& path) {
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
  auto found = inspect(path);
  EXPECT_TRUE(found.ok());
  journal::Job job;
  job.Candidate = journal::Candidate{.Path = path,
                                     .Filename = base::BaseName(path),
                                     .Bytes = found->Info.Size,
                                     .ModTime = found->Info.ModTime,
                                     .File = found->File};
  return job;
}

// The count includes ".", ".." and the descriptor opendir itself holds, so a single value means
// little; compare two calls, where these extras cancel out.
int openFds() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d)) ++n;
  ::closedir(d);
  return n;
}

void setMtime(const std::string& path, time_t sec) {
  timespec times[2] = {{sec, 0}, {sec, 0}};
  // A failed ASSERT here leaves only this helper; the calling test runs on, though it is marked as
  // failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(OpenVerified, HashesTheWholeFileAndEachPartRange) {
  TempDir dir;
  struct Case {
    size_t size;
    std::vector<std::pair<size_t, size_t>> ranges;  // offset, length
  };
  const size_t part = static_cast<size_t>(PartSize);
  // One range below, exactly at and one byte above PartSize: the last case must give a second
  // range of a single byte, the middle one no empty second range.
  const std::vector<Case> cases = {
      {4, {{0, 4}}},
      {part, {{0, part}}},
      {part + 1, {{0, part}, {part, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = pattern(c.size);
    const std::string path = dir.WriteFile("photo.jpg", content);
    auto got = OpenVerified(base::Context::Background(), jobFor(path));
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(got->SHA256, base::Sha256Hex(content).value());
    std::vector<std::string> want;
    for (auto [offset, length] : c.ranges)
      want.push_back(base::Sha256Hex(content.substr(offset, length)).value());
    EXPECT_EQ(got->RangeHashes, want);
    ASSERT_TRUE(got->File.IsOpen());
    EXPECT_EQ(got->File.Size(), static_cast<int64_t>(c.size));
    // Reads were by position: the descriptor's own offset was never moved.
    EXPECT_EQ(::lseek(got->File.Fd(), 0, SEEK_CUR), 0);
  }
}

TEST(OpenVerified, ModificationTimeCountsOnlyUntilTheHashIsRecorded) {
  TempDir dir;
  const std::string content = pattern(100);
  const std::string path = dir.WriteFile("photo.jpg", content);
  setMtime(path, 1'700'000'000);
  // The job keeps the first time, so the file is 100 seconds newer than its record when it is
  // verified.
  journal::Job job = jobFor(path);
  setMtime(path, 1'700'000'100);  // touched: same bytes

  auto before = OpenVerified(base::Context::Background(), job);
  ASSERT_FALSE(before.ok());
  EXPECT_TRUE(base::Is(before.error(), ErrChanged)) << before.error().Message();

  // With a hash recorded, matching content is enough, although the modification time still
  // differs.
  job.SHA256 = base::Sha256Hex(content).value();
  auto after = OpenVerified(base::Context::Background(), job);
  ASSERT_TRUE(after.ok()) << after.error().Message();
  EXPECT_EQ(after->SHA256, job.SHA256);

  job.Candidate.ModTime = base::Time{};  // never known: nothing to compare
  // Without a hash the time would count again, so success here comes from the zero ModTime alone.
  job.SHA256.clear();
  EXPECT_TRUE(OpenVerified(base::Context::Background(), job).ok());
}

TEST(OpenVerified, ACopyWithANewInodeIsAnotherFile) {
  TempDir dir;
  const std::string content = pattern(5000);
  const std::string path = dir.WriteFile("photo.jpg", content);
  journal::Job job = jobFor(path);

  // Same bytes and modification time, new inode, renamed into place.
  const std::string copy = dir.WriteFile("copy.tmp", content);
  // Equal times on both files and in the job leave the inode as the only difference. The copy was
  // written while photo.jpg still existed, so the two cannot share an inode number.
  setMtime(path, 1'700'000'000);
  setMtime(copy, 1'700'000'000);
  job.Candidate.ModTime = base::Time::FromTimespec(1'700'000'000, 0);
  ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);

  auto with_identity = OpenVerified(base::Context::Background(), job);
  ASSERT_FALSE(with_identity.ok());
  EXPECT_TRUE(base::Is(with_identity.error(), ErrChanged));

  // An empty FileID switches the identity comparison off, and the same replaced file now passes.
  job.Candidate.File = journal::FileID{};
  auto without_identity = OpenVerified(base::Context::Background(), job);
  ASSERT_TRUE(without_identity.ok()) << without_identity.error().Message();
  EXPECT_EQ(without_identity->SHA256, base::Sha256Hex(content).value());
}

TEST(OpenVerified, EveryOtherChangeIsReportedAsChangedAndLeavesNothingOpen) {
  TempDir dir;
  const std::string content = pattern(3000);
  struct Case {
    const char* name;
    std::function<void(const std::string& path, journal::Job& job)> change;
  };
  const std::vector<Case> cases = {
      {"removed", [](const std::string& p, journal::Job&) { ::unlink(p.c_str()); }},
      {"replaced by a link to the same file",
       [&](const std::string& p, journal::Job&) {
         // Renaming keeps inode, size and modification time, so everything seen through the link
         // still matches the job; only noticing the link itself can reject it.
         ASSERT_EQ(::rename(p.c_str(), (dir / "moved.jpg").c_str()), 0);
         ASSERT_EQ(::symlink((dir / "moved.jpg").c_str(), p.c_str()), 0);
       }},
      {"grown",
       [](const std::string& p, journal::Job&) { ASSERT_EQ(::truncate(p.c_str(), 3001), 0); }},
      {"a folder now",
       [](const std::string& p, journal::Job&) {
         ASSERT_EQ(::unlink(p.c_str()), 0);
         ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
       }},
      {"content differs from the recorded hash",
       [](const std::string&, journal::Job& job) {
         job.SHA256 = base::Sha256Hex("other").value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "photo.jpg";
    // An earlier case may have left a link or a folder under this name. Writing through a leftover
    // link would fill moved.jpg instead of making a new photo.jpg.
    std::filesystem::remove_all(path);
    std::filesystem::remove(dir / "moved.jpg");
    dir.WriteFile("photo.jpg", content);
    journal::Job job = jobFor(path);
    c.change(path, job);
    // Counted after the change, so that only descriptors left by OpenVerified can make a
    // difference.
    const int fds = openFds();
    auto got = OpenVerified(base::Context::Background(), job);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), ErrChanged)) << got.error().Message();
    EXPECT_EQ(openFds(), fds);
  }
}

TEST(OpenVerified, UnreadableFileIsChanged) {
  TempDir dir;
  const std::string path = dir.WriteFile("photo.jpg", pattern(100));
  journal::Job job = jobFor(path);
  // Permissions go only after jobFor has inspected the file; chmod leaves size, modification time
  // and inode as they were.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  base::Error err;
  bool enforced = false;
  std::string why = testing::RunWithoutPermissionOverride([&] {
    // Dropping the capabilities may not be enough on every file system, so a plain open checks
    // that the mode is enforced before the result is relied on.
    int probe = ::open(path.c_str(), O_RDONLY);
    enforced = probe < 0;
    if (probe >= 0) ::close(probe);
    if (enforced) err = OpenVerified(base::Context::Background(), job).error();
  });
  if (!why.empty() || !enforced) GTEST_SKIP() << "file permissions are not enforced here";
  EXPECT_TRUE(base::Is(err, ErrChanged)) << err.Message();
}

// Acts on the file or the context at the n-th read of a verification. A 100 KiB file
// takes four reads per pass: reads 1-4 hash the whole, 5-8 the range, 9-12 confirm.
struct AtRead {
  int n;
  std::function<void()> act;
  // Incremented before the comparison, so reads count from 1 and act runs once, at read n, not at
  // later ones.
  int calls = 0;
  void operator()(int64_t, size_t) {
    if (++calls == n) act();
  }
};

TEST(OpenVerified, ChangesWhileHashingAreCaught) {
  TempDir dir;
  const std::string content = pattern(100 * 1024);
  const std::string path = dir / "photo.jpg";
  auto truncate = [&] { ASSERT_EQ(::truncate(path.c_str(), 50 * 1024), 0); };
  // Keeps the length at 100 KiB and changes one byte: the pattern at 70 * 1024 is 285 & 0xff = 29,
  // while 'X' is 88, so the content really differs.
  auto overwrite = [&] {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "X", 1, 70 * 1024), 1);
    ::close(fd);
  };
  struct Case {
    const char* name;
    int read;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"truncated during the first pass", 2, truncate},
      {"truncated during the range pass", 6, truncate},
      {"truncated during the confirming pass", 10, truncate},
      {"bytes rewritten after the first pass read them", 5, overwrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("photo.jpg", content);
    // Taken anew each round, since rewriting the file gives it a new modification time.
    journal::Job job = jobFor(path);
    const int fds = openFds();
    auto got = OpenVerified(base::Context::Background(), job, AtRead{c.read, c.act});
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), ErrChanged)) << got.error().Message();
    EXPECT_EQ(openFds(), fds);
  }
}

TEST(OpenVerified, CancellationReturnsTheContextError) {
  TempDir dir;
  const std::string path = dir.WriteFile("photo.jpg", pattern(100 * 1024));
  // Reads 1 and 3 fall in the first pass, 6 in the range pass and 11 in the confirming pass.
  for (int read : {1, 3, 6, 11}) {
    SCOPED_TRACE(read);
    // A cancelled context stays cancelled, so each round needs its own.
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    const int fds = openFds();
    auto got = OpenVerified(ctx, jobFor(path), AtRead{read, cancel});
    ASSERT_FALSE(got.ok());
    // The plain cancellation error is expected, so a caller can tell a stopped verification from a
    // changed source.
    EXPECT_EQ(got.error(), base::Canceled) << got.error().Message();
    EXPECT_EQ(openFds(), fds);
  }
}

TEST(HashRange, ReadsOneRangeOfTheOpenFile) {
  TempDir dir;
  const std::string content = pattern(70 * 1024);
  const std::string path = dir.WriteFile("photo.jpg", content);
  auto verified = OpenVerified(base::Context::Background(), jobFor(path));
  ASSERT_TRUE(verified.ok());
  // Only a reference: verified owns the open file and must outlive its use here and in reader.
  const VerifiedFile& file = verified->File;
  const auto bg = base::Context::Background();

  auto mid = HashRange(bg, file, 1000, 40 * 1024);
  ASSERT_TRUE(mid.ok());
  EXPECT_EQ(*mid, base::Sha256Hex(content.substr(1000, 40 * 1024)).value());

  // 60 KiB + 20 KiB runs 10 KiB past the end of the 70 KiB file; the missing bytes are reported as
  // a change, not hashed as a shorter range.
  auto past_end = HashRange(bg, file, 60 * 1024, 20 * 1024);
  ASSERT_FALSE(past_end.ok());
  EXPECT_TRUE(base::Is(past_end.error(), ErrChanged));

  auto [ctx, cancel] = base::WithCancel(bg);
  cancel();
  EXPECT_EQ(HashRange(ctx, file, 0, 10).error(), base::Canceled);

  // A part body streamed in small pieces, then again after a rewind.
  RangeReader reader(file, 5, 50 * 1024);
  for (int pass = 0; pass < 2; ++pass) {
    std::string body;
    char buf[1000];
    for (;;) {
      // The 51200-byte range is no multiple of 1000, so at least one read returns less than a full
      // buffer; 0 marks the end.
      auto got = reader.Read(bg, buf, sizeof buf);
      ASSERT_TRUE(got.ok());
      if (*got == 0) break;
      body.append(buf, *got);
    }
    EXPECT_EQ(body, content.substr(5, 50 * 1024));
    // Goes back to the start of the range, byte 5 of the file, so the second pass must give the
    // same body.
    reader.Rewind();
  }
}

TEST(OpenVerified, ErrChangedText) {
  EXPECT_EQ(ErrChanged.Message(), "source unavailable or changed");
}

}  // namespace
}  // namespace brenvale::source
