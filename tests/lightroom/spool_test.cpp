// Copying exports into the spool and reconciling the spool with the journal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <set>

#include "base/sha256.h"
#include "bridge_fixture.h"
#include "journal/lightroom_records.h"
#include "lightroom/spool.h"

namespace brenvale::lightroom::testing {
namespace {

using brenvale::testing::ReadFile;
using brenvale::testing::TempDir;

const base::Error errProbe = base::Error::New("free-space probe reached");

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  ::closedir(d);
  return names;
}

// A file of exactly size bytes that starts with prefix; the rest is a hole.
std::string sparseFile(const TempDir& tmp, const std::string& name, const std::string& prefix,
                       off_t size) {
  std::string path = tmp.WriteFile(name, prefix);
  EXPECT_EQ(::truncate(path.c_str(), size), 0);
  return path;
}

class SpoolCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spoolDir = tmp / "spool";
    ASSERT_EQ(::mkdir(spoolDir.c_str(), 0700), 0);
    exportRecord.JobID = "0123456789abcdef0123456789abcdef";
  }

  Spool makeSpool(int64_t freeReserve = DefaultFreeReserve) {
    return Spool(
        spoolDir, nullptr, [this](const std::string& path) { return freeBytes(path); }, freeReserve,
        base::SystemClock());
  }

  base::Result<SpooledExport> copy(const std::string& path,
                                   const base::Context& ctx = base::Context::Background()) {
    Spool spool = makeSpool();
    return spool.copyExport(ctx, exportRecord, path);
  }

  TempDir tmp;
  std::string spoolDir;
  journal::LightroomExport exportRecord;
  std::function<base::Result<int64_t>(const std::string&)> freeBytes =
      [](const std::string&) -> base::Result<int64_t> { return int64_t{1} << 50; };
};

