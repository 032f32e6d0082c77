// A launch while a copy runs for its data folder (an owner taken in this process): a
// link that is no upload link says so, as the window does, and nothing of that launch
// reaches the running copy or the data folder, also not the photos beside the link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "account/texts.h"
#include "app/take_folder.h"
#include "platform/handoff_spool.h"
#include "support/temp_dir.h"

namespace brenvale::app {
namespace {

const std::string kLink = "brenvale-uploader://upload?handoff=" + std::string(64, 'c');

class LaunchHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_ / "data";
    ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
    photo_ = dir_.WriteFile("Private/IMG_0001.jpg", "photo");
    auto owner = platform::AcquireInstance(base::Context::Background(), data_, {},
                                           [this](const std::string& line) {
                                             std::lock_guard lock(mu_);
                                             received_.push_back(line);
                                             return true;
                                           });
    ASSERT_TRUE(owner.ok() && owner->owner);
    owner_ = std::move(owner->instance);
  }

  std::vector<std::string> received() {
    std::lock_guard lock(mu_);
    return received_;
  }

  FolderStep launch(const std::string& url, const std::vector<std::string>& positional) {
    LaunchOptions options;
    options.DataDir = data_;
    options.URL = url;
    options.Positional = positional;
    return HandOverLaunch(options, dir_ / "browser", [](const std::string&) { return true; });
  }

  testing::TempDir dir_;
  std::string data_, photo_;
  std::unique_ptr<platform::Instance> owner_;
  std::mutex mu_;
  std::vector<std::string> received_;
};

TEST_F(LaunchHandOverTest, AMalformedLinkSaysTheLinkCouldNotBeOpenedAndHandsOverNothing) {
  const struct {
    const char* name;
    std::string url;
    std::vector<std::string> positional;
  } cases[] = {
      {"a broken upload link", "", {"brenvale-uploader://upload?handoff=12"}},
      {"a link that names a folder, beside a photo", "", {photo_, "brenvale-uploader:../Private"}},
      // The desktop's link handler passes what it opens as -url: a link whatever its text.
      {"a relative path as the link", "../Private", {}},
      {"an absolute path as the link", photo_, {}},
      {"a file URI as the link", "file://" + photo_, {}},
      {"an upload link after white space", " " + kLink, {}},
      {"the channel's line for spooled photos", "handoff:" + std::string(32, 'a'), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderStep step = launch(c.url, c.positional);
    EXPECT_EQ(step.failure, account::kHandoffFailed);
    EXPECT_FALSE(step.acquired.owner);
    EXPECT_TRUE(platform::SpooledHandoffs(data_).empty());
  }

  // A good launch behind them goes through; it is all the running copy was given.
  FolderStep step = launch(kLink, {photo_});
  ASSERT_EQ(step.failure, "");
  EXPECT_FALSE(step.acquired.owner);
  const std::vector<std::string> ids = platform::SpooledHandoffs(data_);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(received(), (std::vector<std::string>{kLink, platform::HandoffLine(ids[0])}));
}

// The same text for links that reach the single-instance step by themselves.
TEST_F(LaunchHandOverTest, TheFolderStepSaysTheSameForAMalformedLink) {
  FolderStep step = TakeDataFolder(data_, {"brenvale-uploader://upload?handoff=12"},
                                   [](const std::string&) { return true; });
  EXPECT_EQ(step.failure, account::kHandoffFailed);
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace brenvale::app
