// The engine layer loading documents: completion, titles, the layer's error pages.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "ChannelOutcome.h"
#include "Fixture.h"
#include "TlsSite.h"

namespace cobalune::fixture {
namespace {

constexpr char kHost[] = "www.cobalune.com";
constexpr char kLoginUrl[] = "http://www.cobalune.com/ClientLogin.aspx";

std::string PageWithTitle(const std::string& title, const std::string& body = "<p>x</p>") {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body>" + body + "</body></html>";
}

using EngineLoad = BrowserTest;

TEST_F(EngineLoad, NoDocumentBeforeTheFirstLoad) {
  EXPECT_FALSE(browser_->HasDocument());
  EXPECT_EQ(browser_->DocumentTitle(), "");
}

TEST_F(EngineLoad, PageCompletesWithItsTitle) {
  ASSERT_TRUE(LoadAndWait(kLoginUrl));
  EXPECT_TRUE(browser_->HasDocument());
  EXPECT_EQ(LastTitle(), "Cobalune 登录");
  EXPECT_EQ(browser_->DocumentTitle(), "Cobalune 登录");
  // Reached through http_proxy: the mock site answered as the product's domain.
  EXPECT_EQ(site().RequestCount("www.cobalune.com/ClientLogin.aspx"), 1);
  // The program's own navigation is not a link the page follows.
  EXPECT_TRUE(host_.translated.empty());
  RunFor(500ms);
  EXPECT_EQ(events_.completes, 1);
}

TEST_F(EngineLoad, EveryChannelDomainIsServed) {
  for (const char* url :
       {"http://www.cobalune.cn/ClientLogin.aspx", "http://www.cobalune.net/ClientLogin.aspx"}) {
    ASSERT_TRUE(LoadAndWait(url)) << url;
    EXPECT_EQ(LastTitle(), "Cobalune 登录") << url;
  }
}

// How the site answers one address, and the document the layer shows for it.
struct AnswerCase {
  std::string name;
  // Sets the answer up and gives the address to load.
  std::function<std::string(MockSite&)> serve;
  std::string title;
  // The length of the text the page shows, when it is the server's own page.
  std::optional<int> text_length = std::nullopt;
};

// Failures name the case.
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

class ServerAnswer : public BrowserTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ServerAnswer, ShowsOneDocumentForTheAddress) {
  const std::string url = GetParam().serve(site());
  ASSERT_TRUE(LoadAndWait(url));
  EXPECT_EQ(LastTitle(), GetParam().title);
  EXPECT_TRUE(browser_->HasDocument());
  if (GetParam().text_length) {
    EXPECT_EQ(Eval("document.body.textContent.length"), std::to_string(*GetParam().text_length));
  }
  // One document: an error page stands for the failed load, which completes nothing itself.
  RunFor(1s);
  EXPECT_EQ(events_.completes, 1);
  EXPECT_EQ(browser_->Uri(), url);
}

// Sets a page of the given status and title at the path of the product's host.
std::function<std::string(MockSite&)> Page(std::string path, int status, std::string title,
                                           std::string body = "<p>x</p>") {
  return [=](MockSite& site) {
    site.SetPage(kHost, path, PageWithTitle(title, body), status);
    return "http://" + std::string(kHost) + path;
  };
}

// The whole host answers so.
std::function<std::string(MockSite&)> HostAnswers(MockSite::Answer answer) {
  return [answer](MockSite& site) {
    site.SetAnswer(kHost, answer);
    return std::string(kLoginUrl);
  };
}

INSTANTIATE_TEST_SUITE_P(
    EngineLoad, ServerAnswer,
    ::testing::Values(
        AnswerCase{"RefusedConnectionShowsCannotDisplay", HostAnswers(MockSite::Answer::Refuse),
                   std::string(kCannotDisplayTitle)},
        AnswerCase{"ClosedPortShowsCannotDisplay",
                   [](MockSite&) {
                     return "http://127.0.0.1:" + std::to_string(ClosedPort()) +
                            "/ClientLogin.aspx";
                   },
                   std::string(kCannotDisplayTitle)},
        AnswerCase{"ShortNotFoundShowsPageNotFound", HostAnswers(MockSite::Answer::NotFound404),
                   std::string(kPageNotFoundTitle)},
        AnswerCase{"ShortGoneShowsPageNotFound", Page("/gone.html", 410, "Gone"),
                   std::string(kPageNotFoundTitle)},
        AnswerCase{"ShortServerErrorShowsCannotDisplay",
                   HostAnswers(MockSite::Answer::ServerError500), std::string(kCannotDisplayTitle)},
        AnswerCase{"ShortForbiddenShowsCannotDisplay", Page("/forbidden.html", 403, "Forbidden"),
                   std::string(kCannotDisplayTitle)},
        AnswerCase{"LargeServerErrorIsShownAsSent",
                   Page("/busy.html", 500, "维护中", "<p>" + std::string(2000, 'x') + "</p>"),
                   "维护中", 2000},
        AnswerCase{
            "LargeNotFoundIsShownAsSent",
            Page("/custom404.html", 404, "Our own 404", "<p>" + std::string(600, 'y') + "</p>"),
            "Our own 404"},
        AnswerCase{"ServerPageTitledResourceNotFoundKeepsItsTitle",
                   HostAnswers(MockSite::Answer::ResourceNotFoundTitle),
                   "The resource cannot be found."}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Certificates made for the test and signed by themselves: the engine refuses each, and the words
// say what was wrong with it, issuer first.
TEST_F(EngineLoad, ABadCertificateIsRefusedWithWhatWasWrong) {
  const struct {
    CertificateMade certificate;
    std::string words;
  } cases[] = {
      {{"127.0.0.1", false}, "连接不安全：证书颁发者不受信任"},
      {{"127.0.0.1", true}, "连接不安全：证书颁发者不受信任、证书已过期"},
      {{"login.example.org", false}, "连接不安全：证书颁发者不受信任、证书与网址不符"},
  };
  const std::string kIssuerAlone = cases[0].words;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    TlsSite site(c.certificate);
    ASSERT_NE(site.Port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(site.Port()) + "/";
    // Now and then the engine reports a refused handshake as a cancelled load, with no word on
    // the certificate: the load then fails all the same (ChannelWindowTest's
    // ALoadTheEngineCancelsOnItsOwnFails). The words are checked on the engine's TLS report.
    for (int load = 0; load < 6; ++load) {
      ASSERT_TRUE(LoadAndWait(url));
      EXPECT_EQ(LastTitle(), kCannotDisplayTitle);
      if (browser_->Outcome().kind == LoadOutcome::kInsecure) break;
      EXPECT_EQ(browser_->Outcome().kind, LoadOutcome::kCannotConnect);
    }
    // GLib promises at least one of a certificate's problems, not all: newer releases name the
    // unknown issuer alone.
    const std::string words = OutcomeText(browser_->Outcome());
    EXPECT_TRUE(words == c.words || words == kIssuerAlone) << words;
    EXPECT_EQ(site.Served(), 0);  // never bypassed
  }
}

TEST_F(EngineLoad, ErrorAnswerOfUnknownLengthIsMeasured) {
  MockSite::Response shortAnswer;
  shortAnswer.status = 404;
  shortAnswer.body = PageWithTitle("Not Found");
  shortAnswer.chunked = true;
  site().SetResponse(kHost, "/chunked404.html", shortAnswer);
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/chunked404.html"));
  EXPECT_EQ(LastTitle(), kPageNotFoundTitle);

  MockSite::Response longAnswer;
  longAnswer.status = 500;
  longAnswer.body = PageWithTitle("Long answer", std::string(1000, 'z'));
  longAnswer.chunked = true;
  site().SetResponse(kHost, "/chunked500.html", longAnswer);
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/chunked500.html"));
  EXPECT_EQ(LastTitle(), "Long answer");
  RunFor(500ms);
  EXPECT_EQ(events_.completes, 2);
}

TEST_F(EngineLoad, TitleSetWhileLoadingIsTheOneReported) {
  site().SetPage(kHost, "/late-title.html",
                 "<!DOCTYPE html><html><head><title>Before</title></head>"
                 "<body onload=\"document.title = 'After load'\">"
                 "<script>document.title = 'While parsing';</script></body></html>");
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/late-title.html"));
  EXPECT_EQ(LastTitle(), "After load");
}

TEST_F(EngineLoad, TitleChangedAfterCompletionIsFollowed) {
  // The page changes its title from a timer once it is told to, which is after the test has
  // seen the document complete.
  site().SetPage(kHost, "/ticking.html",
                 "<!DOCTYPE html><html><head><title>First</title></head><body><script>"
                 "function tick() { setTimeout(function () { document.title = 'Second'; }, 0); }"
                 "</script></body></html>");
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ticking.html"));
  EXPECT_EQ(LastTitle(), "First");
  ASSERT_TRUE(Eval("tick(); 'ticking'").has_value());
  EXPECT_TRUE(RunUntil([&] { return browser_->DocumentTitle() == "Second"; }));
  EXPECT_EQ(events_.completes, 1);
}

TEST_F(EngineLoad, BlankPageHasAnEmptyTitle) {
  ASSERT_TRUE(LoadAndWait(kLoginUrl));
  ASSERT_TRUE(LoadAndWait("about:blank"));
  EXPECT_EQ(LastTitle(), "");
  EXPECT_TRUE(browser_->HasDocument());
}

TEST_F(EngineLoad, UnusableAddressShowsCannotDisplay) {
  // A channel written without its scheme, or without a host.
  for (const char* address : {"www.cobalune.com/ClientLogin.aspx", "http://", "http:///x"}) {
    ASSERT_TRUE(LoadAndWait(address)) << address;
    EXPECT_EQ(LastTitle(), kCannotDisplayTitle) << address;
  }
  EXPECT_EQ(events_.completes, 3);
}

TEST_F(EngineLoad, EmptyAddressLoadsABlankPage) {
  ASSERT_TRUE(LoadAndWait(""));
  EXPECT_EQ(LastTitle(), "");
  EXPECT_EQ(browser_->Uri(), "about:blank");
}

TEST_F(EngineLoad, NewerNavigationSupersedesTheFirst) {
  site().SetPage(kHost, "/first.html", PageWithTitle("First"));
  site().SetPage(kHost, "/second.html", PageWithTitle("Second"));
  browser_->Navigate("http://www.cobalune.com/first.html");
  browser_->Navigate("http://www.cobalune.com/second.html");
  ASSERT_TRUE(WaitForCompletes(1));
  RunFor(1s);
  // The superseded load shows nothing, no error page either.
  EXPECT_EQ(events_.titles, std::vector<std::string>{"Second"});
}

TEST_F(EngineLoad, LateTitleOfAnEarlierDocumentActsNoMore) {
  // The error page has completed, and the engine has not yet told its title when the program
  // asks for another page (the user picked a channel): that late title completes nothing.
  site().SetAnswer("www.cobalune.net", MockSite::Answer::Refuse);
  site().SetAnswer("www.cobalune.cn", MockSite::Answer::Slow, 1500ms);
  struct State {
    WebKitBrowser* browser;
    bool committed = false;
    bool navigated = false;
  } state{browser_.get()};
  // Runs after the layer's own handler, which has asked for the title.
  const gulong handler =
      g_signal_connect(browser_->View(), "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, State* state) {
                         if (event == WEBKIT_LOAD_COMMITTED) state->committed = true;
                         if (event != WEBKIT_LOAD_FINISHED || !state->committed || state->navigated)
                           return;
                         state->navigated = true;
                         state->browser->Navigate("http://www.cobalune.cn/ClientLogin.aspx");
                       }),
                       &state);
  browser_->Navigate("http://www.cobalune.net/ClientLogin.aspx");
  ASSERT_TRUE(WaitForCompletes(1));
  g_signal_handler_disconnect(browser_->View(), handler);
  EXPECT_TRUE(state.navigated);
  EXPECT_EQ(events_.titles, std::vector<std::string>{"Cobalune 登录"});
  EXPECT_EQ(browser_->DocumentTitle(), "Cobalune 登录");
}

TEST_F(EngineLoad, ErrorThenBlankThenNextChannelLikeTheLoginWindow) {
  // The login window's failover: inside the completion of an error page it loads about:blank
  // and at once the next channel.
  site().SetAnswer(kHost, MockSite::Answer::Refuse);
  events_.on_complete = [this] {
    if (events_.completes == 1) {
      browser_->Navigate("about:blank");
      browser_->Navigate("http://www.cobalune.cn/ClientLogin.aspx");
    }
  };
  browser_->Navigate(kLoginUrl);
  ASSERT_TRUE(WaitForCompletes(2));
  RunFor(1s);
  ASSERT_EQ(events_.titles.size(), 2u);
  EXPECT_EQ(events_.titles[0], kCannotDisplayTitle);
  EXPECT_EQ(events_.titles[1], "Cobalune 登录");
}

TEST_F(EngineLoad, ReloadingAfterFailureShowsThePage) {
  site().SetAnswer(kHost, MockSite::Answer::Refuse);
  ASSERT_TRUE(LoadAndWait(kLoginUrl));
  EXPECT_EQ(LastTitle(), kCannotDisplayTitle);
  site().SetAnswer(kHost, MockSite::Answer::LoginPage);
  ASSERT_TRUE(LoadAndWait(kLoginUrl));
  EXPECT_EQ(LastTitle(), "Cobalune 登录");
}

TEST_F(EngineLoad, BrowserDestroyedWhileCompletingStaysQuiet) {
  bool finished = false;
  WebKitWebView* view = browser_->View();
  const gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* done) {
        if (event == WEBKIT_LOAD_FINISHED) *done = true;
      }),
      &finished);
  browser_->Navigate(kLoginUrl);
  // The layer has asked the page for its title; the answer comes after the browser is gone.
  ASSERT_TRUE(RunUntil([&] { return finished; }));
  g_signal_handler_disconnect(view, handler);
  browser_.reset();
  events_.browser = nullptr;
  RunFor(1s);
  EXPECT_EQ(events_.completes, 0);
}

TEST_F(EngineLoad, ErrorPageIsSimplifiedChinese) {
  site().SetAnswer(kHost, MockSite::Answer::Refuse);
  ASSERT_TRUE(LoadAndWait(kLoginUrl));
  const auto text = Eval("document.body.innerText");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("无法显示该网页"), std::string::npos);
  EXPECT_NE(text->find("请检查网络连接"), std::string::npos);
  EXPECT_TRUE(WaitForPagePaint(browser_->View()));
  EXPECT_TRUE(SaveScreenshot(GTK_WIDGET(window_), TestDir() / "error-page.png"));
}

}  // namespace
}  // namespace cobalune::fixture
