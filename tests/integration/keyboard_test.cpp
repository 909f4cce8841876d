// The login window with the keyboard alone, keys typed through the X server on a display of the
// test's own: the focus in the page once it has loaded, Tab and Shift+Tab round the header and
// the page with no trap, the zoom keys and their setting, Enter in the settings dialog.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "MainWindow.h"
#include "Settings.h"
#include "Utils.h"
#include "XInput.h"

namespace cobalune {
namespace {

using fixture::RunUntil;
using fixture::XInput;

class KeyboardTest : public fixture::GuiTest {
 protected:
  void SetUp() override {
    fixture::GuiTest::SetUp();
    ASSERT_EQ(input_.Unavailable(), "");
  }
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }

  // Opens the login window with the configuration given, gives it the keyboard and waits for
  // the start-up sequence to end on the login page.
  void Open(const std::string& ini = "") {
    settings_.AppDir = TestDir().string() + "/";
    if (!ini.empty()) fixture::WriteFile(ConfigPath(), ini);
    LoadConfig(settings_);
    login_ = std::make_unique<MainWindow>(nullptr, settings_);
    login_->Show();
    ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window())));
    input_.Focus(XInput::WindowOf(login_->Window()));
    ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(login_->Window()); }));
    ASSERT_TRUE(RunUntil([&] { return !login_->Form().FirstLoad(); }));
  }
  std::string ConfigPath() const { return TestDir().string() + "/config.ini"; }
  std::string Config() const { return fixture::ReadFile(ConfigPath()); }

  // Where the keyboard focus is: a header or error panel control by its id, "page:" and the id of
  // the page's focused element, or "none".
  std::string FocusName() {
    GtkWidget* focus = gtk_window_get_focus(login_->Window());
    for (const char* id : {"cbChanel", "btnClearCache", "btnSettings", "btnRetry"}) {
      GtkWidget* control = login_->Control(id);
      if (focus && (focus == control || gtk_widget_is_ancestor(focus, control))) return id;
    }
    GtkWidget* view = login_->Browser().Widget();
    if (!focus || (focus != view && !gtk_widget_is_ancestor(focus, view))) return "none";
    const auto element = fixture::EvaluateScript(
        login_->Browser().View(),
        "document.hasFocus() && document.activeElement ? document.activeElement.id || "
        "document.activeElement.tagName : ''");
    return "page:" + element.value_or("?");
  }
  bool WaitForFocus(const std::string& name) {
    std::string last;
    const bool reached = RunUntil([&] { return (last = FocusName()) == name; });
    if (!reached) ADD_FAILURE() << "the focus stayed on " << last << ", not " << name;
    return reached;
  }

  XInput input_;
  Settings settings_;
  std::unique_ptr<MainWindow> login_;
};

TEST_F(KeyboardTest, StartUpPutsTheFocusInThePagesFirstFieldAndTypingReachesIt) {
  Open();
  ASSERT_TRUE(WaitForFocus("page:user"));
  input_.Key(XK_a);
  EXPECT_TRUE(RunUntil([&] {
    return fixture::EvaluateScript(login_->Browser().View(),
                                   "document.getElementById('user').value") == "a";
  }));
}

TEST_F(KeyboardTest, TabAndShiftTabGoRoundTheHeaderAndThePage) {
  Open();
  ASSERT_TRUE(WaitForFocus("page:user"));
  struct Round {
    bool shift;
    std::vector<std::string> stops;
  };
  for (const Round& round :
       {Round{false,
              {"page:password", "page:submit", "cbChanel", "btnClearCache", "btnSettings",
               "page:user", "page:password", "page:submit", "cbChanel"}},
        Round{true,
              {"page:submit", "page:password", "page:user", "btnSettings", "btnClearCache",
               "cbChanel", "page:submit"}}}) {
    for (const std::string& stop : round.stops) {
      SCOPED_TRACE((round.shift ? "Shift+Tab to " : "Tab to ") + stop);
      input_.Key(XK_Tab, round.shift);
      ASSERT_TRUE(WaitForFocus(stop));
    }
  }
}

TEST_F(KeyboardTest, WhileTheErrorPanelShowsTabGoesRoundTheHeaderAndTheRetryButton) {
  // A real failure panel: every channel fails at start-up.
  for (const char* host : {"www.cobalune.com", "www.cobalune.cn", "www.cobalune.net"})
    site().SetAnswer(host, MockSite::Answer::ServerError500);
  Open();
  ASSERT_TRUE(RunUntil([&] {
    return gtk_widget_get_mapped(login_->Control("btnRetry")) &&
           !gtk_widget_get_visible(login_->Control("pnlWb"));
  }));
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(login_->Window())));
  struct Round {
    bool shift;
    std::vector<std::string> stops;
  };
  for (const Round& round :
       {Round{false, {"cbChanel", "btnClearCache", "btnSettings", "btnRetry", "cbChanel"}},
        Round{true, {"btnRetry", "btnSettings", "btnClearCache", "cbChanel", "btnRetry"}}}) {
    for (const std::string& stop : round.stops) {
      SCOPED_TRACE((round.shift ? "Shift+Tab to " : "Tab to ") + stop);
      input_.Key(XK_Tab, round.shift);
      ASSERT_TRUE(WaitForFocus(stop));
    }
  }
  // The site back and the retry pressed with the keyboard: the round leaves the panel's button
  // out again, and the page's fields are in it.
  for (const char* host : {"www.cobalune.com", "www.cobalune.cn", "www.cobalune.net"})
    site().SetAnswer(host, MockSite::Answer::LoginPage);
  input_.Key(XK_Return);
  ASSERT_TRUE(RunUntil([&] { return login_->Form().ShownChannel() >= 0; }));
  ASSERT_TRUE(WaitForFocus("page:user"));
  gtk_widget_grab_focus(login_->Control("btnSettings"));
  input_.Key(XK_Tab);
  EXPECT_TRUE(WaitForFocus("page:user"));
}

