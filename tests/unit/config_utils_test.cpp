// LoadConfig and SaveChannelIndex over a config.ini in a fresh folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Errors.h"
#include "Utils.h"

namespace cobalune {
namespace {

namespace fs = std::filesystem;

// The host parts of DefaultChannelUrls in the same order, which is what a load must give when
// there is no file.
const std::vector<std::string> kDefaultHosts = {"www.cobalune.com", "www.cobalune.cn",
                                                "www.cobalune.net"};

// Gives each test its own empty folder and a Settings that points into it, so no test sees the
// config.ini of another.
class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cobalune-config-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and the
    // string holds the real path only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // AppDir ends with a slash, as it does after InitializeUtils.
    settings_.AppDir = dir_ + "/";
  }
  void TearDown() override {
    // This empties AppDir, so the folder is removed through dir_, which the settings don't own.
    FinalizeUtils(settings_);
    std::error_code ignored;
    // The overload with an error code doesn't throw, so a failed clean-up doesn't fail the test.
    fs::remove_all(dir_, ignored);
  }

  void WriteConfig(const std::string& bytes) const {
    // Binary mode keeps line ends and non-UTF-8 bytes as given. The temporary stream closes at the
    // end of the statement, so the file is complete before the test loads it. Earlier content is
    // replaced.
    std::ofstream(ConfigFileName(settings_), std::ios::binary) << bytes;
  }
  std::string ReadConfig() const {
    // Binary again, so that comparisons see the exact bytes. A missing file reads as an empty
    // string.
    std::ifstream in(ConfigFileName(settings_), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Values that no load gives, to see which steps ran.
  void SetSentinels() {
    // AppDir is left alone, because it decides which file is loaded.
    settings_.ChannelUrlsText = "sentinel urls";
    settings_.CustomTitle = "sentinel title";
    settings_.CustomTitleColor = 0x12345678;
    settings_.SelectedChannelIndex = -99;
    settings_.ChannelHosts = {"sentinel host"};
  }

  std::string LoadFailure() {
    try {
      // Whatever this call stored before it threw stays in settings_, where the tests then inspect
      // it.
      LoadConfig(settings_);
    } catch (const EConvertError& error) {
      return error.what();
    }
    return "(no EConvertError)";
  }

  std::string dir_;
  Settings settings_;  // AppDir is dir_
};

TEST_F(ConfigTest, FileNameIsBesideTheExecutable) {
  EXPECT_EQ(ConfigFileName(settings_), dir_ + "/config.ini");
}

TEST_F(ConfigTest, NoFileGivesTheDefaultsAndWritesNothing) {
  // Without this the check for a 0 or an empty title could pass on values that the load never
  // touched.
  SetSentinels();
  LoadConfig(settings_);
  EXPECT_EQ(settings_.ChannelUrlsText, DefaultChannelUrls);
  EXPECT_EQ(settings_.CustomTitle, "");
  EXPECT_EQ(settings_.CustomTitleColor, 0);
  EXPECT_EQ(settings_.SelectedChannelIndex, 0);
  EXPECT_EQ(settings_.ChannelHosts, kDefaultHosts);
  EXPECT_FALSE(fs::exists(ConfigFileName(settings_)));
}

TEST_F(ConfigTest, DefaultChannelUrlsFollowTheProductDomains) {
  std::string expected;
  for (auto domain : ProductDomains) {
    // The comma goes in front of each URL but the first, so the list doesn't end in a separator,
    // which ParseListText would read as one more, empty item.
    if (!expected.empty()) expected += ',';
    expected += "http://www." + std::string(domain) + "/ClientLogin.aspx";
  }
  EXPECT_EQ(DefaultChannelUrls, expected);
}

TEST_F(ConfigTest, FullFileLoadsEveryValue) {
  // The sections and the first key are written in another letter case than elsewhere, so this also
  // shows that names match regardless of case. The blanks around the title are trimmed.
  WriteConfig(
      "; written by hand\r\n"
      "[system]\r\n"
      "channelurls=http://a.example/ClientLogin.aspx,http://b.example:8080/x,http://a.example/y\r\n"
      "ChannelIndex=2\r\n"
      "\r\n"
      "[CUSTOM]\r\n"
      "Title=  Example Company  \r\n"
      "TitleColor=clSkyBlue\r\n");
  LoadConfig(settings_);
  EXPECT_EQ(settings_.ChannelUrlsText,
            "http://a.example/ClientLogin.aspx,http://b.example:8080/x,http://a.example/y");
  EXPECT_EQ(settings_.CustomTitle, "Example Company");
  EXPECT_EQ(settings_.CustomTitleColor, 0xF0CAA6);
  EXPECT_EQ(settings_.SelectedChannelIndex, 2);
  // One entry per item, in order, duplicates kept.
  EXPECT_EQ(settings_.ChannelHosts,
            (std::vector<std::string>{"a.example", "b.example:8080", "a.example"}));
}

TEST_F(ConfigTest, LoadingAgainReplacesTheHosts) {
  WriteConfig("[System]\nChannelUrls=http://a.example/\n");
  LoadConfig(settings_);
  EXPECT_EQ(settings_.ChannelHosts, std::vector<std::string>{"a.example"});
  fs::remove(ConfigFileName(settings_));
  // With the file gone this load falls back to the three defaults. A load that appended would
  // leave four hosts, with a.example first.
  LoadConfig(settings_);
  EXPECT_EQ(settings_.ChannelHosts, kDefaultHosts);
}

struct TitleColorCase {
  std::string text;
  TColor color;
  std::string written;
};

// The parameter comes through WithParamInterface because ConfigTest already derives from
// testing::Test. TestWithParam would bring in a second Test base.
class TitleColorLoad : public ConfigTest, public testing::WithParamInterface<TitleColorCase> {};

TEST_P(TitleColorLoad, ConvertsAndWritesBack) {
  WriteConfig("[Custom]\nTitleColor=" + GetParam().text + "\n");
  LoadConfig(settings_);
  EXPECT_EQ(settings_.CustomTitleColor, GetParam().color);
  EXPECT_EQ(ColorToString(settings_.CustomTitleColor), GetParam().written);
}

// In the last case the quotes around the whole value are removed before the conversion, as
// StringToColor has no match for a name in quotes.
INSTANTIATE_TEST_SUITE_P(
    Values, TitleColorLoad,
    testing::Values(TitleColorCase{"clred", 0x0000FF, "clRed"},
                    TitleColorCase{"$0040BF59", 0x0040BF59, "$0040BF59"},
                    TitleColorCase{"clBtnFace", static_cast<TColor>(0xFF00000F), "clBtnFace"},
                    TitleColorCase{"\"clWhite\"", 0xFFFFFF, "clWhite"}));

TEST_F(ConfigTest, EmptyTitleColorIsNoDefault) {
  // The key is present, so its empty value is converted, and fails.
  WriteConfig("[Custom]\nTitleColor=\n");
  EXPECT_EQ(LoadFailure(), "'' is not a valid integer value");
}

struct IndexCase {
  std::string line;
  int32_t index;
};

class ChannelIndexLoad : public ConfigTest, public testing::WithParamInterface<IndexCase> {};

TEST_P(ChannelIndexLoad, Converts) {
  WriteConfig("[System]\n" + GetParam().line + "\n");
  LoadConfig(settings_);
  EXPECT_EQ(settings_.SelectedChannelIndex, GetParam().index) << GetParam().line;
}

// The quotes in "\" 7\"" protect the blank from trimming, and the integer conversion then skips
// it. An index of -1 loads as it is, without a check against the number of hosts. The last case
// has no ChannelIndex key and gives the default 0.
INSTANTIATE_TEST_SUITE_P(
    Values, ChannelIndexLoad,
    testing::Values(IndexCase{"ChannelIndex= 7", 7}, IndexCase{"ChannelIndex=0x2", 2},
                    IndexCase{"ChannelIndex=$1", 1}, IndexCase{"ChannelIndex=-1", -1},
                    IndexCase{"ChannelIndex=\" 7\"", 7},
                    IndexCase{"ChannelIndex=2147483647", INT32_MAX}, IndexCase{"Other=5", 0}));

struct BadIndexCase {
  std::string value;
  std::string message;
};

class ChannelIndexFailure : public ConfigTest, public testing::WithParamInterface<BadIndexCase> {};

TEST_P(ChannelIndexFailure, StopsAfterTheColour) {
  // The index stands before the [Custom] section in the file, yet the title and the colour are
  // loaded first. The order of the steps is fixed by LoadConfig and not by the file.
  WriteConfig("[System]\nChannelUrls=http://a.example/x\nChannelIndex=" + GetParam().value +
              "\n[Custom]\nTitle=T\nTitleColor=clRed\n");
  SetSentinels();
  EXPECT_EQ(LoadFailure(), GetParam().message);
  // The steps before the index took their new values ...
  EXPECT_EQ(settings_.ChannelUrlsText, "http://a.example/x");
  EXPECT_EQ(settings_.CustomTitle, "T");
  EXPECT_EQ(settings_.CustomTitleColor, 0x0000FF);
  // ... the index and the hosts did not.
  EXPECT_EQ(settings_.SelectedChannelIndex, -99);
  // The hosts are derived last, so after this failure they no longer belong to the new
  // ChannelUrlsText.
  EXPECT_EQ(settings_.ChannelHosts, std::vector<std::string>{"sentinel host"});
}

// An empty value is converted like any other and fails, unlike a missing key. In the last case the
// outer quotes are gone from the message, and the blank after the 7 is what fails.
INSTANTIATE_TEST_SUITE_P(
    Values, ChannelIndexFailure,
    testing::Values(BadIndexCase{"two", "'two' is not a valid integer value"},
                    BadIndexCase{"", "'' is not a valid integer value"},
                    BadIndexCase{"x", "'x' is not a valid integer value"},
                    BadIndexCase{"1.0", "'1.0' is not a valid integer value"},
                    BadIndexCase{"2147483648", "'2147483648' is not a valid integer value"},
                    BadIndexCase{"\" 7 \"", "' 7 ' is not a valid integer value"}));

TEST_F(ConfigTest, BadTitleColorStopsBeforeTheIndex) {
  // The index here is valid, so if it stays at -99 below, the load stopped at the colour and never
  // got to it.
  WriteConfig(
      "[System]\nChannelUrls=http://a.example/x\nChannelIndex=1\n"
      "[Custom]\nTitle=T\nTitleColor=clPink\n");
  SetSentinels();
  EXPECT_EQ(LoadFailure(), "'clPink' is not a valid integer value");
  EXPECT_EQ(settings_.ChannelUrlsText, "http://a.example/x");
  EXPECT_EQ(settings_.CustomTitle, "T");
  EXPECT_EQ(settings_.CustomTitleColor, 0x12345678);
  EXPECT_EQ(settings_.SelectedChannelIndex, -99);
  EXPECT_EQ(settings_.ChannelHosts, std::vector<std::string>{"sentinel host"});
}

struct UrlsCase {
  std::string value;
  std::vector<std::string> hosts;
};

class ChannelUrlsLoad : public ConfigTest, public testing::WithParamInterface<UrlsCase> {};

TEST_P(ChannelUrlsLoad, GiveOneHostPerItem) {
  WriteConfig("[System]\nChannelUrls=" + GetParam().value + "\n");
  LoadConfig(settings_);
  EXPECT_EQ(settings_.ChannelHosts, GetParam().hosts);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ChannelUrlsLoad,
    testing::Values(
        // Quoted, the blank stays inside the second URL ...
        UrlsCase{"http://a.example/x,\"http://b.example/a b\"", {"a.example", "b.example"}},
        // ... unquoted, it splits the URL in two.
        UrlsCase{"http://a.example/x,http://b.example/a b", {"a.example", "b.example", ""}},
        UrlsCase{"a.example,http://b.example", {"", ""}},
        UrlsCase{"https://a.example/x", {"https:"}},
        UrlsCase{"http://a.example:8080/x, http://b.example/", {"a.example:8080", "b.example"}},
        UrlsCase{"http://a.example/,", {"a.example", ""}}, UrlsCase{"", {}}));

TEST_F(ConfigTest, QuotedUrlKeepsItsBlank) {
  WriteConfig("[System]\nChannelUrls=http://a.example/x,\"http://b.example/a b\"\n");
  LoadConfig(settings_);
  // The value ends with a quote but doesn't start with one, so the text keeps its inner quotes and
  // can be split again later with the same result.
  EXPECT_EQ(ParseListText(settings_.ChannelUrlsText),
            (std::vector<std::string>{"http://a.example/x", "http://b.example/a b"}));
}

TEST_F(ConfigTest, Gb18030FileLoads) {
  // The title is four bytes here and six after loading, so the load has to convert it. These bytes
  // are not valid UTF-8.
  WriteConfig("[Custom]\r\nTitle=\xb1\xea\xcc\xe2\r\nTitleColor=clNavy\r\n");
  LoadConfig(settings_);
  EXPECT_EQ(settings_.CustomTitle, "\xe6\xa0\x87\xe9\xa2\x98");  // 标题 in UTF-8
  EXPECT_EQ(settings_.CustomTitleColor, 0x800000);
}

TEST_F(ConfigTest, SaveChannelIndexCreatesTheFile) {
  settings_.SelectedChannelIndex = 2;
  SaveChannelIndex(settings_);
  EXPECT_EQ(ReadConfig(), "[System]\nChannelIndex=2\n");
  // Reset first, so that the 2 checked below can come only from the file.
  settings_.SelectedChannelIndex = 0;
  LoadConfig(settings_);
  EXPECT_EQ(settings_.SelectedChannelIndex, 2);
}

TEST_F(ConfigTest, SaveChannelIndexWritesPlainDecimal) {
  // The passes share one file, and comparing all of it shows that each save replaces the old value
  // and adds no second line. The first pass writes 0 although that is also the default.
  for (int32_t index : {0, 1, -1, INT32_MIN}) {
    settings_.SelectedChannelIndex = index;
    SaveChannelIndex(settings_);
    EXPECT_EQ(ReadConfig(), "[System]\nChannelIndex=" + std::to_string(index) + "\n");
  }
}

TEST_F(ConfigTest, SaveChannelIndexKeepsTheRestOfTheFile) {
  // The text is cut right around the value, so the final comparison allows one changed character
  // and nothing else. Line ends, the blanks around the equals sign, comments, the line without a
  // key and the ChannelIndex of [Other] must all survive.
  const std::string head =
      "; Cobalune\r\n"
      "[Custom]\r\n"
      "Title=\xe6\xa0\x87\xe9\xa2\x98\r\n"
      "TitleColor=$0040BF59\r\n"
      "\r\n"
      "[System]\r\n"
      "ChannelUrls = http://a.example/x,\"http://b.example/a b\"\r\n"
      "ChannelIndex = ";
  const std::string tail =
      "\r\n"
      "; end of system\r\n"
      "[Other]\r\n"
      "ChannelIndex=5\r\n"
      "junk line\r\n";
  WriteConfig(head + "0" + tail);
  LoadConfig(settings_);
  settings_.SelectedChannelIndex = 1;
  SaveChannelIndex(settings_);
  EXPECT_EQ(ReadConfig(), head + "1" + tail);
}

TEST_F(ConfigTest, SaveChannelIndexAddsTheKeyToItsSection) {
  WriteConfig("[System]\nChannelUrls=http://a.example/\n\n[Custom]\nTitle=x\n");
  settings_.SelectedChannelIndex = 1;
  SaveChannelIndex(settings_);
  // The new key goes after the last key of its section and before the blank line, which still
  // separates the two sections.
  EXPECT_EQ(ReadConfig(),
            "[System]\nChannelUrls=http://a.example/\nChannelIndex=1\n\n[Custom]\nTitle=x\n");
}

TEST_F(ConfigTest, SaveChannelIndexWritesOnlyAChange) {
  // A file that is replaced by a new one gets another inode, while one left alone keeps its own.
  // The contents couldn't tell the two apart when the same index is saved twice.
  const auto inode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(ConfigFileName(settings_).c_str(), &info), 0);
    return info.st_ino;
  };
  settings_.SelectedChannelIndex = 1;
  SaveChannelIndex(settings_);
  const ino_t first = inode();
  SaveChannelIndex(settings_);  // the same channel loaded again
  EXPECT_EQ(inode(), first);
  settings_.SelectedChannelIndex = 2;
  SaveChannelIndex(settings_);
  // Shows that a real change does replace the file, without which the equal inode above would
  // prove nothing.
  EXPECT_NE(inode(), first);
  EXPECT_EQ(ReadConfig(), "[System]\nChannelIndex=2\n");
}

