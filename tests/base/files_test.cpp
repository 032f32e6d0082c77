/*
 * Checks the file helpers, name comparison and hashing, the file parts against a real temporary
 * folder made anew for each test. A returned Error is true on failure, so ASSERT_FALSE on a call
 * means that it succeeded; helpers that return a value are asked through ok(). Results are mostly
 * read back with plain system calls or the standard library, and many refusals are checked by
 * errno or by the step that failed, so that a failure for another reason does not pass.
 */
#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/constant_time.h"
#include "base/crypto_library.h"
#include "base/random.h"
#include "base/sha256.h"
#include "support/temp_dir.h"

namespace brenvale::base {
namespace {

using testing::TempDir;

TEST(Files, DurableWriteReplacesAndLeavesNoTemporary) {
  TempDir dir;
  std::string path = dir / "lightroom.json";
  ASSERT_FALSE(WriteFileDurable(path, "first", 0600));
  ASSERT_FALSE(WriteFileDurable(path, "second", 0600));
  EXPECT_EQ(testing::ReadFile(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A count finds a leftover temporary whatever its name is.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(Files, DurableWriteFailureLeavesNoTemporary) {
  TempDir dir;
  std::string target = dir / "is-a-folder";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ::close(::open((target + "/keep").c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_TRUE(WriteFileDurable(target, "x", 0600));  // rename onto a non-empty folder fails
  // The iterator does not descend, so "keep" is not counted and the folder itself is the one
  // entry.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(Files, OpenNoFollowRefusesFinalLink) {
  TempDir dir;
  std::string real = dir.WriteFile("real.jpg", "abcd");
  std::string link = dir / "link.jpg";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  EXPECT_TRUE(OpenNoFollow(real).ok());
  auto opened = OpenNoFollow(link);
  ASSERT_FALSE(opened.ok());
  // ELOOP is what open reports for a link in the last place under O_NOFOLLOW, which tells this
  // apart from a missing file.
  EXPECT_EQ(ErrnoOf(opened.error()), ELOOP);
}

TEST(Files, OpenNoFollowDoesNotBlockOnPipe) {
  TempDir dir;
  std::string fifo = dir / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(OpenNoFollow(fifo).ok());  // returns at once instead of waiting for a writer
}

TEST(Files, CreateExclusiveRefusesExisting) {
  TempDir dir;
  std::string path = dir.WriteFile("a", "x");
  auto again = CreateExclusive(path, 0600);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(ErrnoOf(again.error()), EEXIST);
}

TEST(Files, PrivateDirectoryCreatesAndChecks) {
  TempDir dir;
  std::string fresh = dir / "a/b/c";
  ASSERT_FALSE(PrivateDirectory(fresh));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string open = dir / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  // chmod sets the mode exactly, whatever the umask is. Group and others can now read the folder,
  // which is the reason for the refusal.
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  EXPECT_TRUE(PrivateDirectory(open));
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // refused, never repaired

  std::string link = dir / "link";
  // The link leads to a folder that passed above, so the link alone can be what is refused.
  ASSERT_EQ(::symlink(fresh.c_str(), link.c_str()), 0);
  EXPECT_TRUE(PrivateDirectory(link));
}

TEST(Files, MakeDirectoriesCreatesWhatIsMissingAndAcceptsOnlyFolders) {
  TempDir dir;
  std::string fresh = dir / "x/y/z";
  ASSERT_FALSE(MakeDirectories(fresh));
  struct stat st {};
  // Looks at the topmost new folder, not the last: the ones made on the way must be private as
  // well.
  ASSERT_EQ(::stat((dir / "x").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_FALSE(MakeDirectories(fresh));  // already there

  // Existing folders stay as they are, reached through links too.
  std::string open = dir / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask, so under 077 the 0755 above would give 0700 and the later
  // comparison would fail.
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  std::string link = dir / "to-open";
  // The link stands in the middle of the path here, and "autostart" must appear in the folder
  // behind it.
  ASSERT_EQ(::symlink(open.c_str(), link.c_str()), 0);
  ASSERT_FALSE(MakeDirectories(link + "/autostart"));
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(std::filesystem::is_directory(open + "/autostart"));

  std::string file = dir.WriteFile("file", "x");
  EXPECT_EQ(ErrnoOf(MakeDirectories(file)), ENOTDIR);
  // The file is now a parent in the path instead of its end; the error is the same.
  EXPECT_EQ(ErrnoOf(MakeDirectories(file + "/below")), ENOTDIR);
}

TEST(Files, LockFilesAreRegularPrivateAndOurs) {
  TempDir dir;
  std::string lock = dir / "owner.lock";
  auto opened = OpenLockFile(lock);
  ASSERT_TRUE(opened.ok()) << opened.error().Message();
  struct stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(OpenLockFile(lock).ok());  // opened again as it is

  struct Case {
    const char* name;
    std::string path;
    // Otherwise the step that SysError names in Op. A link and a folder are stopped by the open,
    // while the FIFO and the file with the wrong mode open and are refused by a check afterwards.
    const char* op;  // "" when the open itself fails
  };
  std::string open = dir.WriteFile("open.lock", "");
  ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
  std::string fifo = dir / "fifo.lock";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string link = dir / "link.lock";
  // Points at the lock file accepted above, so its target gives no reason to refuse it.
  ASSERT_EQ(::symlink(lock.c_str(), link.c_str()), 0);
  std::string folder = dir / "folder.lock";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const Case cases[] = {
      {"readable by others", open, "check mode of"},
      {"a FIFO (and the open does not block)", fifo, "check"},
      {"a link", link, ""},
      {"a folder", folder, ""},
  };
  for (const auto& c : cases) {
    auto got = OpenLockFile(c.path);
    ASSERT_FALSE(got.ok()) << c.name;
    const auto* sys = got.error().As<SysError>();
    ASSERT_NE(sys, nullptr) << c.name;
    // The first character of "" is the terminating zero, which selects the branch for a failed
    // open.
    if (*c.op) {
      EXPECT_EQ(sys->Op, c.op) << c.name;
    } else {
      EXPECT_EQ(sys->Op, "open") << c.name;
    }
  }
}

TEST(Files, CommitFileRenamesDurablyOrRemovesTheTemporary) {
  TempDir dir;
  std::string temp = dir / "a.partial";
  std::string target = dir / "a.json";
  auto fd = CreateExclusive(temp, 0600);
  ASSERT_TRUE(fd.ok());
  ASSERT_FALSE(WriteAll(fd->get(), "done", temp));
  // The descriptor is moved into CommitFile, so fd must be assigned again before its next use
  // below.
  ASSERT_FALSE(CommitFile(std::move(*fd), temp, target));
  EXPECT_EQ(testing::ReadFile(target), "done");
  EXPECT_FALSE(std::filesystem::exists(temp));

  // A rename that fails (onto a folder that holds something) removes the temporary.
  std::string folder = dir / "folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  dir.WriteFile("folder/keep", "x");
  // Exclusive creation under the same name works only because the first commit left nothing there.
  fd = CreateExclusive(temp, 0600);
  ASSERT_TRUE(fd.ok());
  EXPECT_TRUE(CommitFile(std::move(*fd), temp, folder));
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(Files, EqualFoldComparesASCIILettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"BRENVALE-UPLOADER", "brenvale-uploader", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by 32 but are not letters
      {"@", "`", false},
      {"\xc9", "\xe9", false},  // Latin-1 letters are bytes like any other, whatever the locale
      {"\xc3\x89", "\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Both orders, so that a shorter or upper-case argument is tried on each side.
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Files, FreeBytesAndNames) {
  TempDir dir;
  auto free = FreeBytes(dir.path());
  ASSERT_TRUE(free.ok());
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(FreeBytes(dir / "missing").ok());
  EXPECT_EQ(DirName("/a/b/c.jpg"), "/a/b");
  EXPECT_EQ(BaseName("/a/b/c.jpg"), "c.jpg");
  // A file directly under the root keeps "/" as its folder, not an empty name.
  EXPECT_EQ(DirName("/c.jpg"), "/");
}

TEST(Hashing, KnownDigestsAndRandomIds) {
  EXPECT_EQ(Sha256Hex("").value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto streamed = Sha256::New();
  ASSERT_TRUE(streamed.ok());
  // Feeding "ab" and then "c" must give the digest of "abc", so the state carries over from one
  // Update to the next.
  streamed->Update("ab");
  streamed->Update("c");
  EXPECT_EQ(streamed->HexDigest(), Sha256Hex("abc").value());
  auto id = RandomHex(16);
  ASSERT_TRUE(id.ok());
  // Each byte becomes two hex digits, so 16 bytes give 32 characters.
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*id, *RandomHex(16));
}

TEST(Hashing, WithoutAUsableLibcryptoHashesFailUntilOneCanBeLoaded) {
  // Not there at all, and a library that is there but has no digests.
  for (const char* name : {"libcrypto-missing.so.0", "libc.so.6"}) {
    SCOPED_TRACE(name);
    // Lasts for one round of the loop. The digest after the loop works again, so a failed load
    // must not be remembered for good.
    CryptoLibraryForTesting unusable(name);
    EXPECT_TRUE(Is(Sha256Hex("abc").error(), ErrNoSha256));
    EXPECT_TRUE(Is(Sha256::New().error(), ErrNoSha256));
  }
  EXPECT_EQ(Sha256Hex("abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hashing, SecretsCompareByEveryByte) {
  // The differences sit in the last byte, the first byte and the length, with the shorter text on
  // either side. The last pair has an explicit length of 3 because its bytes differ after a zero,
  // where a comparison of C strings would stop and call them equal.
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Bearer 0123abcd", "Bearer 0123abcd", true},
      {"", "", true},
      {"Bearer 0123abcd", "Bearer 0123abce", false},
      {"Bearer 0123abcd", "bearer 0123abcd", false},
      {"Bearer 0123abcd", "Bearer 0123abc", false},
      {"Bearer", "Bearer 0123abcd", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualInConstantTime(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace brenvale::base
