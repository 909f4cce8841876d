// The engine's password questions through the real engine against the mock site: a server that
// asks (401) and the proxy that asks (407), the question as the owner gets it, the credentials as
// the site receives them, a refused password asked again, and a question that ends without
// credentials (cancelled by the user, given up by the owner, replaced by another load).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Authentication.h"
#include "FailureTitles.h"
#include "Fixture.h"

namespace cobalune {
namespace {

using fixture::RunFor;
using fixture::RunUntil;
using namespace std::chrono_literals;
using Seen = MockSite::CredentialsSeen;

// A question as the owner got it.
struct Asked {
  bool for_proxy = false;
  std::string host;
  unsigned port = 0;
  std::string realm;
  bool retry = false;
};

const std::string kAuthLogin = "http://www.cobalune.cn/ClientLogin.aspx";

class AuthenticationTest : public fixture::BrowserTest {
 protected:
  void SetUp() override {
    fixture::BrowserTest::SetUp();
    site().SetCredentials("alice", "s3cret");
    WebKitWebView* view = browser_->View();
    // The browser's own questions go to the window that owns it: this test asks the engine's
    // side alone.
    browsers_own_ = g_signal_handler_find(view, G_SIGNAL_MATCH_ID,
                                          g_signal_lookup("authenticate", WEBKIT_TYPE_WEB_VIEW), 0,
                                          nullptr, nullptr, nullptr);
    ASSERT_NE(browsers_own_, 0u);
    g_signal_handler_block(view, browsers_own_);
    auth_ = std::make_unique<Authentication>(
        view,
        [this](const AuthQuestion& question) {
          asked_.push_back(
              {question.for_proxy, question.host, question.port, question.realm, question.retry});
        },
        [this](bool waiting) { waits_.push_back(waiting); });
    g_signal_connect(
        view, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, AuthenticationTest* self) {
          if (event == WEBKIT_LOAD_FINISHED) ++self->finished_;
        }),
        this);
  }
  void TearDown() override {
    g_signal_handlers_disconnect_by_data(browser_->View(), this);
    auth_.reset();
    if (browsers_own_) g_signal_handler_unblock(browser_->View(), browsers_own_);
    fixture::BrowserTest::TearDown();
  }

  bool WaitForQuestions(size_t count) {
    return RunUntil([&] { return asked_.size() >= count; });
  }
  void Answer(const char* user, const char* password) {
    auth_->Answer(AuthAnswer::Confirmed(user, SecretText(password), false));
  }
  bool LoginPageShows() { return LastTitle() == "Cobalune 登录"; }

  gulong browsers_own_ = 0;
  std::unique_ptr<Authentication> auth_;
  std::vector<Asked> asked_;
  std::vector<bool> waits_;
  int finished_ = 0;  // the view's loads that finished, failed ones included
};

TEST_F(AuthenticationTest, ServerAsksAndTheRightCredentialsOpenTheLoginPage) {
  site().SetAnswer("www.cobalune.cn", MockSite::Answer::Auth);
  browser_->Navigate(kAuthLogin);
  ASSERT_TRUE(WaitForQuestions(1));
  EXPECT_FALSE(asked_[0].for_proxy);
  EXPECT_EQ(asked_[0].host, "www.cobalune.cn");
  EXPECT_TRUE(asked_[0].port == 0 || asked_[0].port == 80) << asked_[0].port;  // 0: the default
  EXPECT_EQ(asked_[0].realm, MockSite::kServerRealm);
  EXPECT_FALSE(asked_[0].retry);
  EXPECT_EQ(waits_, std::vector<bool>{true});
  EXPECT_TRUE(auth_->Asking());
  EXPECT_EQ(events_.completes, 0);  // the load waits for the user

  Answer("alice", "s3cret");
  EXPECT_FALSE(auth_->Asking());
  ASSERT_TRUE(WaitForCompletes(1));
  EXPECT_TRUE(LoginPageShows());
  EXPECT_EQ(site().Credentials(), (std::vector<Seen>{{false, "www.cobalune.cn", "alice", true}}));
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(waits_, std::vector<bool>{true});  // answered: the owner knows the wait is over
}

