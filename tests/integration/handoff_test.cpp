// The hand-off in the real program: a window the login page opens goes to the desktop's
// default browser (here a recording one); on the product site the launcher ends.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "Program.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::Program;
using fixture::RunFor;

// A login page that opens the given windows from script, one after another.
std::string PageOpening(const std::vector<std::string>& urls) {
  std::string script;
  int delay = 300;
  for (const auto& url : urls) {
    script += "setTimeout(function(){window.open('" + url + "');}," + std::to_string(delay) + ");";
    delay += 300;
  }
  return "<!doctype html><html><head><meta charset='utf-8'><title>Cobalune 登录</title></head>"
         "<body><p>登录成功</p><script>" +
         script + "</script></body></html>";
}

class HandOffTest : public fixture::GuiTest {};

TEST_F(HandOffTest, ProductWindowGoesToTheBrowserAndEndsTheLauncher) {
  const std::string product = "http://app.cobalune.com/main.aspx";
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx", PageOpening({product}));
  Program launcher(TestDir() / "app");
  launcher.Start();
  ASSERT_TRUE(launcher.WaitForExit());
  EXPECT_EQ(launcher.ExitStatus(), 0);
  ASSERT_TRUE(WaitForRecordedUris(1));
  EXPECT_EQ(RecordedUris(), std::vector<std::string>{product});
}

TEST_F(HandOffTest, OtherWindowsGoToTheBrowserAndTheLauncherStays) {
  const std::vector<std::string> others = {
      "http://www.cobalune.cn/ClientLogin.aspx",  // a login channel
      "http://example.org/news",                  // a foreign site
      "https://app.cobalune.com/main.aspx",       // https is never the hand-off
  };
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx", PageOpening(others));
  Program launcher(TestDir() / "app");
  launcher.Start();
  ASSERT_TRUE(WaitForRecordedUris(3));
  RunFor(1s);
  EXPECT_EQ(RecordedUris(), others);
  EXPECT_TRUE(launcher.Running());
}

}  // namespace
}  // namespace cobalune
