// A page whose script never yields, in the real login window with the real engine: once the
// engine reports its process as not answering (it notices when the user's input goes
// unanswered) and it still does not answer after the bound, the process is ended and the
// channel has failed ("页面无响应"); a page that answers again in time, or waits for its user in
// a script dialog, is left alone. The suite clicks into the page, so it runs on an X server of
// its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Fixture.h"
#include "MainWindow.h"
#include "Utils.h"
#include "XInput.h"

#include <X11/keysym.h>

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::RunUntil;

const std::string kLoginTitle = "Cobalune 登录";

class FrozenPageTest : public fixture::GuiTest {
 protected:
  void TearDown() override {
    login_.reset();
    FinalizeUtils(settings_);
    fixture::GuiTest::TearDown();
  }
  // The login page of channel 0 with a script of its own in its head.
  void ScriptOnChannelZero(const std::string& script) {
    std::string page = MockSite::LoginPageHtml("www.cobalune.com");
    page.insert(page.find("</head>"), "<script>" + script + "</script>");
    site().SetPage("www.cobalune.com", "/ClientLogin.aspx", page);
  }
  void Open(std::chrono::milliseconds unresponsive) {
    settings_.AppDir = TestDir().string() + "/";
    LoadConfig(settings_);
    // Generous bounds for silence; the one for a page that does not answer as the test asks.
    LoadBounds bounds{120s, 40s, 80s, unresponsive};
    login_ = std::make_unique<MainWindow>(nullptr, settings_, bounds);
    login_->Show();
  }

  Settings settings_;
  std::unique_ptr<MainWindow> login_;
};

TEST_F(FrozenPageTest, APageThatNeverAnswersFailsItsChannel) {
  site().SetAnswer("www.cobalune.com", MockSite::Answer::Freeze);
  Open(1500ms);
  fixture::XInput input;
  ASSERT_TRUE(input.Unavailable().empty()) << input.Unavailable();
  // The user types into the frozen page until the engine notices that it does not answer, and
  // the window has moved on.
  auto type_until = [&](const std::function<bool()>& done) {
    gint64 last_key = 0;
    return RunUntil([&] {
      if (done()) return true;
      if (login_->Browser().HasDocument() && g_get_monotonic_time() - last_key > 500000) {
        last_key = g_get_monotonic_time();
        input.Focus(fixture::XInput::WindowOf(login_->Window()));
        gtk_widget_grab_focus(login_->Browser().Widget());
        input.Key(XK_a);
      }
      return false;
    });
  };
  ASSERT_TRUE(type_until([&] {
    return login_->Form().ShownChannel() == 1 && login_->Browser().DocumentTitle() == kLoginTitle;
  }));
  ASSERT_EQ(login_->Form().Attempts().size(), 1u);
  EXPECT_EQ(OutcomeLine("默认通道", login_->Form().Attempts()[0].outcome), "默认通道：页面无响应");

  // Picked later, it shows the panel with its line and the retry button.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 0);
  ASSERT_TRUE(type_until([&] { return login_->Form().ErrorPanelShown(); }));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(login_->Control("lblOutcome"))),
               "默认通道：页面无响应");
  EXPECT_TRUE(gtk_widget_get_visible(login_->Control("btnRetry")));
}

// A page that shows an alert while it loads waits for its user, however long: it is not ended
// as frozen, and the page stays the channel's.
TEST_F(FrozenPageTest, APageWaitingForItsUserInAScriptDialogStays) {
  ScriptOnChannelZero("alert('系统将于今晚维护');");
  Open(1500ms);
  fixture::XInput input;
  ASSERT_TRUE(input.Unavailable().empty()) << input.Unavailable();
  bool dialog = false;
  g_signal_connect(login_->Browser().View(), "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, bool* seen) {
                     *seen = true;
                     return FALSE;
                   }),
                   &dialog);
  ASSERT_TRUE(RunUntil([&] { return dialog; }));
  // The user's keys go unanswered while the dialog waits, until the engine says so.
  bool reported = false;
  g_signal_connect(login_->Browser().View(), "notify::is-web-process-responsive",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, bool* seen) {
                     if (!webkit_web_view_get_is_web_process_responsive(view)) *seen = true;
                   }),
                   &reported);
  gint64 last_key = 0;
  ASSERT_TRUE(RunUntil([&] {
    if (g_get_monotonic_time() - last_key > 500000) {
      last_key = g_get_monotonic_time();
      input.Focus(fixture::XInput::WindowOf(login_->Window()));
      input.Key(XK_Shift_L);
    }
    return reported;
  }));
  // Twice the bound later the page is still there, waiting.
  fixture::RunFor(3000ms);
  g_signal_handlers_disconnect_by_data(login_->Browser().View(), &reported);
  g_signal_handlers_disconnect_by_data(login_->Browser().View(), &dialog);
  EXPECT_TRUE(login_->Form().Attempts().empty());
  // The user closes the dialog: the page goes on and is the channel's.
  input.Key(XK_Return);
  EXPECT_TRUE(RunUntil([&] {
    return login_->Form().ShownChannel() == 0 && login_->Browser().DocumentTitle() == kLoginTitle;
  }));
  EXPECT_TRUE(login_->Form().Attempts().empty());
}

TEST_F(FrozenPageTest, APageThatAnswersAgainInTimeStays) {
  // Busy long enough for the engine to report it, then it answers again.
  ScriptOnChannelZero("const until = Date.now() + 5000; while (Date.now() < until) {}");
  Open(60s);
  bool reported = false;
  g_signal_connect(login_->Browser().View(), "notify::is-web-process-responsive",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, bool* seen) {
                     if (!webkit_web_view_get_is_web_process_responsive(view)) *seen = true;
                   }),
                   &reported);
  ASSERT_TRUE(RunUntil([&] {
    return login_->Form().ShownChannel() == 0 && login_->Browser().DocumentTitle() == kLoginTitle;
  }));
  g_signal_handlers_disconnect_by_data(login_->Browser().View(), &reported);
  EXPECT_TRUE(login_->Form().Attempts().empty());
  EXPECT_EQ(fixture::EvaluateScript(login_->Browser().View(), "document.title"), kLoginTitle);
  if (!reported) GTEST_LOG_(INFO) << "the engine never reported the page as not answering";
}

}  // namespace
}  // namespace cobalune
