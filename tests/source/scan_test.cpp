/*
 * Checks how a scan turns paths into upload candidates and how it counts the rest as skipped,
 * unreadable or misnamed. Most tests build a small tree in a TempDir, run Scan over it through
 * scanAll, and compare both the order of the emitted paths and the whole Summary, so an entry
 * counted in the wrong group fails the test. Others feed ScanExamined with files read beforehand,
 * or call inspect directly. Some change the working folder of the whole process, which they set
 * back to "/" before they end.
 */
#include "source/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "source/errors.h"
#include "source/inspect.h"
#include "support/temp_dir.h"
#include "without_override.h"

namespace brenvale::source {
namespace {

using testing::TempDir;

// A scan that records what it was given.
struct Collected {
  Summary summary;
  base::Error err;
  std::vector<journal::Candidate> candidates;
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.Path);
    return out;
  }
};

// The callback accepts whatever it is given, so a scan can end early here only through ctx or an
// error of its own. The summary is kept along with the error, since a stopped scan still reports
// its counts.
Collected scanAll(const std::vector<std::string>& paths,
                  const base::Context& ctx = base::Context::Background()) {
  Collected out;
  auto [summary, err] = Scan(ctx, paths, [&](journal::Candidate c) {
    out.candidates.push_back(std::move(c));
    return base::Error{};
  });
  out.summary = summary;
  out.err = err;
  return out;
}

