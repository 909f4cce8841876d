// The limit on windows a page opens on its own: one per document without a click or key press,
// any number with one, and the hand-off to the product site always.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempConfig.h"
#include "WindowLimit.h"

namespace cobalune {
namespace {

// A window the page opens, or (an empty target) a new document shown.
struct Opening {
  std::string target;
  bool gesture = false;
};
const Opening kNewDocument{"", false};

constexpr char kForeign[] = "http://example.org/a";
constexpr char kForeign2[] = "https://example.org/b";
constexpr char kProduct[] = "http://app.cobalune.com/main.aspx";
constexpr char kChannel[] = "http://www.cobalune.com/ClientLogin.aspx";

TEST(WindowLimit, OneWindowPerDocumentWithoutAClick) {
  const struct {
    const char* name;
    std::vector<Opening> openings;
    std::vector<bool> allowed;  // one for each window, in order
  } cases[] = {
      {"a flood", {{kForeign}, {kForeign2}, {kForeign}, {kChannel}}, {true, false, false, false}},
      {"clicks", {{kForeign, true}, {kForeign2, true}, {kForeign, true}}, {true, true, true}},
      {"a click does not use up the allowance",
       {{kForeign, true}, {kForeign2}, {kForeign}},
       {true, true, false}},
      {"the product after a flood", {{kForeign}, {kForeign2}, {kProduct}}, {true, false, true}},
      {"the product does not use up the allowance",
       {{kProduct}, {kProduct}, {kForeign}, {kForeign2}},
       {true, true, true, false}},
      {"https is no hand-off", {{kForeign}, {"https://app.cobalune.com/main"}}, {true, false}},
      {"a scheme like a product host is no hand-off",
       {{kForeign}, {"app.cobalune.com:main"}},
       {true, false}},
      {"a new document may open one again",
       {{kForeign}, {kForeign2}, kNewDocument, {kForeign2}, {kForeign}},
       {true, false, true, false}},
      {"other schemes count too", {{"file:///etc/hosts"}, {kForeign}}, {true, false}},
      // Addresses the hand-off's text rule puts on the product site, on other real hosts.
      {"look-alikes in the query",
       {{"http://ads.example.org/p?u=evilcobalune.com:1"},
        {"http://ads.example.org/p?u=evilcobalune.com:2"},
        {"http://ads.example.org/?x=.cobalune.cn"}},
       {true, false, false}},
      {"a look-alike host",
       {{kForeign}, {"http://evilcobalune.com/x"}, {"http://shopcobalune.net:81/"}},
       {true, false, false}},
      {"a backslash ends the host",
       {{kForeign}, {"http://evil.example\\.cobalune.com/"}},
       {true, false}},
      {"user information is no host",
       {{kForeign}, {"http://app.cobalune.com:x@evil.example/"}},
       {true, false}},
      {"the product's domains and their subdomains",
       {{kForeign},
        {"http://cobalune.com/main"},
        {"http://a.b.cobalune.cn:8080/main"},
        {"http://app.cobalune.net/main"},
        {"http://www.cobalune.com:80/ClientLogin.aspx"}},
       {true, true, true, true, true}},
  };
  test::TempConfig config;
  LoadConfig(config.settings);  // the default channels: the login pages are no product site
  for (const auto& c : cases) {
    WindowLimit limit;
    limit.SetChannelHosts(config.settings.ChannelHosts);
    std::vector<bool> allowed;
    for (const Opening& opening : c.openings) {
      if (opening.target.empty())
        limit.NewDocument();
      else
        allowed.push_back(limit.Allow(opening.target, opening.gesture));
    }
    EXPECT_EQ(allowed, c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace cobalune