// Tab reaches the fields of a login form in a frame of the page's own, and passes controls that
// cannot take the focus (disabled, in a disabled fieldset, inert) without breaking the round.
TEST_F(KeyboardTest, TabReachesAFormInAFrameAndPassesControlsThatCannotTakeTheFocus) {
  site().SetPage("www.cobalune.com", "/frame.html",
                 "<html><body><form><input id='framed-user'>"
                 "<fieldset disabled><input id='off-in-fieldset'></fieldset>"
                 "<input id='framed-password' type='password'></form></body></html>");
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx",
                 "<html><head><title>Cobalune 登录</title></head><body>"
                 "<input id='user'><input id='disabled' disabled>"
                 "<iframe id='frame' src='/frame.html'></iframe>"
                 "<div inert><input id='inert'></div>"
                 "<button id='submit'>登录</button></body></html>");
  Open();
  ASSERT_TRUE(WaitForFocus("page:user"));
  // The frame's document is in once its field can be found.
  ASSERT_TRUE(RunUntil([&] {
    return fixture::EvaluateScript(login_->Browser().View(),
                                   "!!document.getElementById('frame').contentDocument."
                                   "getElementById('framed-user')") == "true";
  }));
  // Inside the frame the page's focus is the frame; the frame's own focus names the field.
  const auto framed = [&] {
    return fixture::EvaluateScript(login_->Browser().View(),
                                   "document.getElementById('frame').contentDocument."
                                   "activeElement.id");
  };
  input_.Key(XK_Tab);
  ASSERT_TRUE(WaitForFocus("page:frame"));
  EXPECT_TRUE(RunUntil([&] { return framed() == "framed-user"; }));
  input_.Key(XK_Tab);
  EXPECT_TRUE(RunUntil([&] { return framed() == "framed-password"; }));
  input_.Key(XK_Tab);
  ASSERT_TRUE(WaitForFocus("page:submit"));
  input_.Key(XK_Tab);
  ASSERT_TRUE(WaitForFocus("cbChanel"));
  // And back.
  input_.Key(XK_Tab, true);
  ASSERT_TRUE(WaitForFocus("page:submit"));
  input_.Key(XK_Tab, true);
  ASSERT_TRUE(WaitForFocus("page:frame"));
  EXPECT_TRUE(RunUntil([&] { return framed() == "framed-password"; }));
}

TEST_F(KeyboardTest, ZoomKeysStepThePageAndTheZoomIsKept) {
  Open("[Custom]\nZoom=133\n");
  WebKitWebView* view = login_->Browser().View();
  const auto zoom_is = [&](double level) {
    return std::abs(webkit_web_view_get_zoom_level(view) - level) < 1e-6;
  };
  EXPECT_TRUE(zoom_is(1.33));
  struct Press {
    unsigned keysym;
    int percent;
  };
  for (const Press& press :
       {Press{XK_equal, 150}, Press{XK_minus, 133}, Press{XK_minus, 120}, Press{XK_0, 100},
        Press{XK_minus, 90}, Press{XK_plus, 100}, Press{XK_KP_Add, 110}}) {
    SCOPED_TRACE(press.percent);
    input_.Key(press.keysym, press.keysym == XK_plus, true);
    EXPECT_TRUE(RunUntil([&] {
      return zoom_is(press.percent / 100.0) &&
             Config().find("Zoom=" + std::to_string(press.percent)) != std::string::npos;
    }));
  }
  EXPECT_EQ(login_->Zoom(), 110);
}

TEST_F(KeyboardTest, EnterInTheSettingsDialogConfirmsIt) {
  Open();
  g_signal_emit_by_name(login_->Control("btnSettings"), "clicked");
  TfrmSettings* dialog = login_->SettingsDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(fixture::WaitForFrames(GTK_WIDGET(dialog->Window())));
  input_.Focus(XInput::WindowOf(dialog->Window()));
  ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(dialog->Window()); }));
  ASSERT_TRUE(RunUntil([&] {
    GtkWidget* focus = gtk_window_get_focus(dialog->Window());
    return focus && gtk_widget_is_ancestor(focus, dialog->Control("edTitle"));
  }));
  input_.Key(XK_b);
  input_.Key(XK_Return);
  EXPECT_TRUE(RunUntil([&] { return !login_->SettingsDialog(); }));
  EXPECT_NE(Config().find("Title=b"), std::string::npos);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(login_->Control("lblTitle"))), "b");
}

}  // namespace
}  // namespace cobalune
