// The commands' words: what each command takes, paths resolved as the command's user
// sees them, and the usage errors with their exit status.
#include "app/commands.h"

#include <gtest/gtest.h>

namespace brenvale::app {
namespace {

// An upload link in a form the parser accepts, with 64 characters after handoff=. The refusal
// cases set a plain web address against it.
const std::string kUploadLink = "brenvale-uploader://upload?handoff=" + std::string(64, '2');

// The working folder is fixed to /home/ada/shoot, so expected paths can be written out in full and
// do not depend on where the test runs.
CommandParse parse(const std::string& name, const std::vector<std::string>& words) {
  return ParseCommand(name, words, "/home/ada/shoot", "brenvale-uploader");
}

TEST(Commands, NamesOnlyTheCommands) {
  for (const char* word : {"add", "status", "pause-all", "resume-all", "watch", "unwatch"})
    EXPECT_TRUE(IsCommand(word));
  // Matching is exact: case counts, and neither the beginning of a command's name nor a dashed
  // form is accepted.
  for (const char* word : {"Add", "photo.jpg", "--add", "pause", ""}) EXPECT_FALSE(IsCommand(word));
}

TEST(Commands, AddTakesItsDestinationAndResolvesPathsAgainstTheWorkingFolder) {
  auto add = parse("add", {"--gallery", "gal-1", "--scene=sec-2", "--wait", "--json", "a.jpg",
                           "../b.jpg", "file:///tmp/My%20c.jpg", "--", "--d.jpg"});
  ASSERT_TRUE(add.command) << add.output;
  EXPECT_EQ(add.command->gallery, "gal-1");
  EXPECT_EQ(add.command->scene, "sec-2");
  EXPECT_TRUE(add.command->wait);
  EXPECT_TRUE(add.command->json);
  // Relative paths join the working folder and ".." is resolved, so ../b.jpg becomes
  // /home/ada/b.jpg. The file URL loses its scheme and %20 becomes a space. After the double dash,
  // --d.jpg is a file name and not an option.
  EXPECT_EQ(add.command->paths,
            (std::vector<std::string>{"/home/ada/shoot/a.jpg", "/home/ada/b.jpg", "/tmp/My c.jpg",
                                      "/home/ada/shoot/--d.jpg"}));

  auto linked = parse("add", {"--link", kUploadLink, "/photos"});
  ASSERT_TRUE(linked.command) << linked.output;
  EXPECT_EQ(linked.command->link, kUploadLink);

  auto status = parse("status", {"--json"});
  ASSERT_TRUE(status.command);
  EXPECT_TRUE(status.command->json);
}

TEST(Commands, WatchTakesOneFolderAndItsDestination) {
  auto watch = parse("watch", {"--link", kUploadLink, "--json", "shoot"});
  ASSERT_TRUE(watch.command) << watch.output;
  EXPECT_EQ(watch.command->link, kUploadLink);
  EXPECT_TRUE(watch.command->json);
  // The word is resolved even though it equals the working folder's own name, giving shoot/shoot.
  EXPECT_EQ(watch.command->paths, std::vector<std::string>{"/home/ada/shoot/shoot"});
}

TEST(Commands, RefusesWhatACommandDoesNotTakeWithTheUsageStatus) {
  // Each case breaks one rule, and says holds a part of the message the user must see.
  const struct {
    std::string name;
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {"add", {}, "add needs at least one photo or folder"},
      {"add", {"--gallery", "g", "--link", kUploadLink, "a.jpg"}, "cannot be used together"},
      {"add", {"--scene", "s", "a.jpg"}, "--scene needs --gallery"},
      {"add", {"--link", "https://example.com/", "a.jpg"}, "--link is not an upload link"},
      {"add", {"--gallery"}, "--gallery needs a value"},
      {"add", {"--wait=yes", "a.jpg"}, "add does not take --wait=yes"},
      {"add", {"file://other-host/a.jpg"}, "not a local file"},
      {"status", {"a.jpg"}, "status takes no paths"},
      {"pause-all", {"--wait"}, "pause-all does not take --wait"},
      {"watch", {}, "watch needs a folder"},
      {"watch", {"a", "b"}, "watch takes one folder"},
      {"watch", {"--wait", "a"}, "watch does not take --wait"},
      {"watch", {"--scene", "s", "a"}, "--scene needs --gallery"},
      {"unwatch", {"--gallery", "g", "a"}, "unwatch does not take --gallery"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.name, c.words);
    // A refusal leaves command empty and puts its explanation in output, so callers can test
    // command alone before using it.
    EXPECT_FALSE(parsed.command) << c.says;
    EXPECT_EQ(parsed.exitCode, kExitUsage) << c.says;
    // Searched as a substring, so other text around the message is allowed.
    EXPECT_NE(parsed.output.find(c.says), std::string::npos) << parsed.output;
  }
}

}  // namespace
}  // namespace brenvale::app
