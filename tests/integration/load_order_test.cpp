// The engine's own order of events where a load meets something else, in the real login window
// with the real engine: a picture of the login page that asks for a password while the page is
// still arriving, the page in view navigating by itself while a picked channel loads, and
// Escape a moment after a frozen page was ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Fixture.h"
#include "LoginWindowFixture.h"
#include "MainWindow.h"
#include "Utils.h"
#include "XInput.h"

#include <X11/keysym.h>

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using fixture::kLogin0;
using fixture::kLogin1;
using fixture::RunUntil;
using Answer = MockSite::Answer;

const std::string kLoginTitle = "Cobalune 登录";

class LoadOrderTest : public fixture::LoginWindowFixture {
 protected:
  void Open(const LoadBounds& bounds = {}) { OpenLoginWindow(bounds); }
  bool WaitForLoginPage(int channel) {
    return RunUntil([&] {
      return login_->Form().ShownChannel() == channel &&
             login_->Browser().DocumentTitle() == kLoginTitle;
    });
  }
  // Channel 0's login page with this put at the start of its body.
  std::string LoginPageWith(const std::string& html) {
    std::string page = MockSite::LoginPageHtml("www.cobalune.com");
    const size_t body = page.find("<body");
    page.insert(page.find('>', body) + 1, html);
    return page;
  }
};

// The page has answered and is still arriving when its picture asks for a password: the box is
// shown, but whatever the user answers, the channel's load goes on as it was.
TEST_F(LoadOrderTest, APicturesPasswordQuestionLeavesTheChannelsLoadAlone) {
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "确定" : "取消");
    site().Reset();
    site().SetCredentials("alice", "s3cret");
    MockSite::Response page;
    page.body = LoginPageWith("<img src=\"/auth.gif\">") + std::string(4096, ' ');
    page.stall = true;  // the first half, then silence
    site().SetResponse("www.cobalune.com", "/ClientLogin.aspx", page);
    MockSite::Response picture;
    picture.status = 401;
    picture.body = "no";
    picture.headers = {{"WWW-Authenticate", "Basic realm=\"pictures\""}};
    site().SetResponse("www.cobalune.com", "/auth.gif", picture);
    // Short bounds for an early give-up, which a load waiting for its user's answer would get
    // once the answer restarts its clock.
    Open(LoadBounds{30s, 500ms, 1500ms});
    ASSERT_TRUE(RunUntil([&] {
      AuthPrompt* prompt = login_->PasswordPrompt();
      return prompt && prompt->Asking();
    }));
    AuthPrompt* prompt = login_->PasswordPrompt();
    if (confirmed) {
      gtk_editable_set_text(GTK_EDITABLE(prompt->Control("edUser")), "alice");
      gtk_editable_set_text(GTK_EDITABLE(prompt->Control("edPassword")), "s3cret");
      prompt->btnOkClick();
    } else {
      prompt->btnCancelClick();
    }
    // Well past the early give-up: nothing failed, no other channel was tried.
    fixture::RunFor(3s);
    EXPECT_TRUE(login_->Form().Attempts().empty());
    EXPECT_EQ(site().RequestCount(kLogin1), 0);
    EXPECT_FALSE(login_->Form().ErrorPanelShown());
    login_.reset();
  }
}

// The page in view sends itself elsewhere while a channel the user picked still loads: it waits,
// and the pick is not taken for a failed connection.
TEST_F(LoadOrderTest, ThePageInViewDoesNotTakeOverAPickedChannel) {
  site().SetPage("www.cobalune.com", "/ClientLogin.aspx",
                 LoginPageWith("<script>setTimeout(() => { location.href = '/elsewhere.html'; }, "
                               "700);</script>"));
  site().SetPage("www.cobalune.com", "/elsewhere.html", "<title>Elsewhere</title>");
  Open();
  ASSERT_TRUE(WaitForLoginPage(0));
  site().SetAnswer("www.cobalune.cn", Answer::Hang);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 1);
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount(kLogin1) == 1; }));
  // The page's timer has long run out.
  fixture::RunFor(2s);
  EXPECT_EQ(site().RequestCount("www.cobalune.com/elsewhere.html"), 0);
  EXPECT_TRUE(login_->Form().Attempts().empty());
  EXPECT_TRUE(login_->Form().ChannelLoadPending());
  // Escape: the page from before, with its channel.
  EXPECT_TRUE(login_->Form().StopLoading());
  EXPECT_EQ(login_->Form().ShownChannel(), 0);
  EXPECT_FALSE(login_->Form().ErrorPanelShown());
}

// Escape a moment after the frozen page's process was ended: as the process ends, its failure
// stands and the start-up sequence goes on; nothing is drawn for it, so the next load the engine
// starts is the next channel's: Escape as it starts stops that one and leaves the panel with the
// frozen page's line; as its page comes into view, the page stays.
TEST_F(LoadOrderTest, EscapeRightAfterAFrozenPageIsEndedLeavesItsFailure) {
  struct Escape {
    TfmMain* form = nullptr;
    int at = -1;  // the load event to press it at; -1: as the process ends
    bool ended = false;
    bool pressed = false;
    void Press() {
      pressed = true;
      form->StopLoading();
    }
  };
  for (int at : {-1, int{WEBKIT_LOAD_STARTED}, int{WEBKIT_LOAD_COMMITTED}}) {
    SCOPED_TRACE(at);
    site().Reset();
    site().SetAnswer("www.cobalune.com", Answer::Freeze);
    std::filesystem::remove(TestDir() / "config.ini");  // each round starts at channel 0
    Open(LoadBounds{120s, 40s, 80s, 1500ms});
    fixture::XInput input;
    ASSERT_TRUE(input.Unavailable().empty()) << input.Unavailable();
    Escape escape{&login_->Form(), at};
    g_signal_connect_after(
        login_->Browser().View(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, Escape* self) {
          self->ended = true;
          if (self->at < 0 && !self->pressed) self->Press();
        }),
        &escape);
    g_signal_connect_after(login_->Browser().View(), "load-changed",
                           G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Escape* self) {
                             if (self->ended && !self->pressed && int{event} == self->at)
                               self->Press();
                           }),
                           &escape);
    // The user types into the frozen page until the engine notices that it does not answer.
    gint64 last_key = 0;
    ASSERT_TRUE(RunUntil([&] {
      if (!escape.ended && login_->Browser().HasDocument() &&
          g_get_monotonic_time() - last_key > 500000) {
        last_key = g_get_monotonic_time();
        input.Focus(fixture::XInput::WindowOf(login_->Window()));
        gtk_widget_grab_focus(login_->Browser().Widget());
        input.Key(XK_a);
      }
      if (at == int{WEBKIT_LOAD_STARTED} && escape.pressed) return login_->Form().ErrorPanelShown();
      return login_->Form().ShownChannel() == 1 && login_->Browser().DocumentTitle() == kLoginTitle;
    }));
    g_signal_handlers_disconnect_by_data(login_->Browser().View(), &escape);
    EXPECT_TRUE(escape.pressed);
    ASSERT_EQ(login_->Form().Attempts().size(), 1u);
    if (at == int{WEBKIT_LOAD_STARTED}) {
      EXPECT_TRUE(login_->Form().ErrorPanelShown());
      EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(login_->Control("lblOutcome"))),
                   "默认通道：页面无响应");
    }
    EXPECT_EQ(OutcomeLine("默认通道", login_->Form().Attempts()[0].outcome),
              "默认通道：页面无响应");
    login_.reset();
  }
}

}  // namespace
}  // namespace cobalune
