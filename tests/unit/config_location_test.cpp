// Where config.ini lives: beside the executable when that folder holds one or can be written to,
// otherwise in the user's configuration folder. The installed copy itself, started from a
// read-only folder (also one that holds a config.ini), is tested in tests/package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Utils.h"

namespace cobalune {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ConfigLocationTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cobalune-location-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
    FinalizeUtils(settings_);
  }

  std::string dir_;  // with a trailing "/"
  Settings settings_;
};

TEST_F(ConfigLocationTest, FileIsBesideTheExecutableUntilAFolderIsChosen) {
  settings_.AppDir = dir_;
  EXPECT_EQ(ConfigFileName(settings_), dir_ + "config.ini");
  settings_.ConfigDir = "/home/someone/.config/cobalune/";
  EXPECT_EQ(ConfigFileName(settings_), "/home/someone/.config/cobalune/config.ini");
  FinalizeUtils(settings_);
  EXPECT_EQ(settings_.ConfigDir, "");
}

TEST_F(ConfigLocationTest, WritableFolderKeepsConfigBesideTheExecutable) {
  ScopedEnv xdg("XDG_CONFIG_HOME", "/elsewhere");
  EXPECT_EQ(ChooseConfigDir(dir_), dir_);
}

TEST_F(ConfigLocationTest, ProbeLeavesNothingBehind) {
  EXPECT_TRUE(CanCreateFilesIn(dir_));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ConfigLocationTest, FolderThatCannotTakeAFileGoesToTheUserFolder) {
  ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
  // /proc/ refuses new files even to root, for whom access() grants writing on mode bits alone:
  // only the probe tells.
  EXPECT_FALSE(CanCreateFilesIn("/proc/"));
  EXPECT_EQ(ChooseConfigDir("/proc/"), dir_ + "cobalune/");
}

TEST_F(ConfigLocationTest, MissingFolderGoesToTheUserFolder) {
  ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
  EXPECT_FALSE(CanCreateFilesIn(dir_ + "missing/"));
  EXPECT_EQ(ChooseConfigDir(dir_ + "missing/"), dir_ + "cobalune/");
}

TEST_F(ConfigLocationTest, SystemProgramFolderGoesToTheUserFolderEvenForRoot) {
  ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
  ASSERT_FALSE(fs::exists("/usr/bin/config.ini"));
  EXPECT_EQ(ChooseConfigDir("/usr/bin/"), dir_ + "cobalune/");
  EXPECT_EQ(ChooseConfigDir("/usr/local/bin/"), dir_ + "cobalune/");
}

TEST_F(ConfigLocationTest, UserFolderFollowsXdgConfigHomeOrDefaultsToDotConfigInHome) {
  ScopedEnv home("HOME", "/home/someone");
  const struct {
    const char* xdg_config_home;  // null: not set
    std::string expected;
  } cases[] = {
      {"/data/config", "/data/config/cobalune/"},
      {"/data/config//", "/data/config/cobalune/"},
      {"/", "/cobalune/"},
      {nullptr, "/home/someone/.config/cobalune/"},
      {"", "/home/someone/.config/cobalune/"},
      // A relative path is not a valid XDG_CONFIG_HOME and is ignored.
      {"relative/config", "/home/someone/.config/cobalune/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg_config_home ? c.xdg_config_home : "(not set)");
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config_home);
    EXPECT_EQ(UserConfigDir(), c.expected);
  }
}

TEST_F(ConfigLocationTest, UserFolderWithoutHomeComesFromThePasswordDatabase) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  const std::string folder = UserConfigDir();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_TRUE(folder.ends_with("/.config/cobalune/")) << folder;
}

}  // namespace
}  // namespace cobalune
