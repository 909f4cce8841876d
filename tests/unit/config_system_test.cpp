// The system-wide config.ini of an office (XDG_CONFIG_DIRS): read under the user's config.ini
// key by key, never written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Errors.h"
#include "PageZoom.h"
#include "SystemConfig.h"
#include "Utils.h"

namespace cobalune {
namespace {

namespace fs = std::filesystem;

// Checks how a system-wide config.ini, found through XDG_CONFIG_DIRS, supplies the keys that the
// user's own file lacks. Each test works in a temporary tree where the user's folder and the
// office's folders are siblings, points the variable at some of them, writes one or both files and
// then calls LoadConfig or ReadZoom. The variable belongs to the process, so SetUp remembers it
// and TearDown puts it back. Tests that save also compare file contents, to show that the
// system-wide file is left as it was.
class SystemConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cobalune-system-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "user" / "cobalune");
    settings_.AppDir = (root_ / "app").string() + "/";
    // Setting ConfigDir directly makes ConfigFileName point into the tree, so no real user
    // configuration is touched. The trailing slash is needed because the file name is simply
    // appended.
    settings_.ConfigDir = (root_ / "user" / "cobalune").string() + "/";
    // Copied into a string, because the pointer from getenv may become invalid once a test calls
    // setenv.
    if (const char* old = std::getenv("XDG_CONFIG_DIRS")) old_dirs_ = old;
  }
  void TearDown() override {
    // Tests whether there was a value, not whether it was empty: a variable that was set to "" is
    // set to "" again instead of being removed.
    if (old_dirs_)
      ::setenv("XDG_CONFIG_DIRS", old_dirs_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_DIRS");
    FinalizeUtils(settings_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Writes <root>/<dir>/cobalune/config.ini and returns its path.
  std::string WriteSystem(const std::string& dir, const std::string& text) const {
    fs::create_directories(root_ / dir / "cobalune");
    const fs::path file = root_ / dir / "cobalune" / "config.ini";
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  void WriteUser(const std::string& text) const {
    std::ofstream(ConfigFileName(settings_), std::ios::binary) << text;
  }
  // Stays in force until the next call or TearDown, so a test can name a folder first and create
  // or delete its config.ini afterwards.
  void UseDirs(const std::string& dirs) const { ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1); }
  std::string Dir(const std::string& name) const { return (root_ / name).string(); }

  // Every file under the test's folder with its bytes.
  std::map<std::string, std::string> Files() const {
    // Keyed by path, so comparing two maps reveals files that were added, removed or changed.
    // Directories are not recorded.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().string()] = {std::istreambuf_iterator<char>(in), {}};
      }
    return files;
  }

  fs::path root_;
  Settings settings_;
  std::optional<std::string> old_dirs_;
};

// The list is searched from left to right, and the first folder holding cobalune/config.ini ends
// the search; files are not merged across folders. The result must equal the path built by
// WriteSystem, so for "second/" the extra slash may not show up in it. An empty string means that
// no file was found.
TEST_F(SystemConfigTest, FirstFolderThatHoldsTheFileIsTheOne) {
  const std::string second = WriteSystem("second", "[Custom]\nTitle=second\n");
  const std::string third = WriteSystem("third", "[Custom]\nTitle=third\n");
  struct Case {
    std::string dirs;
    std::string expected;
  } cases[] = {
      {Dir("second") + ":" + Dir("third"), second},
      {Dir("third") + ":" + Dir("second"), third},
      {Dir("empty") + ":" + Dir("third"), third},     // a folder without it is skipped
      {Dir("second") + "/:" + Dir("third"), second},  // a trailing slash
      {"relative:" + Dir("third"), third},            // relative folders do not count
      {"::" + Dir("second") + ":", second},           // empty entries do not count
      {Dir("empty"), ""},
      {"relative", ""},
  };
  for (const Case& c : cases) {
    UseDirs(c.dirs);
    EXPECT_EQ(SystemConfigFileName(), c.expected) << c.dirs;
  }
}

TEST_F(SystemConfigTest, WithoutTheVariableTheFolderIsEtcXdg) {
  ::unsetenv("XDG_CONFIG_DIRS");
  // The machine running the test may really have this file, so the expectation is worked out
  // instead of fixed.
  const std::string expected =
      fs::exists("/etc/xdg/cobalune/config.ini") ? "/etc/xdg/cobalune/config.ini" : "";
  EXPECT_EQ(SystemConfigFileName(), expected);
  // An empty variable counts the same as one that is not set.
  UseDirs("");
  EXPECT_EQ(SystemConfigFileName(), expected);
}

// The choice between the files is made per key and by presence: "title=" in the user's file gives
// an empty title, not the office's. Section and key names match in any letter case. Colours hold
// red in the low byte, so clRed is 0xFF and clBlue 0xFF0000.
TEST_F(SystemConfigTest, UsersKeyWinsAndAMissingKeyComesFromTheSystemFile) {
  UseDirs(Dir("etc"));
  WriteSystem("etc",
              "[System]\nChannelUrls=http://a.example/,http://b.example/,http://c.example/\n"
              "ChannelIndex=2\n"
              "[Custom]\nTitle=Office title\nTitleColor=clRed\n");
  struct Case {
    const char* user;  // nullptr: no user file
    std::string urls, title;
    TColor color;
    int index;
  } cases[] = {
      {nullptr, "http://a.example/,http://b.example/,http://c.example/", "Office title", 0xFF, 2},
      {"[Custom]\nTitle=Mine\n", "http://a.example/,http://b.example/,http://c.example/", "Mine",
       0xFF, 2},
      // An empty value in the user's file is the user's value.
      {"[custom]\ntitle=\n[System]\nChannelIndex=1\n",
       "http://a.example/,http://b.example/,http://c.example/", "", 0xFF, 1},
      {"[System]\nChannelUrls=http://x.example/\n[Custom]\nTitleColor=clBlue\n",
       "http://x.example/", "Office title", 0xFF0000, 2},
      // A key in another section of the user's file is not the same key.
      {"[Other]\nTitle=Elsewhere\n", "http://a.example/,http://b.example/,http://c.example/",
       "Office title", 0xFF, 2},
  };
  for (const Case& c : cases) {
    // Clears the file of the previous row, so that a null row really has none; removing a missing
    // file is no error.
    fs::remove(ConfigFileName(settings_));
    if (c.user) WriteUser(c.user);
    // The same settings_ serves all rows, so a load must overwrite what the previous one left
    // there.
    LoadConfig(settings_);
    const std::string label = c.user ? c.user : "(no user file)";
    EXPECT_EQ(settings_.ChannelUrlsText, c.urls) << label;
    EXPECT_EQ(settings_.CustomTitle, c.title) << label;
    EXPECT_EQ(settings_.CustomTitleColor, c.color) << label;
    EXPECT_EQ(settings_.SelectedChannelIndex, c.index) << label;
  }
}

// The file is chosen before the value is judged. With 150 in the system file and "banana" in the
// user's, the result is 100: an unusable value does not fall through to the other file. 999 gives
// 100 as well.
TEST_F(SystemConfigTest, ZoomComesFromTheSystemFileLikeEveryKey) {
  UseDirs(Dir("etc"));
  struct Case {
    const char* system;  // nullptr: no system-wide file
    const char* user;    // nullptr: no user file
    int zoom;
  } cases[] = {
      {"[Custom]\nZoom=150\n", nullptr, 150},
      {"[custom]\nzoom=67\n", "[Custom]\nTitle=Mine\n", 67},
      {"[Custom]\nZoom=150\n", "[Custom]\nZoom=80\n", 80},
      // The user's key wins even when its value is not a zoom: it means 100.
      {"[Custom]\nZoom=150\n", "[Custom]\nZoom=\n", 100},
      {"[Custom]\nZoom=150\n", "[Custom]\nZoom=banana\n", 100},
      {"[Custom]\nZoom=999\n", nullptr, 100},
      {"[System]\nZoom=150\n", nullptr, 100},  // another section's key is not this one
      {nullptr, nullptr, 100},
  };
  for (const Case& c : cases) {
    // Removes the whole folder, while the variable goes on naming it; a null row thus also covers
    // a listed folder that does not exist.
    fs::remove_all(root_ / "etc");
    fs::remove(ConfigFileName(settings_));
    if (c.system) WriteSystem("etc", c.system);
    if (c.user) WriteUser(c.user);
    SCOPED_TRACE(std::string(c.system ? c.system : "(no system file)") + " | " +
                 (c.user ? c.user : "(no user file)"));
    // No LoadConfig comes before this, so the zoom has to come from the files and not from fields
    // loaded earlier.
    EXPECT_EQ(ReadZoom(settings_), c.zoom);
  }
}

TEST_F(SystemConfigTest, ZoomIsWrittenToTheUsersFileOnly) {
  UseDirs(Dir("etc"));
  const std::string system = WriteSystem("etc", "[Custom]\nZoom=150\n");
  // No user file exists yet, so saving has to create one; from then on its 90 hides the office's
  // 150.
  SaveZoom(settings_, 90);
  EXPECT_EQ(ReadZoom(settings_), 90);
  // Looking up a path that is gone would yield an empty string, so a deleted system file fails
  // here too.
  EXPECT_EQ(Files()[system], "[Custom]\nZoom=150\n");
}

TEST_F(SystemConfigTest, WithoutASystemFileTheDefaultsApply) {
  UseDirs(Dir("etc"));
  WriteUser("[Custom]\nTitle=Mine\n");
  LoadConfig(settings_);
  EXPECT_EQ(settings_.ChannelUrlsText, DefaultChannelUrls);
  EXPECT_EQ(settings_.CustomTitle, "Mine");
  EXPECT_EQ(settings_.SelectedChannelIndex, 0);
}

TEST_F(SystemConfigTest, ABadValueInTheSystemFileIsReportedAsInTheUsersFile) {
  UseDirs(Dir("etc"));
  WriteSystem("etc", "[System]\nChannelIndex=abc\n");
  // Any standard exception will do; the test does not fix the type or the text.
  EXPECT_THROW(LoadConfig(settings_), std::exception);
  WriteUser("[System]\nChannelIndex=1\n");  // the user's value hides it
  LoadConfig(settings_);
  EXPECT_EQ(settings_.SelectedChannelIndex, 1);
}

// Proxy and ProxyIgnoreHosts fall back separately, so a user can replace the address and keep the
// office's hosts, or the reverse. The text "a, b" is split at the comma and trimmed. For "direct"
// and for an empty Proxy the expected host list is empty, although the system file still has one.
TEST_F(SystemConfigTest, TheOfficesProxyComesFromEitherFile) {
  UseDirs(Dir("etc"));
  WriteSystem("etc", "[System]\nProxy=http://proxy.corp.example:3128\nProxyIgnoreHosts=a, b\n");
  using Mode = ProxyChoice::Mode;
  const struct {
    const char* user;  // nullptr: no user file
    ProxyChoice expected;
  } cases[] = {
      {nullptr, {Mode::kAddress, "http://proxy.corp.example:3128", {"a", "b"}}},
      {"[system]\nproxy=direct\n", {Mode::kDirect, "", {}}},
      // An empty value in the user's file is the user's: the desktop's setting.
      {"[System]\nProxy=\n", {}},
      {"[System]\nProxyIgnoreHosts=intranet\n",
       {Mode::kAddress, "http://proxy.corp.example:3128", {"intranet"}}},
      {"[System]\nProxy=socks5://10.1.1.1:1080\n",
       {Mode::kAddress, "socks5://10.1.1.1:1080", {"a", "b"}}},
  };
  for (const auto& c : cases) {
    fs::remove(ConfigFileName(settings_));
    if (c.user) WriteUser(c.user);
    LoadConfig(settings_);
    EXPECT_EQ(settings_.Proxy, c.expected) << (c.user ? c.user : "(no user file)");
  }
}

TEST_F(SystemConfigTest, ABadProxyStopsTheLoadNamingTheValue) {
  UseDirs(Dir("etc"));
  for (const bool in_system_file : {true, false}) {
    fs::remove(ConfigFileName(settings_));
    const std::string text = "[System]\nChannelIndex=1\nProxy=ftp://proxy:21\n";
    if (in_system_file)
      WriteSystem("etc", text);
    else
      WriteUser(text);
    try {
      LoadConfig(settings_);
      // ADD_FAILURE records the failure and goes on, so the other file is still tried.
      ADD_FAILURE() << "taken from the " << (in_system_file ? "system's" : "user's") << " file";
    } catch (const EConvertError& error) {
      EXPECT_STREQ(error.what(), "'ftp://proxy:21' is not a valid proxy address");
    }
    EXPECT_EQ(settings_.SelectedChannelIndex, 1);  // the keys before it were read
  }
}

TEST_F(SystemConfigTest, TheOfficesKerberosHostsComeFromEitherFile) {
  UseDirs(Dir("etc"));
  WriteSystem("etc", "[System]\nKerberosHosts=https://sso.corp.example, http://wiki.corp:8080\n");
  const struct {
    const char* user;  // nullptr: no user file
    std::vector<std::string> expected;
  } cases[] = {
      {nullptr, {"https://sso.corp.example", "http://wiki.corp:8080"}},
      {"[system]\nkerberoshosts=HTTP://Mine.example/\n", {"http://Mine.example"}},
      // An empty value in the user's file is the user's: the channels alone.
      {"[System]\nKerberosHosts=\n", {}},
  };
  for (const auto& c : cases) {
    fs::remove(ConfigFileName(settings_));
    if (c.user) WriteUser(c.user);
    LoadConfig(settings_);
    EXPECT_EQ(settings_.KerberosHosts, c.expected) << (c.user ? c.user : "(no user file)");
  }
}

TEST_F(SystemConfigTest, ABadKerberosHostStopsTheLoadNamingIt) {
  UseDirs(Dir("etc"));
  for (const bool in_system_file : {true, false}) {
    fs::remove(ConfigFileName(settings_));
    const std::string text =
        "[System]\nProxy=direct\nKerberosHosts=https://sso.corp.example, *.corp.example\n";
    if (in_system_file)
      WriteSystem("etc", text);
    else
      WriteUser(text);
    try {
      LoadConfig(settings_);
      ADD_FAILURE() << "taken from the " << (in_system_file ? "system's" : "user's") << " file";
    } catch (const EConvertError& error) {
      EXPECT_STREQ(error.what(), "'*.corp.example' is not a valid Kerberos host");
    }
    EXPECT_EQ(settings_.Proxy.mode, ProxyChoice::Mode::kDirect);  // the keys before it were read
  }
}

TEST_F(SystemConfigTest, NothingIsWrittenOutsideTheUsersFolder) {
  UseDirs(Dir("etc"));
  WriteSystem("etc", "[System]\nChannelIndex=2\n[Custom]\nTitle=Office title\n");
  for (const bool user_file_exists : {false, true}) {
    fs::remove(ConfigFileName(settings_));
    if (user_file_exists) WriteUser("[Custom]\nTitle=Mine\n");
    LoadConfig(settings_);
    // Taken after the load, so the comparison covers just what SaveChannelIndex does.
    auto before = Files();
    settings_.SelectedChannelIndex = 1;
    SaveChannelIndex(settings_);
    auto after = Files();
    // The user's file changed or came to be; nothing else did.
    const std::string user = ConfigFileName(settings_);
    // Checked first because after[user] would insert an empty entry for a missing file.
    ASSERT_EQ(after.count(user), 1u);
    EXPECT_NE(after[user].find("ChannelIndex=1"), std::string::npos) << after[user];
    // Saving the index must not copy the office's title into the user's file, where it would hide
    // later changes made by the office.
    EXPECT_EQ(after[user].find("Office title"), std::string::npos) << after[user];
    // Takes the one file that may differ out of both maps. In the first round it is not in before,
    // and erasing a missing key does nothing.
    before.erase(user);
    after.erase(user);
    EXPECT_EQ(before, after);
    // A fresh load shows the saved 1 winning over the system's 2, while the title still comes from
    // whichever file supplied it before.
    LoadConfig(settings_);
    EXPECT_EQ(settings_.SelectedChannelIndex, 1);
    EXPECT_EQ(settings_.CustomTitle, user_file_exists ? "Mine" : "Office title");
  }
}

TEST_F(SystemConfigTest, UsersOwnFileListedAsSystemFolderIsReadOnce) {
  // XDG_CONFIG_DIRS naming the user's own folder: the file is not its own fallback.
  UseDirs(Dir("user"));
  WriteUser("[Custom]\nTitle=Mine\n");
  // ConfigDir is the cobalune folder inside "user", so the search arrives at the very path the
  // user's settings already have.
  EXPECT_EQ(SystemConfigFileName(), ConfigFileName(settings_));
  LoadConfig(settings_);
  EXPECT_EQ(settings_.CustomTitle, "Mine");
}

}  // namespace
}  // namespace cobalune