TEST_F(SpoolCopyTest, CopiesAndVerifiesTheExport) {
  const std::string bytes = MakeJPEG(640, 480);
  const std::string source = tmp.WriteFile("exports/Sunset Beach.JPG", bytes);
  auto copied = copy(source);
  ASSERT_TRUE(copied.ok()) << copied.error().Message();

  const std::string owned = spoolDir + "/" + exportRecord.JobID + ".jpg";
  EXPECT_EQ(copied->Candidate.Path, owned);
  EXPECT_EQ(copied->Candidate.Filename, "Sunset Beach.JPG");
  EXPECT_EQ(copied->Candidate.Bytes, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(copied->Digest, base::Sha256Hex(bytes).value());
  struct stat st {};
  ASSERT_EQ(::stat(owned.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(copied->Candidate.File.Inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(namesIn(spoolDir), std::set<std::string>{exportRecord.JobID + ".jpg"});

  // The plug-in may delete its export at once; the copy is ours.
  ASSERT_EQ(::unlink(source.c_str()), 0);
  EXPECT_EQ(ReadFile(owned), bytes);

  // An upper-case ".JPEG" is a JPEG name as well.
  exportRecord.JobID = "fedcba9876543210fedcba9876543210";
  EXPECT_TRUE(copy(tmp.WriteFile("exports/B.JPEG", bytes)).ok());
}

TEST_F(SpoolCopyTest, RefusesWhatIsNotAnAcceptableExport) {
  const std::string jpeg = MakeJPEG(64, 48);
  const std::string good = tmp.WriteFile("exports/good.jpg", jpeg);
  const std::string dirJpg = tmp / "exports/folder.jpg";
  ASSERT_EQ(::mkdir(dirJpg.c_str(), 0700), 0);
  const std::string link = tmp / "exports/link.jpg";
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);

  struct Case {
    std::string name;
    std::string path;
    base::Error want;
  };
  const std::vector<Case> cases = {
      {"relative path", "exports/good.jpg", ErrChooseJPEG},
      {"241-byte name", tmp / (std::string(237, 'a') + ".jpg"), ErrChooseJPEG},
      {"png", tmp.WriteFile("exports/a.png", jpeg), ErrChooseJPEG},
      {"line feed in name", tmp / "exports/a\nb.jpg", ErrChooseJPEG},
      {"no name", tmp / "exports/", ErrChooseJPEG},
      {"missing", tmp / "exports/missing.jpg", ErrExportUnopenable},
      {"symbolic link", link, ErrExportUnopenable},
      {"directory", dirJpg, ErrExportSize},
      {"3 bytes", tmp.WriteFile("exports/tiny.jpg", "\xFF\xD8\xFF"), ErrExportSize},
      {"100,000,001 bytes", sparseFile(tmp, "exports/huge.jpg", jpeg, journal::MaxBytes + 1),
       ErrExportSize},
      {"not a JPEG", tmp.WriteFile("exports/text.jpg", std::string(4096, 'x')), ErrExportNotJPEG},
      {"header cut short", tmp.WriteFile("exports/cut.jpg", jpeg.substr(0, 40)), ErrExportNotJPEG},
      {"12,001 wide", tmp.WriteFile("exports/wide.jpg", MakeJPEG(12'001, 10)), ErrExportNotJPEG},
      {"12,001 high", tmp.WriteFile("exports/high.jpg", MakeJPEG(10, 12'001)), ErrExportNotJPEG},
      {"zero high", tmp.WriteFile("exports/flat.jpg", MakeJPEG(10, 0)), ErrExportNotJPEG},
  };
  for (const auto& c : cases) {
    auto result = copy(c.path);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_TRUE(base::Is(result.error(), c.want)) << c.name << ": " << result.error().Message();
    EXPECT_TRUE(namesIn(spoolDir).empty()) << c.name;
  }
  // A 240-byte name passes the name check.
  const std::string longest = tmp / (std::string(236, 'a') + ".jpg");
  auto result = copy(longest);
  EXPECT_TRUE(base::Is(result.error(), ErrExportUnopenable));
}

TEST_F(SpoolCopyTest, LargestSizesStillPass) {
  // Exactly 100,000,000 bytes passes the size check (the probe below is reached).
  freeBytes = [](const std::string&) -> base::Result<int64_t> { return errProbe; };
  auto largest = copy(sparseFile(tmp, "exports/largest.jpg", MakeJPEG(64, 48), journal::MaxBytes));
  EXPECT_TRUE(base::Is(largest.error(), errProbe)) << largest.error().Message();

  // 12,000 × 12,000 pixels is within bounds.
  freeBytes = [](const std::string&) -> base::Result<int64_t> { return int64_t{1} << 50; };
  auto square = copy(tmp.WriteFile("exports/square.jpg", MakeJPEG(12'000, 12'000)));
  EXPECT_TRUE(square.ok()) << square.error().Message();
}

TEST_F(SpoolCopyTest, KeepsTheFreeSpaceReserveToTheByte) {
  // 100,000,000 bytes of hole behind no JPEG header: the copy gets past the space check
  // only to be refused as not a JPEG, so nothing large is ever written.
  const std::string path = sparseFile(tmp, "exports/big.jpg", "", journal::MaxBytes);
  int64_t free = 0;
  freeBytes = [&free](const std::string&) -> base::Result<int64_t> { return free; };

  free = 5'468'709'119;
  auto tight = copy(path);
  EXPECT_TRUE(base::Is(tight.error(), journal::ErrLightroomCapacity)) << tight.error().Message();
  free = 5'468'709'120;
  auto enough = copy(path);
  EXPECT_TRUE(base::Is(enough.error(), ErrExportNotJPEG)) << enough.error().Message();
  EXPECT_TRUE(namesIn(spoolDir).empty());
}

TEST_F(SpoolCopyTest, RefusesAnExportThatChangesWhileBeingCopied) {
  const std::string path = tmp.WriteFile("exports/live.jpg", MakeJPEG(64, 48));
  // The free-space query runs after the size was taken and before the copy starts:
  // the change lands exactly between the two.
  std::function<void()> change;
  freeBytes = [&change](const std::string&) -> base::Result<int64_t> {
    change();
    return int64_t{1} << 50;
  };

  change = [&] {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "more", 4), 4);
    ::close(fd);
  };
  auto appended = copy(path);
  EXPECT_TRUE(base::Is(appended.error(), ErrExportChanged)) << appended.error().Message();
  EXPECT_TRUE(namesIn(spoolDir).empty());

  // Same size, other modification time.
  change = [&] {
    timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  auto touched = copy(path);
  EXPECT_TRUE(base::Is(touched.error(), ErrExportChanged)) << touched.error().Message();
  EXPECT_TRUE(namesIn(spoolDir).empty());

  // Cut short behind the header.
  const off_t full = static_cast<off_t>(ReadFile(path).size());
  change = [&] { ASSERT_EQ(::truncate(path.c_str(), full - 10), 0); };
  auto truncated = copy(path);
  EXPECT_TRUE(base::Is(truncated.error(), ErrExportChanged)) << truncated.error().Message();
  EXPECT_TRUE(namesIn(spoolDir).empty());
}

TEST_F(SpoolCopyTest, StopsWhenCancelledAndLeavesNoPartialFile) {
  const std::string path = tmp.WriteFile("exports/a.jpg", MakeJPEG(64, 48));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  freeBytes = [&cancel](const std::string&) -> base::Result<int64_t> {
    cancel();
    return int64_t{1} << 50;
  };
  auto result = copy(path, ctx);
  EXPECT_TRUE(base::Is(result.error(), base::Canceled)) << result.error().Message();
  EXPECT_TRUE(namesIn(spoolDir).empty());
}

class SpoolReconcileTest : public BridgeTest {};

TEST_F(SpoolReconcileTest, RestartRemovesStrayFilesAndKeepsOwnedOnes) {
  Start();
  PluginClient client = Client();
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  Reply reserved = client.Post("/v1/lightroom/runs/run-1/reserve", ExportBody("1"));
  ASSERT_EQ(reserved.status, 200) << reserved.text;
  const std::string id = reserved.body["jobId"];
  ASSERT_EQ(
      client.Post("/v1/lightroom/jobs/" + id + "/accept", {{"path", WriteExport("a.jpg")}}).status,
      200);
  ASSERT_FALSE(bridge->Close(base::Context::Background()));
  bridge.reset();

  // What a crash can leave, and what others may have put there.
  const std::string spool = dataDir + "/lightroom-spool/";
  const std::string hex = "00112233445566778899aabbccddeeff";
  const std::set<std::string> stray = {hex + ".jpg.partial", hex + ".jpg",
                                       "00112233445566778899AABBCCDDEEFF.jpg", id + ".jpg.partial"};
  const std::set<std::string> others = {
      "notes.txt",      hex + ".png",  hex.substr(1) + ".jpg",
      hex + ".partial", hex + ".jpeg", "ffffffffffffffffffffffffffffffff.jpg.bak"};
  for (const auto& name : stray) tmp.WriteFile("data/lightroom-spool/" + name, "x");
  for (const auto& name : others) tmp.WriteFile("data/lightroom-spool/" + name, "x");
  ASSERT_EQ(::mkdir((spool + "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.jpg").c_str(), 0700), 0);

  Start();
  std::set<std::string> want = others;
  want.insert(id + ".jpg");
  want.insert("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.jpg");
  EXPECT_EQ(namesIn(spool), want);
}

TEST_F(SpoolReconcileTest, FinishedUploadsGiveTheirSpaceBack) {
  Start();
  PluginClient client = Client();
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  std::vector<std::string> ids;
  for (const std::string photo : {"1", "2"}) {
    Reply r = client.Post("/v1/lightroom/runs/run-1/reserve", ExportBody(photo));
    ASSERT_EQ(r.status, 200) << r.text;
    ids.push_back(r.body["jobId"]);
    ASSERT_EQ(client
                  .Post("/v1/lightroom/jobs/" + ids.back() + "/accept",
                        {{"path", WriteExport(photo + ".jpg")}})
                  .status,
              200);
  }
  auto budgetOf = [&](const std::string& id) {
    auto e = store->LightroomExport(base::Context::Background(), id, window.session.AccountID,
                                    window.session.Origin);
    EXPECT_TRUE(e.ok());
    return e.ok() ? e->Budget : -1;
  };
  EXPECT_EQ(budgetOf(ids[0]), static_cast<int64_t>(MakeJPEG(64, 48).size()));

  FinishJob(ids[0], journal::StateComplete, "photo-1");
  FinishJob(ids[1], journal::StateCancelled);
  // The next request reconciles first.
  EXPECT_EQ(client.Get("/v1/lightroom/runs/run-1").status, 200);
  EXPECT_EQ(namesIn(dataDir + "/lightroom-spool"), std::set<std::string>{});
  EXPECT_EQ(budgetOf(ids[0]), 0);
  EXPECT_EQ(budgetOf(ids[1]), 0);
}

}  // namespace
}  // namespace brenvale::lightroom::testing
