// Which addresses the browser's views take, one table for each decision, from the address alone.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "NavigationRules.h"

namespace cobalune {
namespace {

TEST(NavigationRules, SchemeIsTheLowerCasedPrefixBeforeTheColon) {
  const struct {
    std::string_view uri;
    std::string_view scheme;
  } cases[] = {
      {"http://www.cobalune.com/ClientLogin.aspx", "http"},
      {"HTTPS://www.cobalune.com/", "https"},
      {"about:blank", "about"},
      {"view-source:http://a/", "view-source"},
      {"a.b+c-d:x", "a.b+c-d"},
      {"x1:y", "x1"},
      {"", ""},
      {"http", ""},
      {"//www.cobalune.com/", ""},
      {"1http://a/", ""},
      {" http://a/", ""},
      {":x", ""},
      {"ht tp://a/", ""},
      {"ht_tp://a/", ""},
      {"主页:x", ""},
      {std::string_view("ht\0tp://a/", 10), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SchemeOf(c.uri), c.scheme) << c.uri;
}

TEST(NavigationRules, TopLevelShowsWebPagesAndTheBlankPage) {
  const struct {
    std::string_view uri;
    bool shown;
  } cases[] = {
      {"http://www.cobalune.com/ClientLogin.aspx", true},
      {"https://www.cobalune.com/", true},
      {"HTTP://127.0.0.1:8080/", true},
      {"about:blank", true},
      {"about:srcdoc", false},
      {"about:BLANK", false},
      {"", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>x</p>", false},
      {"blob:http://www.cobalune.com/0f1e", false},
      {"javascript:alert(1)", false},
      {"ftp://www.cobalune.com/", false},
      {"mailto:user@cobalune.com", false},
      {"cobalune:open", false},
      {"www.cobalune.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TopLevelMayShow(c.uri), c.shown) << c.uri;
}

TEST(NavigationRules, NavigationsOfFramesMayAlsoStartOnDataBlobAndSrcdoc) {
  const struct {
    std::string_view uri;
    bool starts;
  } cases[] = {
      {"http://www.cobalune.com/", true},
      {"https://www.cobalune.com/", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"data:text/html,<p>x</p>", true},
      {"DATA:text/plain,x", true},
      {"blob:http://www.cobalune.com/0f1e", true},
      {"about:config", false},
      {"about:BLANK", false},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://www.cobalune.com/", false},
      {"cobalune:open", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NavigationMayStart(c.uri), c.starts) << c.uri;
}

TEST(NavigationRules, HostHearsOfEverythingButThePagesInternalLoads) {
  const struct {
    std::string_view uri;
    bool heard;
  } cases[] = {
      {"http://app.cobalune.com/main.aspx", true},
      {"https://www.cobalune.com/", true},
      {"file:///etc/passwd", true},
      {"javascript:alert(1)", true},
      {"mailto:user@cobalune.com", true},
      {"", true},
      {"www.cobalune.com", true},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"About:config", false},
      {"data:text/html,<p>x</p>", false},
      {"blob:http://www.cobalune.com/0f1e", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HostSeesNavigation(c.uri), c.heard) << c.uri;
}

TEST(NavigationRules, NewWindowsGoToTheDesktopsBrowserOrWaitForAnAddress) {
  const struct {
    std::string_view uri;
    NewWindow window;
  } cases[] = {
      {"", NewWindow::kAwaitAddress},
      {"about:blank", NewWindow::kAwaitAddress},
      {"http://app.cobalune.com/main.aspx", NewWindow::kDesktopBrowser},
      {"HTTPS://example.org/", NewWindow::kDesktopBrowser},
      {"about:srcdoc", NewWindow::kNotOpened},
      {"about:BLANK", NewWindow::kNotOpened},
      {"file:///etc/passwd", NewWindow::kNotOpened},
      {"data:text/html,x", NewWindow::kNotOpened},
      {"javascript:alert(1)", NewWindow::kNotOpened},
      {"mailto:user@cobalune.com", NewWindow::kNotOpened},
      {"app.cobalune.com/main.aspx", NewWindow::kNotOpened},
  };
  for (const auto& c : cases) EXPECT_EQ(NewWindowFor(c.uri), c.window) << c.uri;
}

TEST(NavigationRules, BlankAddresses) {
  EXPECT_TRUE(IsBlankAddress(""));
  EXPECT_TRUE(IsBlankAddress("about:blank"));
  EXPECT_FALSE(IsBlankAddress("about:blank#x"));
  EXPECT_FALSE(IsBlankAddress("about:srcdoc"));
  EXPECT_FALSE(IsBlankAddress("http://www.cobalune.com/"));
}

}  // namespace
}  // namespace cobalune
