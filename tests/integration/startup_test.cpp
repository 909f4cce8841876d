// The real program from its entry: start-up with and without a configuration, and a start-up
// that a broken configuration ends.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "Program.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::Program;
using fixture::RunUntil;

class StartupTest : public fixture::GuiTest {};

TEST_F(StartupTest, FirstStartWithoutConfigurationLoadsChannelZero) {
  Program launcher(TestDir() / "app");
  launcher.Start();
  ASSERT_TRUE(RunUntil([&] {
    return site().RequestCount("www.cobalune.com/ClientLogin.aspx") == 1 &&
           launcher.Config().find("ChannelIndex=0") != std::string::npos;
  }));
  EXPECT_EQ(launcher.Config(), "[System]\nChannelIndex=0\n");
  EXPECT_TRUE(launcher.Running());
}

TEST_F(StartupTest, BadStoredValuesStopTheStartupNamingTheValue) {
  const struct {
    std::string ini;
    std::string message;
  } cases[] = {
      {"[System]\nChannelIndex=x\n", "'x' is not a valid integer value."},
      {"[Custom]\nTitleColor=bluish\n", "'bluish' is not a valid integer value."},
  };
  int run = 0;
  for (const auto& c : cases) {
    Program launcher(TestDir() / ("app" + std::to_string(run++)), c.ini);
    // Without a display the error goes to stderr and the program ends at once.
    launcher.Start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(launcher.WaitForExit()) << c.ini;
    EXPECT_NE(launcher.ExitStatus(), 0);
    EXPECT_NE(launcher.Stderr().find("Application Error"), std::string::npos) << launcher.Stderr();
    EXPECT_NE(launcher.Stderr().find("EConvertError"), std::string::npos) << launcher.Stderr();
    EXPECT_NE(launcher.Stderr().find(c.message), std::string::npos) << launcher.Stderr();
  }
  EXPECT_TRUE(site().Requests().empty());
}

TEST_F(StartupTest, ConversionErrorShowsTheApplicationErrorBoxAndNoLoginWindow) {
  Program launcher(TestDir() / "app", "[System]\nChannelIndex=x\n");
  launcher.Start();
  // The box waits for the user; the login window never opens, so no channel is loaded.
  fixture::RunFor(3s);
  EXPECT_TRUE(launcher.Running());
  EXPECT_TRUE(site().Requests().empty());
  EXPECT_EQ(launcher.Config(), "[System]\nChannelIndex=x\n");
  launcher.Terminate();
  ASSERT_TRUE(launcher.WaitForExit());
}

}  // namespace
}  // namespace cobalune
