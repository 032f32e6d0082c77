#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace brenvale::app {
namespace {

const std::string kProduction = "https://app.brenvale.com";
const std::string kDataDir = "/home/ana/.config/BRENVALE/Uploader";

// Leaving env at nullopt means there is no environment value, which is a different input from the
// empty string; both must lead to the production origin.
ParseOutcome parse(const std::vector<std::string>& args,
                   std::optional<std::string> env = std::nullopt) {
  return ParseCommandLine(args, "brenvale-uploader", kDataDir, env, kProduction);
}

TEST(CommandLine, AcceptsEveryFlagSpelling) {
  const std::vector<std::vector<std::string>> spellings = {
      {"-url", "L"},
      {"--url", "L"},
      {"-url=L"},
      {"--url=L"},
  };
  for (const auto& args : spellings) {
    auto out = parse(args);
    ASSERT_EQ(out.Outcome, ParseOutcome::Kind::Run) << args[0];
    EXPECT_EQ(out.Options.URL, "L") << args[0];
  }
  // An empty value after the equals sign still counts as the value, so -url= does not swallow
  // -data-dir and /tmp/x reaches DataDir.
  auto eq_empty = parse({"-url=", "-data-dir", "/tmp/x"});
  EXPECT_EQ(eq_empty.Options.URL, "");
  EXPECT_EQ(eq_empty.Options.DataDir, "/tmp/x");
}

TEST(CommandLine, DefaultsAndEnvironment) {
  auto plain = parse({});
  EXPECT_EQ(plain.Options.DataDir, kDataDir);
  EXPECT_EQ(plain.Options.AppURL, kProduction);

  EXPECT_EQ(parse({}, "http://127.0.0.1:8080").Options.AppURL, "http://127.0.0.1:8080");
  EXPECT_EQ(parse({}, "").Options.AppURL, kProduction);  // empty means unset
  // With both given, the option wins over the environment value.
  EXPECT_EQ(parse({"-app-url", "http://localhost:1"}, "http://127.0.0.1:8080").Options.AppURL,
            "http://localhost:1");
}

TEST(CommandLine, OriginSettlement) {
  auto dev = parse({"-app-url", "http://localhost:9"}).Options;
  EXPECT_EQ(SettleOrigin(dev, false, kProduction), "http://localhost:9");
  EXPECT_EQ(SettleOrigin(dev, true, kProduction), kProduction);  // release ignores option
  // An origin from the environment is treated like one from the option: dropped when the second
  // argument is true, kept when it is false.
  auto from_env = parse({}, "http://[::1]:7").Options;
  EXPECT_EQ(SettleOrigin(from_env, true, kProduction), kProduction);
  EXPECT_EQ(SettleOrigin(from_env, false, kProduction), "http://[::1]:7");
}

TEST(CommandLine, LinkOrderUrlFirstThenPositional) {
  auto out = parse({"a", "-url", "b"});  // options end at the first positional
  EXPECT_EQ(LinkList(out.Options), (std::vector<std::string>{"a", "-url", "b"}));

  out = parse({"--url", "first", "second", "third"});
  EXPECT_EQ(LinkList(out.Options), (std::vector<std::string>{"first", "second", "third"}));

  // The double dash is dropped itself and makes -url a link instead of a flag that lacks its
  // argument.
  out = parse({"--", "-url"});
  EXPECT_EQ(LinkList(out.Options), (std::vector<std::string>{"-url"}));
}

TEST(CommandLine, HelpAndErrors) {
  for (const char* help : {"-h", "--help", "-help"}) {
    auto out = parse({help});
    EXPECT_EQ(out.Outcome, ParseOutcome::Kind::Help);
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_NE(out.Output.find("Private directory for uploader data"), std::string::npos);
    EXPECT_NE(out.Output.find("Open a gallery upload link"), std::string::npos);
  }
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case bad[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"-url"}, "flag needs an argument: -url"},
      {{"---url", "x"}, "bad flag syntax: ---url"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : bad) {
    auto out = parse(c.args);
    EXPECT_EQ(out.Outcome, ParseOutcome::Kind::Error) << c.message;
    EXPECT_EQ(out.ExitCode, 2);
    // rfind from position 0 can match just at the start, so the message must open the output, with
    // the usage text elsewhere in it.
    EXPECT_EQ(out.Output.rfind(c.message, 0), 0u) << out.Output;
    EXPECT_NE(out.Output.find("Usage of brenvale-uploader:"), std::string::npos);
  }
}

TEST(DataDirectory, ConfigFolderRules) {
  EXPECT_EQ(*DefaultDataDirectory("/x/cfg/", "/home/a"), "/x/cfg/BRENVALE/Uploader");
  EXPECT_EQ(*DefaultDataDirectory(std::nullopt, "/home/a"), "/home/a/.config/BRENVALE/Uploader");
  // A relative config folder is ignored in favour of the home folder.
  EXPECT_EQ(*DefaultDataDirectory("relative", "/home/a"), "/home/a/.config/BRENVALE/Uploader");
  EXPECT_FALSE(DefaultDataDirectory(std::nullopt, std::nullopt).ok());
  // Empty strings count as unset, so with neither folder there is nothing to build a path from and
  // the result is an error.
  EXPECT_FALSE(DefaultDataDirectory("", "").ok());
}

// Every spelling of one folder comes out as one text, also for a folder not made yet.
TEST(DataDirectory, EverySpellingOfAFolderIsOneText) {
  testing::TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  const std::string data = root + "/data";
  std::filesystem::create_directories(data);
  ASSERT_EQ(::symlink(root.c_str(), (root + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(data.c_str(), (root + "/data-link").c_str()), 0);
  std::filesystem::create_directories(root + "/a/b");
  ASSERT_EQ(::symlink((root + "/a/b").c_str(), (root + "/deep").c_str()), 0);
  const struct {
    std::string spelling;
    std::string normal;
  } cases[] = {
      {data, data},
      {data + "/", data},
      {data + "//", data},
      {root + "//data", data},
      {root + "/./data", data},
      {root + "/data/../data/.", data},
      {root + "/link/data/", data},
      {root + "/data-link", data},
      {"data/", data},  // against the working folder
      {root + "/link/new//deeper/", root + "/new/deeper"},
      {root + "/deep/../x", root + "/a/x"},  // ".." of the folder the link names
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalDataDirectory(c.spelling, root), c.normal) << c.spelling;
  }
}

}  // namespace
}  // namespace brenvale::app
