// The saved preferences in the real preference file: a file an earlier version wrote
// reads back the same, writing produces the same file, and hand-edited or damaged
// values read as their defaults.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <string>

#include "support/temp_dir.h"
#include "ui/preferences.h"

namespace brenvale::ui {
namespace {

// Points QSettings at BRENVALE/Uploader.conf under a temporary folder for one test.
class PreferenceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldOrganization_ = QCoreApplication::organizationName();
    oldApplication_ = QCoreApplication::applicationName();
    oldRoot_ = QFileInfo(QSettings().fileName()).dir().path();
    QCoreApplication::setOrganizationName("BRENVALE");
    QCoreApplication::setApplicationName("Uploader");
  }
  void TearDown() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QFileInfo(oldRoot_).dir().path());
    QCoreApplication::setOrganizationName(oldOrganization_);
    QCoreApplication::setApplicationName(oldApplication_);
  }
  std::string file() const { return dir_ / (root_ + "/BRENVALE/Uploader.conf"); }
  // Writes the file in a folder of its own each time: QSettings keeps what it read of a
  // file and may not notice a rewrite of the same size within the same instant.
  void write(const std::string& text) {
    root_ = std::to_string(++writes_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir_ / root_));
    dir_.WriteFile(root_ + "/BRENVALE/Uploader.conf", text);
  }

  testing::TempDir dir_;
  std::string root_;
  int writes_ = 0;
  QString oldOrganization_, oldApplication_, oldRoot_;
};

// Every preference set away from its default, as QSettings writes it.
constexpr char kEverySetting[] =
    "[General]\n"
    "loginStartupConfigured=true\n"
    "notifyWhenFinished=false\n"
    "pauseOnBattery=true\n"
    "pauseOnMetered=false\n"
    "uploadLimitMBps=2.5\n"
    "uploadLimitOn=true\n"
    "watchSettleSeconds=10\n";

TEST_F(PreferenceFileTest, AnEarlierFileReadsBackTheSameAndWritingKeepsItsForm) {
  write(kEverySetting);
  const Preferences saved = Preferences::Saved();
  EXPECT_TRUE(saved.Get(preference::kLoginStartupConfigured));
  EXPECT_FALSE(saved.Get(preference::kNotifyWhenFinished));
  EXPECT_EQ(SavedUploadLimit(saved), (UploadLimitSetting{true, 2.5}));
  EXPECT_EQ(SavedPausePreferences(saved), (PausePreferences{false, true}));
  EXPECT_EQ(saved.Get(preference::kWatchSettleSeconds), 10);

  write("");
  saved.Set(preference::kLoginStartupConfigured, true);
  saved.Set(preference::kNotifyWhenFinished, false);
  SaveUploadLimit(saved, {true, 2.5});
  SavePausePreferences(saved, {false, true});
  saved.Set(preference::kWatchSettleSeconds, 10);
  EXPECT_EQ(testing::ReadFile(file()), kEverySetting);
}

TEST_F(PreferenceFileTest, AnEmptyFileGivesTheDefaults) {
  write("");
  const Preferences saved = Preferences::Saved();
  EXPECT_FALSE(saved.Get(preference::kLoginStartupConfigured));
  EXPECT_TRUE(saved.Get(preference::kNotifyWhenFinished));
  EXPECT_EQ(SavedUploadLimit(saved), (UploadLimitSetting{false, 5.0}));
  EXPECT_EQ(SavedPausePreferences(saved), (PausePreferences{true, false}));
  EXPECT_EQ(saved.Get(preference::kWatchSettleSeconds), 3);
}

TEST_F(PreferenceFileTest, HandEditedValuesOutsideTheirRangeReadAsDefaults) {
  const struct {
    const char* line;
    double limit;
    int settle;
  } cases[] = {
      {"uploadLimitMBps=8\nwatchSettleSeconds=0", 8, 0},
      {"uploadLimitMBps=0.1\nwatchSettleSeconds=600", 0.1, 600},
      {"uploadLimitMBps=1000\nwatchSettleSeconds=601", 1000, 3},
      {"uploadLimitMBps=0.09\nwatchSettleSeconds=-1", 5, 3},
      {"uploadLimitMBps=1000.5\nwatchSettleSeconds=2.5", 5, 3},
      {"uploadLimitMBps=-3\nwatchSettleSeconds=99999999999", 5, 3},
      {"uploadLimitMBps=nan\nwatchSettleSeconds=ten", 5, 3},
      {"uploadLimitMBps=inf\nwatchSettleSeconds=", 5, 3},
      {"uploadLimitMBps=\nwatchSettleSeconds=0x10", 5, 3},
      {"uploadLimitMBps=\"2,5\"\nwatchSettleSeconds=@Invalid()", 5, 3},
      {"uploadLimitMBps=\" 7 \"\nwatchSettleSeconds=\" 7 \"", 7, 7},
      {"uploadLimitMBps=1e2\nwatchSettleSeconds=\xff\xfe", 100, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    write(std::string("[General]\n") + c.line + "\n");
    const Preferences saved = Preferences::Saved();
    EXPECT_EQ(saved.Get(preference::kUploadLimitMBps), c.limit);
    EXPECT_EQ(saved.Get(preference::kWatchSettleSeconds), c.settle);
  }
}

}  // namespace
}  // namespace brenvale::ui
