// The page zoom's key in config.ini and its steps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "PageZoom.h"

namespace cobalune {
namespace {

namespace fs = std::filesystem;

struct ZoomText {
  const char* text;
  int percent;
};

TEST(PageZoom, ParsesAWholePercentageInTheStepsRangeElseGivesOneHundred) {
  for (const ZoomText& c :
       {ZoomText{"100", 100}, ZoomText{"30", 30}, ZoomText{"300", 300}, ZoomText{"133", 133},
        ZoomText{"125", 125}, ZoomText{" 150\t", 150}, ZoomText{"", 100}, ZoomText{"29", 100},
        ZoomText{"301", 100}, ZoomText{"0", 100}, ZoomText{"-50", 100}, ZoomText{"+50", 100},
        ZoomText{"1.5", 100}, ZoomText{"150%", 100}, ZoomText{"abc", 100}, ZoomText{"$96", 100},
        ZoomText{"0x96", 100}, ZoomText{"99999999999999999999", 100}, ZoomText{"0150", 100}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseZoom(c.text), c.percent);
  }
}

struct Step {
  int from, in, out;
};

TEST(PageZoom, StepsAsGnomeWebDoes) {
  for (const Step& c :
       {Step{100, 110, 90}, Step{30, 50, 30}, Step{300, 300, 240}, Step{67, 80, 50},
        Step{125, 133, 120}, Step{133, 150, 120}, Step{31, 50, 30}, Step{299, 300, 240}}) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(ZoomIn(c.from), c.in);
    EXPECT_EQ(ZoomOut(c.from), c.out);
  }
}

TEST(PageZoom, IsKeptInTheCustomSection) {
  std::string pattern = (fs::temp_directory_path() / "cobalune-zoom-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Settings settings;
  settings.AppDir = pattern + "/";
  EXPECT_EQ(ReadZoom(settings), 100);  // no file
  std::ofstream(ConfigFileName(settings)) << "[Custom]\nTitle=x\nZoom=banana\n";
  EXPECT_EQ(ReadZoom(settings), 100);
  SaveZoom(settings, 133);
  EXPECT_EQ(ReadZoom(settings), 133);
  std::ifstream in(ConfigFileName(settings));
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("Title=x"), std::string::npos);
  EXPECT_NE(text.find("Zoom=133"), std::string::npos);
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace cobalune
