// The real program ending while a window of its own is still open: everything ends before the
// program does, cleanly. Given input through the X server, on a display of its own.
#include <gtest/gtest.h>

#include <string>

#include "Fixture.h"
#include "Program.h"
#include "XInput.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::Program;
using fixture::RunUntil;

constexpr char kLoginTitle[] = "Cobalune登录v1.1";
constexpr char kSettingsTitle[] = "自定义设置";
constexpr char kProduct[] = "http://app.cobalune.com/main.aspx";

class ShutdownTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    ASSERT_EQ(input_.Unavailable(), "");
  }

  // Waits for the program's window with this title to show.
  unsigned long WaitForWindow(const char* title) {
    unsigned long window = 0;
    RunUntil([&] { return (window = input_.FindWindow(title)) != 0; });
    return window;
  }

  fixture::XInput input_;
};

TEST_F(ShutdownTest, HandOffWithTheSettingsDialogOpenEndsCleanly) {
  // The login page hands off (opens the product's window, which ends the launcher) once the
  // test says so through the site.
  site().SetPage("www.cobalune.com", "/hand-off", "wait");
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx",
                 std::string("<!doctype html><html><head><meta charset='utf-8'>"
                             "<title>Cobalune 登录</title></head><body><script>"
                             "const poll = setInterval(async () => {"
                             "  const answer = await fetch('/hand-off', {cache: 'no-store'});"
                             "  if ((await answer.text()) != 'now') return;"
                             "  clearInterval(poll);"
                             "  window.open('") +
                     kProduct +
                     "');"
                     "}, 100);"
                     "</script></body></html>");
  Program launcher(TestDir() / "app");
  launcher.Start({{"NO_AT_BRIDGE", "1"}});
  const unsigned long login = WaitForWindow(kLoginTitle);
  ASSERT_NE(login, 0u) << "no login window";
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount("www.cobalune.com/hand-off") > 0; }))
      << "the login page did not load";

  // The settings button: 23 x 22, 5 px from the window's right edge, 10 px from its top.
  input_.MoveTo(login, input_.WidthOf(login) - 5 - 11, 10 + 11);
  input_.Click(1);
  ASSERT_NE(WaitForWindow(kSettingsTitle), 0u) << "the settings dialog did not open";

  site().SetPage("www.cobalune.com", "/hand-off", "now");
  ASSERT_TRUE(launcher.WaitForExit()) << "the launcher did not end";
  EXPECT_EQ(launcher.ExitStatus(), 0);
  // Nothing from GTK, GDK or GLib (criticals abort with G_DEBUG=fatal-criticals).
  const std::string errors = launcher.Stderr();
  for (const char* sign : {"CRITICAL", "Gtk-", "Gdk-", "GLib-"})
    EXPECT_EQ(errors.find(sign), std::string::npos) << sign << " in:\n" << errors;
  ASSERT_TRUE(WaitForRecordedUris(1));
  EXPECT_EQ(RecordedUris(), std::vector<std::string>{kProduct});
}

}  // namespace
}  // namespace cobalune
