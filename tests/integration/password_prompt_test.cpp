// Password questions in the real login window, with the real engine and the mock site asking:
// a server's (401) and a proxy's (407) prompt, a refused password asked again, cancelling
// during the start-up sequence and after it, and a prompt that goes with its load.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Fixture.h"
#include "LoginWindowFixture.h"
#include "MainWindow.h"
#include "Utils.h"

namespace cobalune {
namespace {

using fixture::kLogin0;
using fixture::kLogin1;
using fixture::RunUntil;
using Answer = MockSite::Answer;

const std::string kLoginTitle = "Cobalune 登录";

class PasswordPromptTest : public fixture::LoginWindowFixture {
 protected:
  void Open() { OpenLoginWindow(); }
  AuthPrompt* Prompt() { return login_->PasswordPrompt(); }
  bool WaitForPrompt() {
    return RunUntil([&] {
      return Prompt() && Prompt()->Asking() &&
             gtk_widget_get_mapped(GTK_WIDGET(Prompt()->Window()));
    });
  }
  std::string Text(const char* id) {
    GtkWidget* widget = Prompt()->Control(id);
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    return gtk_editable_get_text(GTK_EDITABLE(widget));
  }
  void Type(const std::string& user, const std::string& password) {
    gtk_editable_set_text(GTK_EDITABLE(Prompt()->Control("edUser")), user.c_str());
    gtk_editable_set_text(GTK_EDITABLE(Prompt()->Control("edPassword")), password.c_str());
  }
  bool WaitForLoginPage(int channel) {
    return RunUntil([&] {
      return login_->Form().ShownChannel() == channel &&
             login_->Browser().DocumentTitle() == kLoginTitle;
    });
  }
  std::string Outcomes() { return gtk_label_get_text(GTK_LABEL(login_->Control("lblOutcome"))); }
};

TEST_F(PasswordPromptTest, TheServerAsksAndTheRightPasswordSignsIn) {
  site().SetCredentials("alice", "s3cret");
  site().SetAnswer("www.cobalune.com", Answer::Auth);
  Open();
  ASSERT_TRUE(WaitForPrompt());
  EXPECT_STREQ(gtk_window_get_title(Prompt()->Window()), "身份验证");
  EXPECT_EQ(Text("lblAsker"), "服务器 www.cobalune.com 要求输入用户名和密码");
  EXPECT_TRUE(gtk_window_get_modal(Prompt()->Window()));
  EXPECT_EQ(gtk_window_get_transient_for(Prompt()->Window()), login_->Window());

  // A wrong password: asked again, saying so.
  Type("alice", "wrong");
  Prompt()->btnOkClick();
  ASSERT_TRUE(RunUntil([&] {
    return Prompt() && Prompt()->Asking() && gtk_widget_get_visible(Prompt()->Control("lblWrong"));
  }));
  EXPECT_EQ(Text("lblWrong"), "用户名或密码不正确");
  EXPECT_TRUE(login_->Form().ChannelLoadPending());  // the wait is the user's: no failover
  // The user name stays; the password is to be typed again, where the focus is.
  EXPECT_EQ(Text("edUser"), "alice");
  EXPECT_EQ(Text("edPassword"), "");
  GtkWidget* focus = gtk_window_get_focus(Prompt()->Window());
  GtkWidget* password = Prompt()->Control("edPassword");
  EXPECT_TRUE(focus && (focus == password || gtk_widget_is_ancestor(focus, password)));

  Type("alice", "s3cret");
  Prompt()->btnOkClick();
  ASSERT_TRUE(WaitForLoginPage(0));
  EXPECT_EQ(Prompt(), nullptr);
  const auto seen = site().Credentials();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().user, "alice");
  EXPECT_TRUE(seen.back().password_matched);
}

TEST_F(PasswordPromptTest, TheProxyAsks) {
  site().SetCredentials("bob", "pw");
  site().SetProxyAuth(true);
  Open();
  ASSERT_TRUE(WaitForPrompt());
  // The mock site is itself the environment's proxy, so the question names its local address and
  // port, not the channel's host.
  EXPECT_EQ(Text("lblAsker"),
            "代理服务器 127.0.0.1:" + std::to_string(site().Port()) + " 要求输入用户名和密码");
  Type("bob", "pw");
  Prompt()->btnOkClick();
  ASSERT_TRUE(WaitForLoginPage(0));
}

// Cancel during the start-up sequence: the channel has failed, the next one loads at once; after
// the sequence, the panel says what became of it.
TEST_F(PasswordPromptTest, CancelFailsTheChannel) {
  // Channels 1 and 2 keep their normal answer, so cancelling on channel 0 leads to channel 1's
  // page.
  site().SetAnswer("www.cobalune.com", Answer::Auth);
  Open();
  ASSERT_TRUE(WaitForPrompt());
  Prompt()->btnCancelClick();
  ASSERT_TRUE(WaitForLoginPage(1));
  ASSERT_EQ(login_->Form().Attempts().size(), 1u);
  EXPECT_EQ(OutcomeLine("默认通道", login_->Form().Attempts()[0].outcome),
            "默认通道：服务器要求登录 401");

  // Channel 1 is selected by now, so this is a real change of selection and loads channel 0, which
  // still answers 401.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 0);
  ASSERT_TRUE(WaitForPrompt());
  Prompt()->btnCancelClick();
  ASSERT_TRUE(RunUntil([&] { return login_->Form().ErrorPanelShown(); }));
  EXPECT_TRUE(gtk_widget_get_visible(login_->Control("btnRetry")));
  EXPECT_EQ(Outcomes(), "默认通道：服务器要求登录 401");
}

TEST_F(PasswordPromptTest, APromptGoesWhenAnotherChannelIsPicked) {
  site().SetAnswer("www.cobalune.com", Answer::Auth);
  Open();
  ASSERT_TRUE(WaitForPrompt());
  // Taken while the prompt exists, because the pick below ends it.
  GtkWindow* dialog = Prompt()->Window();
  fixture::FreedCheck freed;
  freed.Watch(G_OBJECT(dialog), "the prompt");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(login_->Control("cbChanel")), 1);
  // Checked without running the main loop: the prompt goes within the pick itself.
  EXPECT_EQ(Prompt(), nullptr);
  ASSERT_TRUE(WaitForLoginPage(1));
  // One request shows that dropping channel 0's load did not also fail over to channel 1, which
  // would load it twice.
  EXPECT_EQ(site().RequestCount(kLogin1), 1);
  freed.ExpectAllFreed();
}

}  // namespace
}  // namespace cobalune