// ftruncate sets the length without writing data, so files at the size limit are quick to make. A
// failed ASSERT leaves only this helper; the test that called it runs on.
void makeSparse(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(Scan, PicksJPEGNamesOfUploadableSizeInNameOrder) {
  TempDir dir;
  dir.WriteFile("c.jpg", "cccc");
  dir.WriteFile("a/z.JPG", "zzzz");
  dir.WriteFile("b.JpEg", "bbbbb");
  dir.WriteFile(".hidden.jpeg", "hhhh");
  dir.WriteFile("IMG_1.JPG", "1234");
  dir.WriteFile("c.jpe", "xxxx");
  dir.WriteFile("d.png", "xxxx");
  dir.WriteFile("noext", "xxxx");
  dir.WriteFile("jpg", "xxxx");
  // Three bytes is too small while the four-byte files are taken. At the other end MaxBytes itself
  // is accepted and one byte more is not.
  dir.WriteFile("three.jpg", "123");
  makeSparse(dir / "max.jpg", journal::MaxBytes);
  makeSparse(dir / "over.jpg", journal::MaxBytes + 1);

  Collected got = scanAll({dir.path()});

  ASSERT_FALSE(got.err) << got.err.Message();
  // Depth first, byte order: "." < "I" < "a" < "b" < "c" < "m".
  EXPECT_EQ(got.paths(),
            (std::vector<std::string>{dir / ".hidden.jpeg", dir / "IMG_1.JPG", dir / "a/z.JPG",
                                      dir / "b.JpEg", dir / "c.jpg", dir / "max.jpg"}));
  // Skipped are c.jpe, d.png, noext, jpg, three.jpg and over.jpg. The folder "a" is not counted as
  // an entry of its own.
  EXPECT_EQ(got.summary, (Summary{.Accepted = 6, .Skipped = 6, .Unreadable = 0}));

  struct stat st {};
  ASSERT_EQ(::stat((dir / "b.JpEg").c_str(), &st), 0);
  const journal::Candidate& b = got.candidates[3];
  EXPECT_EQ(b.Filename, "b.JpEg");
  EXPECT_EQ(b.Bytes, 5);
  // Seconds and nanoseconds are joined into one number, so a time cut to whole seconds would fail
  // here.
  EXPECT_EQ(b.ModTime.UnixNanos(), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
  EXPECT_EQ(b.File.Inode, st.st_ino);
  EXPECT_EQ(b.File.Device, static_cast<uint32_t>(st.st_dev));
  EXPECT_EQ(got.candidates[5].Bytes, journal::MaxBytes);
}

Examined examinedOf(const std::string& path) {
  struct stat st {};
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  const FileInfo info = fileInfoOf(st);
  return {.Path = path, .Bytes = info.Size, .ModTime = info.ModTime, .File = fileIDOf(st)};
}

TEST(Scan, ExaminedPhotosKeepTheIntakeRulesAndWhatWasReadOfThem) {
  TempDir dir;
  dir.WriteFile("a.jpg", "aaaa");
  dir.WriteFile("small.jpg", "123");
  dir.WriteFile("d.png", "xxxx");
  dir.WriteFile("bad\xff.jpg", "xxxx");
  dir.WriteFile("changed.jpg", "cccc");
  std::vector<Examined> photos;
  // The second "a.jpg" tests repetition: it is skipped like small.jpg and d.png, which gives the
  // three skipped below, while the name with the byte \xff counts as misnamed.
  for (const char* name : {"a.jpg", "small.jpg", "d.png", "bad\xff.jpg", "changed.jpg", "a.jpg"})
    photos.push_back(examinedOf(dir / name));
  // Replaced after it was read: the candidate names the file that was read, which the
  // upload then finds is not the one there.
  const Examined read = photos[4];
  ASSERT_EQ(::unlink((dir / "changed.jpg").c_str()), 0);
  dir.WriteFile("changed.jpg", "a longer photo");

  Collected got;
  auto [summary, err] =
      ScanExamined(base::Context::Background(), photos, [&](journal::Candidate c) {
        got.candidates.push_back(std::move(c));
        return base::Error{};
      });

  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(got.paths(), (std::vector<std::string>{dir / "a.jpg", dir / "changed.jpg"}));
  EXPECT_EQ(summary, (Summary{.Accepted = 2, .Skipped = 3, .Unreadable = 0, .Misnamed = 1}));
  const journal::Candidate& changed = got.candidates[1];
  EXPECT_EQ(changed.Filename, "changed.jpg");
  EXPECT_EQ(changed.Bytes, read.Bytes);
  EXPECT_EQ(changed.ModTime, read.ModTime);
  EXPECT_EQ(changed.File, read.File);
  // Guards the test itself: the file now on disk has 14 bytes and the one read had 4, so the
  // matches above cannot come from reading it again.
  EXPECT_NE(changed.Bytes, examinedOf(dir / "changed.jpg").Bytes);
}

TEST(Scan, ReachesPhotosBelowManyFolderLevels) {
  TempDir dir;
  std::string rel;
  std::vector<std::string> want;
  for (int level = 0; level < 70; ++level) {
    rel += fmt::format("l{}/", level);
    // True at levels 9, 19 and so on up to 69, which gives seven photos.
    if (level % 10 == 9) want.push_back(dir.WriteFile(rel + "p.jpg", "pppp"));
  }
  dir.WriteFile(rel + "skip.txt", "tttt");
  // The link has a photo's name and points back to the top folder, so following it would lead
  // round in a circle. It and skip.txt are the two skipped entries.
  ASSERT_EQ(::symlink((dir / "l0").c_str(), (dir / (rel + "up.jpg")).c_str()), 0);

  // Each folder's subfolder "l…" sorts before its "p.jpg": the deepest photo comes first.
  std::reverse(want.begin(), want.end());
  Collected got = scanAll({dir.path()});
  EXPECT_FALSE(got.err);
  EXPECT_EQ(got.paths(), want);
  EXPECT_EQ(got.summary, (Summary{.Accepted = 7, .Skipped = 2, .Unreadable = 0}));
}

TEST(Scan, CountsEveryPathOnceAcrossTheGivenPaths) {
  TempDir dir;
  dir.WriteFile("photos/a.jpg", "aaaa");
  dir.WriteFile("photos/sub/b.jpg", "bbbb");
  const std::string photos = dir / "photos";
  // Lets the relative spelling "photos/./sub/..//" in the cases below reach the same folder.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);

  struct Case {
    const char* name;
    std::vector<std::string> paths;
    Summary want;
  };
  // The numbers are accepted, skipped and unreadable. A file that is both named and found in its
  // folder is taken once and skipped once, in either order. A folder met again adds nothing, so
  // its photos are not counted as skipped.
  const std::vector<Case> cases = {
      {"folder then its own file", {photos, photos + "/a.jpg"}, {2, 1, 0}},
      {"file then its folder", {photos + "/a.jpg", photos}, {2, 1, 0}},
      {"same folder twice", {photos, photos}, {2, 0, 0}},
      {"same folder spelled differently", {photos, "photos/./sub/..//", photos + "/"}, {2, 0, 0}},
      {"subfolder then folder", {photos + "/sub", photos}, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected got = scanAll(c.paths);
    EXPECT_FALSE(got.err);
    EXPECT_EQ(got.summary, c.want);
    EXPECT_EQ(got.candidates.size(), 2u);
  }
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(Scan, SkipsLinksWithoutVisitingWhatTheyPointTo) {
  TempDir outside;
  outside.WriteFile("elsewhere/photo.jpg", "pppp");
  TempDir dir;
  dir.WriteFile("real.jpg", "rrrr");
  ASSERT_EQ(::symlink((outside / "elsewhere/photo.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "elsewhere").c_str(), (dir / "folder").c_str()), 0);

  Collected got = scanAll({dir.path()});
  // The linked photo lies in another temporary folder, so it could appear here only if a link had
  // been followed.
  EXPECT_EQ(got.paths(), std::vector<std::string>{dir / "real.jpg"});
  EXPECT_EQ(got.summary, (Summary{.Accepted = 1, .Skipped = 2, .Unreadable = 0}));

  // A given path that is itself a link is an entry like any other.
  got = scanAll({dir / "folder", dir / "link.jpg"});
  EXPECT_TRUE(got.candidates.empty());
  EXPECT_EQ(got.summary, (Summary{.Accepted = 0, .Skipped = 2, .Unreadable = 0}));
}

TEST(Scan, SkipsANamedPipeWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  dir.WriteFile("z.jpg", "zzzz");

  // The pipe is met twice, once in its folder and once by name, and each meeting counts as
  // skipped. An ordinary open for reading would wait for a writer, and the test would hang.
  Collected got = scanAll({dir.path(), dir / "pipe.jpg"});
  EXPECT_EQ(got.summary, (Summary{.Accepted = 1, .Skipped = 2, .Unreadable = 0}));

  // Opening it directly does not wait for a writer either.
  auto found = inspect(dir / "pipe.jpg");
  ASSERT_TRUE(found.ok()) << found.error().Message();
  EXPECT_FALSE(found->Info.Regular());
}

TEST(Scan, InspectReportsALinkAsSuch) {
  TempDir dir;
  dir.WriteFile("a.jpg", "aaaa");
  ASSERT_EQ(::symlink((dir / "a.jpg").c_str(), (dir / "l.jpg").c_str()), 0);
  auto found = inspect(dir / "l.jpg");
  ASSERT_FALSE(found.ok());
  EXPECT_TRUE(base::Is(found.error(), errLink));
  // A missing file must give some other error, so that callers can tell a link from a failure.
  EXPECT_FALSE(base::Is(inspect(dir / "missing.jpg").error(), errLink));
}

TEST(Scan, CountsUnreadableEntriesAndGoesOn) {
  TempDir dir;
  dir.WriteFile("a/locked/inside.jpg", "iiii");
  dir.WriteFile("a/secret.jpg", "ssss");
  dir.WriteFile("b/ok.jpg", "oooo");
  ASSERT_EQ(::chmod((dir / "a/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "a/secret.jpg").c_str(), 0), 0);

  Collected got;
  bool enforced = false;
  std::string why = testing::RunWithoutPermissionOverride([&] {
    // Some users, root above all, can read files whatever their mode. The probe opens the file
    // under the same conditions as the scan, and where that succeeds the test is skipped, since
    // nothing would be unreadable.
    int probe = ::open((dir / "a/secret.jpg").c_str(), O_RDONLY);
    enforced = probe < 0;
    if (probe >= 0) ::close(probe);
    if (enforced) got = scanAll({dir / "missing", dir.path()});
  });
  if (!why.empty() || !enforced) {
    GTEST_SKIP() << "file permissions are not enforced here: "
                 << (why.empty() ? "reads of a mode 000 file succeed" : why);
  }
  EXPECT_FALSE(got.err);
  EXPECT_EQ(got.paths(), std::vector<std::string>{dir / "b/ok.jpg"});
  // The missing path, the folder that cannot be listed, the JPEG that cannot be opened.
  EXPECT_EQ(got.summary, (Summary{.Accepted = 1, .Skipped = 0, .Unreadable = 3}));
}

TEST(Scan, StopsWithTheCountsSoFar) {
  TempDir dir;
  // Ten photos in each of d0 to d3, so the tenth one emitted is the last of d0 and thirty are left
  // when the scan stops.
  for (int i = 0; i < 40; ++i) dir.WriteFile(fmt::format("d{}/p{:02}.jpg", i % 4, i), "pppp");
  const base::Error errFull = base::Error::New("batch store failed");

  struct Case {
    const char* name;
    bool cancel;  // else emit fails
  };
  for (const Case& c : {Case{"cancelled", true}, Case{"emit failed", false}}) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    int emitted = 0;
    auto [summary, err] = Scan(ctx, {dir / "missing", dir.path()}, [&](journal::Candidate) {
      if (++emitted < 10) return base::Error{};
      if (c.cancel) {
        cancel();
        return base::Error{};
      }
      return errFull;
    });
    EXPECT_EQ(emitted, 10);
    if (c.cancel) {
      EXPECT_EQ(err, base::Canceled);
      // The tenth photo was taken before the cancellation was noticed, so it counts.
      EXPECT_EQ(summary, (Summary{.Accepted = 10, .Skipped = 0, .Unreadable = 1}));
    } else {
      EXPECT_EQ(err, errFull);
      // The callback refused the tenth photo, so only nine count. The missing path, given first,
      // is still reported as unreadable.
      EXPECT_EQ(summary, (Summary{.Accepted = 9, .Skipped = 0, .Unreadable = 1}));
    }
  }

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancelled before the start, so not even the first path is counted.
  cancel();
  Collected got = scanAll({dir.path()}, ctx);
  EXPECT_EQ(got.err, base::Canceled);
  EXPECT_EQ(got.summary, Summary{});
}

TEST(Scan, EmptyPathIsUnreadableNotTheWorkingFolder) {
  TempDir dir;
  // If an empty path were taken for the current folder, this photo would be found.
  dir.WriteFile("a.jpg", "aaaa");
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  Collected got = scanAll({""});
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_TRUE(got.candidates.empty());
  EXPECT_EQ(got.summary, (Summary{.Accepted = 0, .Skipped = 0, .Unreadable = 1}));
}

// Names are bytes: a photo whose path is not UTF-8 (in its name or a folder's) could not
// become a job that uploads, so it is counted as such; other files stay skipped, and a
// path holding a NUL, which would name the file before it, is not read.
TEST(Scan, CountsPhotosWhosePathsAreNotTextAndTakesNone) {
  TempDir dir;
  // The one accepted name: not ASCII, but valid UTF-8. In these literals a \x escape takes in as
  // many hex digits as follow, so the next character must not be 0-9 or a-f.
  dir.WriteFile("caf\xc3\xa9 \xe2\x9c\x93.jpg", "okok");
  dir.WriteFile("caf\xe9.jpg", "latin-1");
  dir.WriteFile("\x80lone.jpg", "continuation");
  dir.WriteFile("over\xc0\xaflong.jpg", "overlong");
  dir.WriteFile("surrogate \xed\xa0\x80.jpg", "surrogate");
  // Here only the folder's name is invalid; the photo below it is still counted as misnamed.
  dir.WriteFile("m\xfcnchen/IMG_1.jpg", "in a folder");
  dir.WriteFile("notes \xe9.txt", "not a photo");
  // The NUL is appended as a std::string because a plain literal would end at it. Cut at the NUL,
  // the path would name the accepted photo, which would then be skipped as a repeat instead of
  // counted as unreadable.
  Collected got =
      scanAll({dir.path(), dir / "caf\xc3\xa9 \xe2\x9c\x93.jpg" + std::string(1, '\0')});
  EXPECT_EQ(got.paths(), std::vector<std::string>{dir / "caf\xc3\xa9 \xe2\x9c\x93.jpg"});
  EXPECT_EQ(got.summary, (Summary{.Accepted = 1, .Skipped = 1, .Unreadable = 1, .Misnamed = 5}));
}

}  // namespace
}  // namespace brenvale::source
