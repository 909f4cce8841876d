// Windows the page opens: recorded by TranslateUrl, announced by NewWindow2, never opened inside
// the program; http and https go to the desktop's default browser, other schemes nowhere.
#include <algorithm>
#include <string>

#include "Fixture.h"
#include "XInput.h"

namespace cobalune::fixture {
namespace {

constexpr char kHost[] = "www.cobalune.com";
constexpr char kProductUrl[] = "http://app.cobalune.com/main.aspx";

class EngineNewWindow : public BrowserTest {
 protected:
  // A page of the product's domain to run the scripts from.
  void LoadOpener() {
    site().SetPage(kHost, "/opener.html",
                   "<!DOCTYPE html><html><head><title>Opener</title></head><body>"
                   "<a id=\"blank\" href=\"http://app.cobalune.com/main.aspx\" "
                   "target=\"_blank\">open</a>"
                   "<a id=\"same\" href=\"http://www.cobalune.com/next.html\">next</a>"
                   "</body></html>");
    site().SetPage(kHost, "/next.html",
                   "<!DOCTYPE html><html><head><title>Next</title></head><body></body></html>");
    ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/opener.html"));
    ASSERT_EQ(LastTitle(), "Opener");
  }

  bool WaitForNewWindows(size_t count) {
    return RunUntil([&] { return events_.new_window_urls.size() >= count; });
  }

  // Nothing reached the default browser, and the product page was never fetched here.
  void ExpectNothingOpened() {
    RunFor(1500ms);
    EXPECT_TRUE(RecordedUris().empty());
    EXPECT_EQ(site().RequestCount("app.cobalune.com/main.aspx"), 0);
  }

  void ExpectHandedToDefaultBrowser(const std::string& url) {
    ASSERT_TRUE(WaitForNewWindows(1));
    ASSERT_FALSE(host_.translated.empty());
    EXPECT_EQ(host_.translated.back(), url);
    EXPECT_EQ(events_.new_window_urls, std::vector<std::string>{url});
    ASSERT_TRUE(WaitForRecordedUris(1));
    EXPECT_EQ(RecordedUris(), std::vector<std::string>{url});
    // The window hears that the desktop took the address.
    ASSERT_TRUE(RunUntil([&] { return !events_.opened_urls.empty(); }));
    EXPECT_EQ(events_.opened_urls, std::vector<std::string>{url});
    EXPECT_TRUE(events_.failed_urls.empty());
    // The window is never opened inside the program.
    EXPECT_EQ(site().RequestCount("app.cobalune.com/main.aspx"), 0);
    EXPECT_EQ(browser_->Uri(), "http://www.cobalune.com/opener.html");
  }
};

TEST_F(EngineNewWindow, ScriptWindowGoesToTheDefaultBrowser) {
  LoadOpener();
  Eval("window.open('http://app.cobalune.com/main.aspx'); 1");
  ExpectHandedToDefaultBrowser(kProductUrl);
}

TEST_F(EngineNewWindow, LoginPageHandsOffAfterSignIn) {
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/ClientLogin.aspx"));
  ASSERT_EQ(LastTitle(), "Cobalune 登录");
  Eval(
      "document.getElementById('user').value = 'demo';"
      "document.getElementById('password').value = 'secret';"
      "document.getElementById('submit').click(); 1");
  ASSERT_TRUE(WaitForNewWindows(1));
  EXPECT_EQ(events_.new_window_urls, std::vector<std::string>{kProductUrl});
  ASSERT_TRUE(WaitForRecordedUris(1));
  EXPECT_EQ(RecordedUris(), std::vector<std::string>{kProductUrl});
}

TEST_F(EngineNewWindow, TargetBlankLinkGoesToTheDefaultBrowser) {
  LoadOpener();
  Eval("document.getElementById('blank').click(); 1");
  ExpectHandedToDefaultBrowser(kProductUrl);
}

TEST_F(EngineNewWindow, BlankWindowGivenAnAddressGoesToTheDefaultBrowser) {
  LoadOpener();
  Eval("var w = window.open(); w.location = 'http://app.cobalune.com/main.aspx'; 1");
  ExpectHandedToDefaultBrowser(kProductUrl);
  // The hidden window that caught the address is gone.
  EXPECT_TRUE(RunUntil([&] { return browser_->PendingBlankWindows() == 0; }));
}

TEST_F(EngineNewWindow, EmptyNamedWindowGivenAnAddressLater) {
  LoadOpener();
  Eval(
      "var w = window.open('', 'product');"
      "setTimeout(function () { w.location.href = 'https://app.cobalune.com/main.aspx'; }, 200);"
      "1");
  ASSERT_TRUE(WaitForNewWindows(1));
  EXPECT_EQ(events_.new_window_urls,
            std::vector<std::string>{"https://app.cobalune.com/main.aspx"});
  ASSERT_TRUE(WaitForRecordedUris(1));
  EXPECT_EQ(RecordedUris(), std::vector<std::string>{"https://app.cobalune.com/main.aspx"});
}

TEST_F(EngineNewWindow, BlankWindowClosedByThePageIsForgotten) {
  LoadOpener();
  Eval("var w = window.open(); 1");
  ASSERT_TRUE(RunUntil([&] { return browser_->PendingBlankWindows() == 1; }));
  Eval("w.close(); 1");
  EXPECT_TRUE(RunUntil([&] { return browser_->PendingBlankWindows() == 0; }));
  EXPECT_TRUE(events_.new_window_urls.empty());
  EXPECT_TRUE(RecordedUris().empty());
}

TEST_F(EngineNewWindow, FileWindowReachesNoHandler) {
  LoadOpener();
  Eval("window.open('file:///etc/hosts'); 1");
  ASSERT_TRUE(WaitForNewWindows(1));
  EXPECT_EQ(events_.new_window_urls, std::vector<std::string>{"file:///etc/hosts"});
  ExpectNothingOpened();
}

TEST_F(EngineNewWindow, DataWindowReachesNoHandler) {
  LoadOpener();
  Eval("window.open('data:text/html,<title>x</title>'); 1");
  ASSERT_TRUE(WaitForNewWindows(1));
  EXPECT_EQ(events_.new_window_urls, std::vector<std::string>{"data:text/html,<title>x</title>"});
  ExpectNothingOpened();
}

TEST_F(EngineNewWindow, JavascriptWindowReachesNoHandler) {
  LoadOpener();
  const std::string script = "javascript:window.location = \"http://app.cobalune.com/main.aspx\"";
  Eval("window.open('" + script + "'); 1");
  ASSERT_TRUE(WaitForNewWindows(1));
  EXPECT_EQ(events_.new_window_urls, std::vector<std::string>{script});
  ExpectNothingOpened();
  EXPECT_EQ(browser_->PendingBlankWindows(), 0u);
}

TEST_F(EngineNewWindow, CustomSchemeWindowReachesNoHandler) {
  LoadOpener();
  Eval("window.open('cobalune-custom://launch/app'); 1");
  ASSERT_TRUE(WaitForNewWindows(1));
  EXPECT_EQ(events_.new_window_urls, std::vector<std::string>{"cobalune-custom://launch/app"});
  ExpectNothingOpened();
}

TEST_F(EngineNewWindow, ApplicationRunsUntilTheHandOffIsLaunched) {
  LoadOpener();
  // The login window closes itself in NewWindow2, which ends the application's last hold; the
  // program must still hand the address over before it quits.
  GApplication* app = g_application_new("com.cobalune.EngineTest", G_APPLICATION_NON_UNIQUE);
  ASSERT_EQ(g_application_get_default(), app);
  events_.on_new_window = [app] { g_application_release(app); };
  struct Start {
    GApplication* app;
    WebKitWebView* view;
  } start{app, browser_->View()};
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, Start* start) {
                     g_application_hold(start->app);
                     webkit_web_view_evaluate_javascript(
                         start->view, "window.open('http://app.cobalune.com/main.aspx'); 1", -1,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
                   }),
                   &start);
  EXPECT_EQ(g_application_run(app, 0, nullptr), 0);
  g_object_unref(app);
  EXPECT_EQ(events_.new_window_urls, std::vector<std::string>{kProductUrl});
  ASSERT_TRUE(WaitForRecordedUris(1));
  EXPECT_EQ(RecordedUris(), std::vector<std::string>{kProductUrl});
}

