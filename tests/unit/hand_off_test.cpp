// The hand-off's one definition and the real host of an address, as the window limit reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandOff.h"
#include "RefusalTally.h"
#include "TempConfig.h"

namespace cobalune {
namespace {

// Plain http is required and a channel's own host is excluded. Text such as app.cobalune.com:main
// is refused too, since what stands before the colon is read as a scheme and not as a host.
TEST(HandOff, IsAWebAddressOnTheProductSiteByTheTextRule) {
  const struct {
    const char* url;
    bool hand_off;
  } cases[] = {
      {"http://app.cobalune.com/main.aspx", true},
      {"http://ads.example.org/p?u=evilcobalune.com:1", true},  // the text rule's own reading
      {"http://www.cobalune.com/ClientLogin.aspx", false},      // a channel
      {"https://app.cobalune.com/main.aspx", false},
      {"x.cobalune.com:foo", false},  // never launched
      {"app.cobalune.com:main", false},
      {"", false},
  };
  test::TempConfig config;
  LoadConfig(config.settings);
  for (const auto& c : cases)
    EXPECT_EQ(IsHandOffTarget(c.url, config.settings.ChannelHosts), c.hand_off) << c.url;
}

TEST(HandOff, RealHostOfAnAddress) {
  const struct {
    const char* url;
    const char* host;
    bool product;
  } cases[] = {
      {"http://app.cobalune.com/main.aspx", "app.cobalune.com", true},
      {"HTTP://App.Cobalune.COM:8080/x", "app.cobalune.com", true},
      {"https://cobalune.cn", "cobalune.cn", true},
      {"http://www.cobalune.net./", "www.cobalune.net.", true},
      {"http://ads.example.org/p?u=evilcobalune.com:1", "ads.example.org", false},
      {"http://evilcobalune.com/", "evilcobalune.com", false},
      {"http://app.cobalune.com.example.org/", "app.cobalune.com.example.org", false},
      {"http://user:pw@app.cobalune.com/", "app.cobalune.com", true},
      {"http://app.cobalune.com@example.org/", "example.org", false},
      {"http://app.cobalune.com:1@example.org/", "example.org", false},
      {"http://example.org\\.cobalune.com/", "example.org", false},
      {"http://example.org#.cobalune.com", "example.org", false},
      {"http://example.org?.cobalune.com", "example.org", false},
      {"http:\\\\app.cobalune.com/", "app.cobalune.com", true},
      {"http:app.cobalune.com", "app.cobalune.com", true},
      {"http://[::1]:80/cobalune.com", "[::1]", false},
      {"ftp://app.cobalune.com/", "app.cobalune.com", true},
      {"x.cobalune.com:foo", "", false},
      {"mailto:a@cobalune.com", "", false},
      {"cobalune.com", "", false},
      {"http://", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
    EXPECT_EQ(IsOnProductDomain(c.url), c.product) << c.url;
  }
}

TEST(RefusalTally, TellsTheFirstFewThenCountsPerPage) {
  const struct {
    int refused;
    int told;
    int untold;
  } cases[] = {
      {0, 0, 0},
      {1, 1, 0},
      {RefusalTally::kToldOneByOne, RefusalTally::kToldOneByOne, 0},
      {RefusalTally::kToldOneByOne + 1, RefusalTally::kToldOneByOne, 1},
      {20000, RefusalTally::kToldOneByOne, 20000 - RefusalTally::kToldOneByOne},
  };
  // One tally serves all the rows, so PageLeft must also restart the one-by-one telling. Otherwise
  // the refusal told in the {1, 1, 0} row would leave the next row one short of kToldOneByOne.
  RefusalTally tally;
  for (const auto& c : cases) {
    int told = 0;
    for (int i = 0; i < c.refused; ++i) told += tally.Refused();
    EXPECT_EQ(told, c.told) << c.refused;
    EXPECT_EQ(tally.PageLeft(), c.untold) << c.refused;
    EXPECT_EQ(tally.PageLeft(), 0) << c.refused;  // counted once
  }
}

}  // namespace
}  // namespace cobalune