TEST_F(AuthenticationTest, ARefusedPasswordIsAskedForAgain) {
  site().SetAnswer("www.cobalune.cn", MockSite::Answer::Auth);
  browser_->Navigate(kAuthLogin);
  ASSERT_TRUE(WaitForQuestions(1));
  Answer("alice", "guess");
  ASSERT_TRUE(WaitForQuestions(2));
  EXPECT_TRUE(asked_[1].retry);
  EXPECT_EQ(asked_[1].host, "www.cobalune.cn");
  EXPECT_EQ(site().Credentials(), (std::vector<Seen>{{false, "www.cobalune.cn", "alice", false}}));
  EXPECT_FALSE(LoginPageShows());

  Answer("alice", "s3cret");
  ASSERT_TRUE(WaitForCompletes(1));
  EXPECT_TRUE(LoginPageShows());
  EXPECT_EQ(site().Credentials().back(), (Seen{false, "www.cobalune.cn", "alice", true}));
}

TEST_F(AuthenticationTest, TheProxyAsksForItself) {
  site().SetProxyAuth(true);
  browser_->Navigate("http://www.cobalune.com/ClientLogin.aspx");
  ASSERT_TRUE(WaitForQuestions(1));
  EXPECT_TRUE(asked_[0].for_proxy);
  EXPECT_EQ(asked_[0].host, "127.0.0.1");
  EXPECT_EQ(asked_[0].port, site().Port());
  EXPECT_EQ(asked_[0].realm, MockSite::kProxyRealm);
  Answer("alice", "s3cret");
  ASSERT_TRUE(WaitForCompletes(1));
  EXPECT_TRUE(LoginPageShows());
  ASSERT_FALSE(site().Credentials().empty());
  EXPECT_EQ(site().Credentials().front(), (Seen{true, "www.cobalune.com", "alice", true}));
}

TEST_F(AuthenticationTest, WithoutCredentialsTheLoadEnds) {
  enum class End { kUserCancels, kOwnerAbandons, kOwnerGoes };
  for (End end : {End::kUserCancels, End::kOwnerAbandons, End::kOwnerGoes}) {
    SCOPED_TRACE(int(end));
    site().Reset();
    site().SetAnswer("www.cobalune.cn", MockSite::Answer::Auth);
    events_.completes = 0;
    asked_.clear();
    waits_.clear();
    finished_ = 0;
    browser_->Navigate(kAuthLogin);
    ASSERT_TRUE(WaitForQuestions(1));
    switch (end) {
      case End::kUserCancels:
        auth_->Answer(AuthAnswer::Cancelled());
        break;
      case End::kOwnerAbandons:
        auth_->Abandon();
        break;
      case End::kOwnerGoes:
        auth_.reset();
        break;
    }
    ASSERT_TRUE(
        RunUntil([&] { return finished_ > 0 && !webkit_web_view_is_loading(browser_->View()); }));
    // The engine ends the load with nothing of its own shown. The browser layer, whose own
    // question is left out here, sees its load cancelled by nobody of the program's and fails
    // it with its error page, as it does every such load.
    ASSERT_TRUE(WaitForCompletes(1));
    EXPECT_EQ(LastTitle(), kCannotDisplayTitle);
    EXPECT_FALSE(LoginPageShows());
    EXPECT_TRUE(site().Credentials().empty());
    EXPECT_EQ(asked_.size(), 1u);
    EXPECT_EQ(waits_, std::vector<bool>{true});  // the owner ended it: no word back
    if (auth_) {
      EXPECT_FALSE(auth_->Asking());
    }
    if (!auth_) break;  // the last case
  }
}

TEST_F(AuthenticationTest, AnotherLoadTakesTheQuestionAway) {
  site().SetAnswer("www.cobalune.cn", MockSite::Answer::Auth);
  browser_->Navigate(kAuthLogin);
  ASSERT_TRUE(WaitForQuestions(1));
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.net/ClientLogin.aspx"));
  EXPECT_TRUE(LoginPageShows());
  EXPECT_FALSE(auth_->Asking());
  EXPECT_EQ(waits_, (std::vector<bool>{true, false}));
  // An answer that comes too late goes nowhere.
  Answer("alice", "s3cret");
  RunFor(100ms);
  EXPECT_TRUE(site().Credentials().empty());
}

}  // namespace
}  // namespace cobalune
