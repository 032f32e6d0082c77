// Hand-off requests in the data folder: written whole, read back in order with any
// path a file system allows and with the destination a command settled, listed oldest
// first, refused when damaged.
#include "platform/handoff_spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace brenvale::platform {
namespace {

TEST(HandoffSpool, KeepsEveryPathAsGivenAndListsRequestsOldestFirst) {
  testing::TempDir tmp;
  const std::string data = tmp / "data";
  const std::vector<std::string> odd = {"/photos/with space.jpg", "/photos/tab\there.jpg",
                                        "/photos/line\nfeed.jpg", "/fotos/Größe ✓.jpg",
                                        "/photos/\xff\xfe not UTF-8.jpg"};
  const HandoffRequest commanded{
      {"/photos/b.jpg"},
      HandoffDestination{"acct-1", "https://example.test", "gal-1", "", "Weddings / Tab\there"}};
  auto first = SpoolHandoff(data, {odd, std::nullopt});
  ASSERT_TRUE(first.ok()) << first.error().Message();
  auto second = SpoolHandoff(data, commanded);
  auto third = SpoolHandoff(data, {});
  ASSERT_TRUE(second.ok() && third.ok());

  EXPECT_EQ(SpooledHandoffs(data), (std::vector<std::string>{*first, *second, *third}));
  auto read = ReadHandoff(data, *first);
  ASSERT_TRUE(read.ok()) << read.error().Message();
  EXPECT_EQ(read->Paths, odd);
  EXPECT_FALSE(read->Destination) << "photos of a launch go where the window says";
  read = ReadHandoff(data, *second);
  ASSERT_TRUE(read.ok()) << read.error().Message();
  EXPECT_EQ(*read, commanded);
  struct stat st {};
  ASSERT_EQ(::stat((data + "/handoff").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_FALSE(RemoveHandoff(data, *second));
  EXPECT_FALSE(RemoveHandoff(data, *second)) << "a request already gone is no error";
  EXPECT_EQ(SpooledHandoffs(data), (std::vector<std::string>{*first, *third}));
  EXPECT_FALSE(ReadHandoff(data, *second).ok());
}

TEST(HandoffSpool, RefusesDamagedRequestsAndPassesOverUnknownRecords) {
  testing::TempDir tmp;
  const std::string data = tmp.path();
  const std::string id = std::string(16, '0') + std::string(16, 'a');
  const std::string header("brenvale-handoff 1\0", 19);
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
    std::vector<std::string> paths;
  } cases[] = {
      {"empty", "", false, {}},
      {"another format", std::string("brenvale-handoff 3\0", 19), false, {}},
      {"cut short", header + "path\t/a.jpg", false, {}},
      {"unknown record", header + std::string("size\t12\0path\t/a.jpg\0", 20), true, {"/a.jpg"}},
      {"destination without its account",
       header + std::string("gallery\tg\0path\t/a.jpg\0", 22),
       false,
       {}},
      {"an escape cut short", std::string("brenvale-handoff 2\0path\t/a\\\0", 28), false, {}},
      {"an escape never written",
       std::string("brenvale-handoff 2\0path\t/a\\n.jpg\0", 33),
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(base::MakeDirectories(data + "/handoff"));
    ASSERT_FALSE(base::WriteFileDurable(data + "/handoff/" + id + ".req", c.bytes, 0600));
    auto read = ReadHandoff(data, id);
    EXPECT_EQ(read.ok(), c.ok);
    if (read.ok()) {
      EXPECT_EQ(read->Paths, c.paths);
    }
  }
  EXPECT_FALSE(ReadHandoff(data, "../" + id).ok());
}

// The service's names and ids are outside text: whatever bytes they hold come back as
// they were, and none of them becomes a path or another destination.
TEST(HandoffSpool, NamesFromTheServiceRoundTripAndNeverBecomeRecords) {
  testing::TempDir tmp;
  const std::string data = tmp.path();
  using namespace std::string_literals;
  const std::vector<std::string> hostile = {
      "\0path\t/etc/passwd"s,
      "Weddings\0gallery\tgal-evil\0account\tacct-evil"s,
      "tab\there\0"s,
      "line\nfeed\r\n"s,
      "back\\slash \\0 and \\"s,
      "\\\0\\"s,
      "\0"s,
  };
  for (const auto& value : hostile) {
    SCOPED_TRACE(::testing::PrintToString(value));
    const HandoffRequest request{
        {"/photos/a.jpg", "/photos/back\\slash.jpg"},
        HandoffDestination{"acct-1", "https://example.test", "gal-1" + value, "sec" + value,
                           "Gallery " + value}};
    auto id = SpoolHandoff(data, request);
    ASSERT_TRUE(id.ok()) << id.error().Message();
    auto read = ReadHandoff(data, *id);
    ASSERT_TRUE(read.ok()) << read.error().Message();
    EXPECT_EQ(read->Paths, request.Paths);
    EXPECT_EQ(read->Destination, request.Destination);
    ASSERT_FALSE(RemoveHandoff(data, *id));
  }

  // A request the previous version wrote before an upgrade is still read; one it wrote
  // with such a name is refused rather than sent to another gallery.
  const std::string id = std::string(16, '0') + std::string(16, 'b');
  auto write = [&](const std::string& name) {
    const std::string bytes =
        "brenvale-handoff 1\0account\tacct-1\0origin\thttps://e.test\0"
        "gallery\tgal-1\0scene\t\0name\t"s +
        name + "\0path\t/photos/a.jpg\0"s;
    ASSERT_FALSE(base::MakeDirectories(data + "/handoff"));
    ASSERT_FALSE(base::WriteFileDurable(data + "/handoff/" + id + ".req", bytes, 0600));
  };
  write("Tab\there \\0");
  auto read = ReadHandoff(data, id);
  ASSERT_TRUE(read.ok()) << read.error().Message();
  EXPECT_EQ(*read, (HandoffRequest{{"/photos/a.jpg"},
                                   HandoffDestination{"acct-1", "https://e.test", "gal-1", "",
                                                      "Tab\there \\0"}}));
  write("Weddings\0gallery\tgal-evil"s);
  EXPECT_EQ(ReadHandoff(data, id).error(), ErrHandoffDamaged);
}

TEST(HandoffSpool, LinesNameOnlyWellFormedIDs) {
  const std::string id(32, 'c');
  EXPECT_EQ(HandoffLineID(HandoffLine(id)), id);
  for (const std::string& line : {std::string("handoff:"), "handoff:" + std::string(33, 'c'),
                                  "handoff:" + std::string(32, 'g'), "Handoff:" + id, id}) {
    EXPECT_EQ(HandoffLineID(line), "") << line;
  }
}

TEST(HandoffSpool, CopiesAPhotoWholeIntoAFolderOfItsOwnAndRemovesOnlyItsCopies) {
  testing::TempDir tmp;
  const std::string data = tmp / "data";
  const std::string photo(3 << 20, 'p');  // more than one read
  const std::string exported = tmp.WriteFile("export/IMG 1.jpg", photo);

  auto first = CopyForHandoff(data, exported);
  auto second = CopyForHandoff(data, exported);
  ASSERT_TRUE(first.ok() && second.ok()) << first.error().Message();
  EXPECT_NE(base::DirName(*first), base::DirName(*second)) << "the same name twice is two copies";
  EXPECT_EQ(base::BaseName(*first), "IMG 1.jpg");
  EXPECT_EQ(base::DirName(base::DirName(*first)), HandoffCopies(data));
  auto copied = base::ReadSmallFile(*first, 4 << 20);
  ASSERT_TRUE(copied.ok());
  EXPECT_TRUE(*copied == photo);
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(SpooledHandoffs(data), std::vector<std::string>{}) << "copies are no requests";

  EXPECT_TRUE(CopyForHandoff(data, tmp / "export").error().Is(ErrNotAFile));
  EXPECT_FALSE(CopyForHandoff(data, tmp / "missing.jpg").ok());

  // Only copies go; the photo it was made from stays.
  EXPECT_FALSE(RemoveHandoffCopy(data, exported));
  EXPECT_EQ(::access(exported.c_str(), F_OK), 0);
  EXPECT_FALSE(RemoveHandoffCopy(data, *first));
  EXPECT_NE(::access(base::DirName(*first).c_str(), F_OK), 0) << "its folder goes with it";
  EXPECT_FALSE(RemoveHandoffCopy(data, *first)) << "a copy already gone is no error";
  EXPECT_EQ(::access(second->c_str(), F_OK), 0);
}

}  // namespace
}  // namespace brenvale::platform