TEST_F(ConfigTest, SaveChannelIndexIntoAnUnwritablePlaceFails) {
  // A folder path running through a regular file cannot be written, not even by root.
  std::ofstream(dir_ + "/file") << "x";
  // "file" is a regular file, so no path below it can be opened or created.
  settings_.AppDir = dir_ + "/file/";
  settings_.SelectedChannelIndex = 1;
  try {
    SaveChannelIndex(settings_);
    FAIL() << "no error";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + dir_ + "/file/config.ini");
  }
}

TEST_F(ConfigTest, FinalizeEmptiesEverything) {
  WriteConfig("[Custom]\nTitle=T\n[System]\nKerberosHosts=https://sso.example\n");
  LoadConfig(settings_);
  ASSERT_EQ(settings_.KerberosHosts.size(), 1u);
  FinalizeUtils(settings_);
  EXPECT_EQ(settings_.AppDir, "");
  EXPECT_EQ(settings_.ChannelUrlsText, "");
  EXPECT_EQ(settings_.CustomTitle, "");
  EXPECT_TRUE(settings_.ChannelHosts.empty());
  EXPECT_TRUE(settings_.KerberosHosts.empty());
}

TEST_F(ConfigTest, InitializeFindsTheExecutableFolder) {
  InitializeUtils(settings_);
  // A fatal check, because front() and back() on an empty string are undefined.
  ASSERT_FALSE(settings_.AppDir.empty());
  EXPECT_EQ(settings_.AppDir.front(), '/');
  EXPECT_EQ(settings_.AppDir.back(), '/');
  // Both sides are made canonical, so symbolic links and the slash at the end of AppDir don't
  // matter to the comparison.
  EXPECT_EQ(fs::canonical(settings_.AppDir), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace cobalune