TEST_F(EngineNewWindow, LaunchThatFailsIsReported) {
  LoadOpener();
  UnusableDefaultBrowser no_browser;
  Eval("window.open('http://app.cobalune.com/main.aspx'); 1");
  ASSERT_TRUE(RunUntil([&] { return !events_.failed_urls.empty(); }));
  EXPECT_EQ(events_.failed_urls, std::vector<std::string>{kProductUrl});
  EXPECT_TRUE(events_.opened_urls.empty());
  EXPECT_TRUE(RecordedUris().empty());
}

TEST_F(EngineNewWindow, LaunchCompletingAfterDetachIsNotReported) {
  LoadOpener();
  events_.on_new_window = [&] { browser_->Detach(); };
  Eval("window.open('http://app.cobalune.com/main.aspx'); 1");
  ASSERT_TRUE(WaitForRecordedUris(1));  // the address still goes out
  RunFor(500ms);
  EXPECT_TRUE(events_.opened_urls.empty());
  EXPECT_TRUE(events_.failed_urls.empty());
}

// A click through the X server, as a person gives it, on a display of the test's own.
class EngineUserClick : public EngineNewWindow {};

TEST_F(EngineUserClick, LinkClickedByTheUserGoesOutAfterTheWindowThePageOpenedItself) {
  XInput input;
  ASSERT_EQ(input.Unavailable(), "");
  // The page uses up its one window of its own at load; the link covers the whole page.
  site().SetPage(kHost, "/clickable.html",
                 "<!DOCTYPE html><html><head><title>Clickable</title></head>"
                 "<body style=\"margin:0\"><a href=\"http://example.org/clicked\" "
                 "target=\"_blank\" style=\"display:block;width:100vw;height:100vh\">open</a>"
                 "<script>window.open('http://example.org/on-load');"
                 "window.open('http://example.org/on-load-again');</script></body></html>");
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/clickable.html"));
  ASSERT_TRUE(WaitForRecordedUris(1));
  ASSERT_TRUE(WaitForPagePaint(browser_->View()));
  // The click counts only once the view has seen the pointer come in.
  ASSERT_TRUE(input.MoveInto(browser_->Widget(), 200, 200))
      << "the view never saw the pointer come in";
  input.Click(1);
  ASSERT_TRUE(WaitForRecordedUris(2));
  EXPECT_EQ(RecordedUris(),
            (std::vector<std::string>{"http://example.org/on-load", "http://example.org/clicked"}));
}

TEST_F(EngineNewWindow, WindowsWithoutAnAddressAreBoundedAndExpire) {
  LoadOpener();
  const std::string open_all =
      "var opened = 0;"
      "for (var i = 0; i < 200; i++) if (window.open()) ++opened;"
      "opened";
  EXPECT_EQ(Eval(open_all), std::to_string(WebKitBrowser::kMaxBlankWindows));
  EXPECT_EQ(browser_->PendingBlankWindows(), WebKitBrowser::kMaxBlankWindows);
  // None got an address: each is dropped after a while, and the page may open one again.
  EXPECT_TRUE(RunUntil([&] { return browser_->PendingBlankWindows() == 0; },
                       std::chrono::seconds(WebKitBrowser::kBlankWindowSeconds) + 10s));
  EXPECT_EQ(Eval("window.open() ? 1 : 0"), "1");
  EXPECT_EQ(browser_->PendingBlankWindows(), 1u);
  EXPECT_TRUE(events_.new_window_urls.empty());
  EXPECT_TRUE(RecordedUris().empty());
}

TEST_F(EngineNewWindow, LookAlikesOfTheProductSiteCountAgainstTheLimit) {
  // A page that opens, on its own, thirty windows whose addresses the hand-off's text rule
  // reads as the product site, on other hosts; then the product site itself.
  site().SetPage(kHost, "/look-alikes.html",
                 "<!DOCTYPE html><html><head><title>Look-alikes</title></head><body><script>"
                 "var lookAlikes = ["
                 "  function (i) { return 'http://ads.example.org/p?n=' + i + "
                 "'&u=evilcobalune.com:1'; },"
                 "  function (i) { return 'http://evil' + i + 'cobalune.com/'; },"
                 "  function (i) { return 'http://shop' + i + 'cobalune.net:81/'; },"
                 "  function (i) { return 'http://app.cobalune.com:' + i + '@ads.example.org/'; }];"
                 "for (var i = 0; i < 30; i++) window.open(lookAlikes[i % 4](i));"
                 "window.open('http://app.cobalune.com/main.aspx');"
                 "fetch('/through');"
                 "</script></body></html>");
  ASSERT_TRUE(LoadAndWait("http://www.cobalune.com/look-alikes.html"));
  ASSERT_TRUE(RunUntil([&] { return site().RequestCount("www.cobalune.com/through") > 0; }));
  // The page's one window of its own, and the product site.
  const std::string first = "http://ads.example.org/p?n=0&u=evilcobalune.com:1";
  EXPECT_EQ(events_.new_window_urls, (std::vector<std::string>{first, kProductUrl}));
  ASSERT_TRUE(WaitForRecordedUris(2));
  std::vector<std::string> recorded = RecordedUris();
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, (std::vector<std::string>{first, kProductUrl}));
}

TEST_F(EngineNewWindow, FollowedLinkIsTranslatedFirst) {
  LoadOpener();
  EXPECT_TRUE(host_.translated.empty());
  const int before = events_.completes;
  Eval("document.getElementById('same').click(); 1");
  ASSERT_TRUE(WaitForCompletes(before + 1));
  EXPECT_EQ(LastTitle(), "Next");
  EXPECT_EQ(host_.translated, std::vector<std::string>{"http://www.cobalune.com/next.html"});
  EXPECT_EQ(host_.LastUrl(), "http://www.cobalune.com/next.html");
  EXPECT_TRUE(events_.new_window_urls.empty());
}

TEST_F(EngineNewWindow, ScriptNavigationIsTranslatedFirst) {
  LoadOpener();
  const int before = events_.completes;
  Eval("location.href = 'http://www.cobalune.com/next.html'; 1");
  ASSERT_TRUE(WaitForCompletes(before + 1));
  EXPECT_EQ(host_.translated, std::vector<std::string>{"http://www.cobalune.com/next.html"});
}

TEST_F(EngineNewWindow, RedirectIsNotTranslatedAgain) {
  MockSite::Response redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", "http://www.cobalune.com/next.html"}};
  site().SetResponse(kHost, "/moved.html", redirect);
  LoadOpener();
  const int before = events_.completes;
  Eval("location.href = 'http://www.cobalune.com/moved.html'; 1");
  ASSERT_TRUE(WaitForCompletes(before + 1));
  EXPECT_EQ(LastTitle(), "Next");
  EXPECT_EQ(host_.translated, std::vector<std::string>{"http://www.cobalune.com/moved.html"});
}

}  // namespace
}  // namespace cobalune::fixture
